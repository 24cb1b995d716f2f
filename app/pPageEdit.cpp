#include "app/pPageEdit.h"

#include "app/pPaxidVW3.h"
#include "document/pPageConvert.h"
#include "document/pPageRoot.h"
#include "foundation/pLog.h"

#include <algorithm>
#include <strings.h>

namespace paxid {

bool PageDelete(TPaxidVW3& vw) {
    if (!vw.HasPageRoot()) {
        return false;
    }
    TPageRoot& root = vw.PageRoot();
    TPageListObj* page = root.CurrentContent();
    if (page == nullptr) {
        return false;
    }
    const int index = root.CurrentContentIndex.load();
    root.RemoveContent(page);
    TMainWindow* window = vw.MainWindow();
    const int count = root.ContentCount();
    if (window != nullptr) {
        window->SetThumbnailCount(count);
        window->RepaintThumbnails();
    }
    root.SetCurrentContentIndex(-1);
    if (count == 0) {
        if (window != nullptr) {
            window->ClearView();
        }
        vw.ClearDocument();
    } else {
        root.SetCurrentContentIndex(std::min(index > 0 ? index - 1 : 0, count - 1));
    }
    vw.UpdateControls();
    return true;
}

int PageAddFiles(TPaxidVW3& vw, std::vector<std::string> names) {
    if (!vw.HasPageRoot() || names.empty()) {
        return 0;
    }
    vw.PageRoot().StopAllLevelsExpandThread();
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& name : names) {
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
    const bool made = CreateBlankImageFile(bitsPerPixel, fileName, vw.FJpegQuality);
    if (made) {
        vw.AddEntry(fileName);
    } else {
        WriteLog("TPaxidVW3", "cannot create a blank page");
    }
    vw.PageRoot().StartAllLevelsExpandThread();
    return made;
}

bool NewBlankImage(TPaxidVW3& vw, int bitsPerPixel) {
    if (!vw.HasPageRoot()) {
        return false;
    }
    vw.PageRoot().StopAllLevelsExpandThread();
    vw.ClearDocument();
    if (vw.MainWindow() != nullptr) {
        vw.MainWindow()->ClearView();
    }
    return PageAddBlank(vw, bitsPerPixel);
}

}  // namespace paxid
