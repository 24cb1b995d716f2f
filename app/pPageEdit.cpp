/*
 * Carries out Page > Properties, Delete and Add, and File > New blank image, on the controller's
 * page root. Each command first checks that a page root exists and returns an empty result when it
 * does not. The add commands stop the page root's expand thread, append entries through the
 * controller and start the thread again. Delete moves the current index and has the window redraw
 * the thumbnail strip.
 */
#include "app/pPageEdit.h"

#include "app/pPaxidVW3.h"
#include "document/pPageConvert.h"
#include "document/pPageRoot.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"

#include <algorithm>
#include <strings.h>

namespace paxid {

// Walks up through Parent until it reaches null, so the page comes first and the page root comes
// last; a negative Level gets no indent.
std::vector<std::string> PageObjectInfo(const TPageListObj& node) {
    std::vector<std::string> lines;
    for (const TPageListObj* current = &node; current != nullptr; current = current->Parent) {
        const std::string indent(static_cast<std::size_t>(std::max(current->Level, 0)) * 2, ' ');
        lines.push_back("------" + std::to_string(current->Level));
        lines.push_back(indent + "URLName: " + current->URLName);
        lines.push_back(indent + "PageNo: " + std::to_string(current->PageNo));
        lines.push_back(indent + "ContentType: " + current->ContentType);
        lines.push_back(indent + "FileName: " + current->FileName);
        lines.push_back(indent + "CacheName: " + current->CacheName);
        lines.push_back(indent + "LocalFileName: " + current->LocalFileName());
        lines.push_back(indent + "DLType: " + DLTypeName(current->DLType));
        lines.push_back(indent + "IsContent: " + (current->IsContent() ? "True" : "False"));
        lines.push_back(indent + "Folder: " + current->Folder);
    }
    return lines;
}

std::vector<std::string> PageProperties(TPaxidVW3& vw, const std::function<void(const std::string&)>& showFileProperties) {
    std::vector<std::string> memo{"PageObjectInfo:"};
    // With no page root or no current page, only the heading line is produced and added to the
    // memo.
    TPageListObj* page = vw.HasPageRoot() ? vw.PageRoot().CurrentContent() : nullptr;
    if (page != nullptr) {
        // The loader fills in a source's fields once its last page is in, and
        // the dialog may be opened while it runs: read the tree under its lock.
        std::vector<std::string> info;
        {
            const TPageRoot::TTreeLock tree = vw.PageRoot().LockTree();
            info = PageObjectInfo(*page);
        }
        memo.insert(memo.end(), info.begin(), info.end());
    }
    if (vw.MainWindow() != nullptr) {
        for (const std::string& line : memo) {
            vw.MainWindow()->AppendMemoLine(line);
        }
    }
    if (page == nullptr) {
        return memo;
    }
    // The file dialog is used only when the local file exists, can be opened for reading and a
    // callback was given; otherwise the lines, joined with newlines, go to a message box.
    const std::string local = page->LocalFileName();
    if (FileExists(local) && CanOpenForRead(local) && showFileProperties) {
        showFileProperties(local);
    } else {
        std::string text;
        for (const std::string& line : memo) {
            text += line + "\n";
        }
        vw.Messages().ShowMessage("Paxid Viewer", text, TMessageIcon::Information);
    }
    return memo;
}

bool PageDelete(TPaxidVW3& vw) {
    if (!vw.HasPageRoot()) {
        return false;
    }
    TPageRoot& root = vw.PageRoot();
    TPageListObj* page = root.CurrentContent();
    if (page == nullptr) {
        return false;
    }
    // Read before the removal, while the page is still current.
    const int index = root.CurrentContentIndex();
    root.RemoveContent(page);
    TMainWindow* window = vw.MainWindow();
    const int count = root.ContentCount();
    if (window != nullptr) {
        window->SetThumbnailCount(count);
        window->RepaintThumbnails();
    }
    // The current index is cleared first. With pages left, the previous page becomes current:
    // index 3 of 5 leaves 4 pages and min(2, 3) selects 2, and index 0 selects the new first page
    // 0.
    root.SetCurrentContentIndex(-1);
    if (count == 0) {
        if (window != nullptr) {
            window->ClearView();
        }
        vw.ClearDocument();
    } else {
        root.SetCurrentContentIndex(std::min(index > 0 ? index - 1 : 0, count - 1));
    }
    // Runs in both cases, since the page count and the current page have changed.
    vw.UpdateControls();
    return true;
}

int PageAddFiles(TPaxidVW3& vw, std::vector<std::string> names) {
    if (!vw.HasPageRoot() || names.empty()) {
        return 0;
    }
    // Entries are appended while the expand thread is stopped; starting it again afterwards begins
    // loading them.
    vw.PageRoot().StopAllLevelsExpandThread();
    // A stable sort with strcasecmp: "b.tif", "A.tif", "a.tif" becomes "A.tif", "a.tif", "b.tif".
    // Names that are equal apart from case keep their given order, and the caller's vector is not
    // touched because it was passed by value.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& name : names) {
        // AddEntry runs names that look like commands instead of adding a page, yet these still
        // count in the returned total.
        vw.AddEntry(name);
    }
    vw.PageRoot().StartAllLevelsExpandThread();
    return static_cast<int>(names.size());
}

bool PageAddBlank(TPaxidVW3& vw, int bitsPerPixel) {
    if (!vw.HasPageRoot()) {
        return false;
    }
    vw.PageRoot().StopAllLevelsExpandThread();
    std::string fileName;
    // The new file's name comes back through fileName; the JPEG quality setting is passed along.
    const bool made = CreateBlankImageFile(bitsPerPixel, fileName, vw.FJpegQuality);
    if (made) {
        vw.AddEntry(fileName);
    } else {
        WriteLog("TPaxidVW3", "cannot create a blank page");
    }
    // Restarted even when no file was made, so a failure leaves the expand thread running as
    // before.
    vw.PageRoot().StartAllLevelsExpandThread();
    return made;
}

bool NewBlankImage(TPaxidVW3& vw, int bitsPerPixel) {
    if (!vw.HasPageRoot()) {
        return false;
    }
    // The thread is stopped before the document is cleared; PageAddBlank stops it again and
    // restarts it at its end.
    vw.PageRoot().StopAllLevelsExpandThread();
    vw.ClearDocument();
    if (vw.MainWindow() != nullptr) {
        vw.MainWindow()->ClearView();
    }
    return PageAddBlank(vw, bitsPerPixel);
}

}  // namespace paxid
