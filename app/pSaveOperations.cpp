// Saving the document and its pages: the save dialog's filter, the document
// in every format the viewer writes, and one page.
#include "app/pPaxidVW3.h"

#include "app/pViewerInterfaces.h"
#include "document/pCabinet.h"
#include "document/pPageConvert.h"
#include "document/pPageRoot.h"
#include "foundation/pContentTypes.h"
#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"
#include "platform/random/RandomSource.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace paxid {

namespace {

void Log(const std::string& message) { WriteLog("TPaxidVW3", message); }

// A page of the document as saving needs it, taken from the content list.
struct TSavedPage {
    std::string LocalFileName;
    int PageNo = 0;
    TDLType DLType = dltUnknown;
};

// Copies the fields into plain values, so the save loop works on a snapshot rather than on the
// live page objects.
std::vector<TSavedPage> PagesOf(TPageRoot& root) {
    std::vector<TSavedPage> pages;
    root.LockContent().ForEach([&pages](TPageListObj& page) {
        pages.push_back({page.LocalFileName(), page.PageNo, page.DLType});
    });
    return pages;
}

// Writes a document beside its destination and moves it into place only once
// it is complete, so a failure never leaves the destination broken. A save
// replaces the destination; an appending save copies it first and adds the
// pages after its own.
class TSideBySideSave {
public:
    // Keeping the work file in the destination's directory lets the final rename stay on one file
    // system; the random suffix below one million keeps separate saves from sharing a work file.
    TSideBySideSave(const std::string& destination, bool append) : FDestination(destination) {
        // The work file's name does not grow with the destination's, so a
        // destination name near the length limit can still be written.
        FWork = ExtractFilePath(destination) + ".pxdsave" + std::to_string(TRandomSource::Below(1000000)) +
                ExtractFileExt(destination);
        FHadOriginal = FileExists(destination);
        // Only an existing destination can be appended to; when it is missing, an appending save
        // behaves like a plain save.
        if (FHadOriginal && append) {
            FAppending = true;
            std::error_code error;
            std::filesystem::copy_file(destination, FWork, std::filesystem::copy_options::overwrite_existing, error);
            if (error) {
                Fail("cannot copy " + destination + ": " + error.message());
            }
            TImageFileInfo info;
            // This page count is the minimum Complete later demands; it stays 0 if the copy failed
            // or the file info cannot be read.
            if (FUsable && FileInfo(FWork, 0, info) == kImagingSuccess) {
                FOriginalPages = info.TotalPages;
            }
        }
    }
    // Removes the work file on every path; after a successful rename nothing is left under that
    // name, and the ignored error covers that case.
    ~TSideBySideSave() {
        std::error_code ignored;
        std::filesystem::remove(FWork, ignored);
    }
    TSideBySideSave(const TSideBySideSave&) = delete;
    TSideBySideSave& operator=(const TSideBySideSave&) = delete;

    bool Usable() const { return FUsable; }
    const std::string& Work() const { return FWork; }
    const std::string& Reason() const { return FReason; }

    // Replaces the destination when the work file holds a readable document
    // (with at least the pages the destination had, when appending).
    bool Complete(bool committed, bool multiPage) {
        if (!FUsable) {
            return false;
        }
        // A session that did not commit, or a work file that is missing or empty, means nothing
        // usable was written.
        if (!committed || !FileExists(FWork) || FileSizeOf(FWork) == 0) {
            return Fail("no page could be written to " + FDestination + "; it was left as it was");
        }
        // Example: appending to a 3-page TIFF must leave at least 3 pages in the work file, or the
        // append is judged to have damaged it.
        if (multiPage && FAppending) {
            TImageFileInfo info;
            if (FileInfo(FWork, 0, info) != kImagingSuccess || info.TotalPages < FOriginalPages) {
                return Fail("the pages could not be added to " + FDestination + "; it was left as it was");
            }
        }
        std::error_code error;
        // Replacing a file keeps that file's permissions; a new file gets read-write for the owner
        // and read for group and others.
        std::filesystem::permissions(FWork,
                                     FHadOriginal ? std::filesystem::status(FDestination, error).permissions()
                                                  : std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read,
                                     error);
        // Renaming over the destination replaces it in one step, so a reader sees either the old
        // file or the new one.
        std::filesystem::rename(FWork, FDestination, error);
        if (error) {
            return Fail("cannot replace " + FDestination + ": " + error.message());
        }
        return true;
    }

private:
    // Each failure overwrites FReason and marks the save unusable; it returns false so callers can
    // return its result directly.
    bool Fail(const std::string& reason) {
        Log("SaveFileEx " + reason);
        FUsable = false;
        FReason = reason;
        return false;
    }

    std::string FDestination;
    std::string FWork;
    std::string FReason;
    bool FHadOriginal = false;
    bool FAppending = false;
    bool FUsable = true;
    int FOriginalPages = 0;
};


}  // namespace

// An image-only document offers TIFF first and defaults to it, and a single image page also offers
// the single-page formats. With 2 image pages out of 3, TIFF is left out and the default is
// PaxidCab. An empty document offers only All files and has no default extension.
TSaveFilter TPaxidVW3::BuildSaveFilter() {
    TSaveFilter result;
    const int count = FPageRoot ? FPageRoot->ContentCount() : 0;
    const int images = FPageRoot ? FPageRoot->ImageContentCount() : 0;
    if (count > 0 && count == images) {
        result.Filter += "Tiff files|*.tif;*.tiff|";
        result.DefaultExt = "tif";
        if (images == 1) {
            result.Filter += "JBIG files|*.jbg;*.jbig|JPEG files|*.jpg;*.jpeg|BMP files|*.bmp|";
        }
    } else if (count > 0) {
        result.DefaultExt = "PaxidCab";
    }
    if (count > 0) {
        result.Filter += "PaxidCab|*.paxidcab|PDF files|*.pdf|";
    }
    result.Filter += "All files|*.*|";
    return result;
}

// Returns an empty filter when there is no current page, which SavePageClick treats as nothing to
// save.
TSaveFilter TPaxidVW3::BuildPageSaveFilter() {
    TPageListObj* page = FPageRoot ? FPageRoot->CurrentContent() : nullptr;
    if (page == nullptr) {
        return {};
    }
    if (page->DLType == dltImage) {
        return {"Tiff Images|*.tif;*.tiff|All files|*.*", "tif"};
    }
    // The first entry lists only a file named exactly as the extension. A
    // name typed without extension gets the page's own, never the one an
    // earlier save left in the dialog.
    const std::string ext = ExtractFileExt(page->LocalFileName());
    // substr(1) drops the extension's leading dot. A page file a.pdf gives the filter
    // ".pdf|.pdf|All files|*.*" and the default pdf; a file without an extension gives an empty
    // default.
    return {ext + "|" + ext + "|All files|*.*", ext.empty() ? std::string() : ext.substr(1)};
}

std::string TPaxidVW3::GetSaveFileName(const std::string& filter) {
    // No dialog opens while the form shows a busy cursor; every caller takes an empty name as
    // cancelled.
    if (FMainForm == nullptr || FMainForm->BusyCursor()) {
        return {};
    }
    if (FPageRoot) {
        FPageRoot->StopAllLevelsExpandThread();
    }
    std::string chosenFilter = filter;
    if (chosenFilter.empty()) {
        const TSaveFilter built = BuildSaveFilter();
        chosenFilter = built.Filter;
        // The document's own default; none for an empty document, so that
        // an extension of an earlier save is not added to the name.
        FSaveDefaultExt = built.DefaultExt;
    }
    // The dialog opens in the folder of the last opened file.
    return FMainForm->ChooseSaveFileName(chosenFilter, FSaveDefaultExt, ExtractFilePath(FLastFileOpen));
}

TSaveOutcome TPaxidVW3::SaveFileEx(const std::string& fileName, int fromPage, int toPage, bool append) {
    const std::string ext = LowerASCII(ExtractFileExt(fileName));
    Log("SaveFileEx AFilename=" + fileName);
    if (!FPageRoot) {
        return {false, "no document"};
    }
    // Cabinets skip the page loop, so fromPage, toPage and append have no effect on them.
    if (ext == ".paxidcab") {
        try {
            ZipList(fileName, CabinetPagesOf(*FPageRoot), 0, 0, &ExtractImagePage);
        } catch (const std::exception& error) {
            // ZipList never leaves a partial archive behind.
            Log(std::string("SaveFileEx ZipList failed: ") + error.what());
            return {false, error.what()};
        }
        return {true, {}};
    }
    const bool tiff = ext == ".tif" || ext == ".tiff";
    const bool pdf = ext == ".pdf";
    // format stays 0 for TIFF and PDF, which have their own converters; 0 with neither flag set
    // means an unknown extension.
    int format = 0;
    if (ext == ".jbg" || ext == ".jbig") {
        format = kFormatJbig;
    } else if (ext == ".jpg" || ext == ".jpeg") {
        format = kFormatJpeg;
    } else if (ext == ".bmp") {
        format = kFormatBmp;
    } else if (ext == ".png") {
        format = kFormatPng;
    }
    if (!tiff && !pdf && format == 0) {
        ShowWarning("Not supported");
        return {false, "Not supported"};
    }
    const std::vector<TSavedPage> pages = PagesOf(*FPageRoot);
    const int count = static_cast<int>(pages.size());
    int first = 1;
    int last = count;
    // Only TIFF honours a page range. With 10 pages, fromPage 3 and toPage 5 give pages 3 to 5; a
    // toPage of 0, or of 10 or more, keeps the last page at 10.
    if (tiff) {
        first = std::max(fromPage, 1);
        if (toPage > 0 && toPage < count) {
            last = toPage;
        }
    }
    TSideBySideSave save(fileName, append);
    if (!save.Usable()) {
        ShowWarning("Not saved: " + fileName);
        return {false, save.Reason()};
    }
    bool committed = true;
    {
        // All pages go through one session writing the work file, and its Commit result decides
        // whether Complete may replace the destination.
        TSaveSession session;
        for (int index = first - 1; index < last; ++index) {
            const TSavedPage& page = pages[static_cast<std::size_t>(index)];
            if (pdf) {
                ConvertToPdf(page.LocalFileName, page.PageNo, save.Work(), FJpegQuality, &session);
            } else if (page.DLType != dltImage) {
                continue;
            } else if (tiff) {
                ConvertToTiff(page.LocalFileName, page.PageNo, save.Work(), FJpegQuality, &session);
            } else {
                // Only JPEG uses the quality setting; the other single-page formats get 0.
                ConvertPage(page.LocalFileName, page.PageNo, save.Work(), format,
                            format == kFormatJpeg ? FJpegQuality : 0, &session);
            }
        }
        committed = session.Commit() == kImagingSuccess;
    }
    // Only TIFF and PDF count as multi-page, so only they get the appended page-count check.
    const bool written = save.Complete(committed, tiff || pdf);
    return {written, save.Reason()};
}

void TPaxidVW3::SavePage(const std::string& fileName) {
    // When the image view is current, it saves its own page, and a name without an extension gets
    // .tif.
    if (FMainForm != nullptr && FMainForm->ViewState().ImageViewCurrent) {
        FMainForm->SaveImageViewPageAs(ExtractFileExt(fileName).empty() ? fileName + ".tif" : fileName);
        return;
    }
    TPageListObj* page = FPageRoot ? FPageRoot->CurrentContent() : nullptr;
    if (page == nullptr) {
        return;
    }
    const std::string source = page->LocalFileName();
    // A name without an extension gets the source file's extension, so the name matches the copied
    // bytes.
    const std::string target = ExtractFileExt(fileName).empty() ? fileName + ExtractFileExt(source) : fileName;
    TSideBySideSave save(target, false);
    std::error_code error;
    // The page file is copied byte for byte with no conversion; if the copy fails, the destination
    // is untouched and the destructor removes the work file.
    std::filesystem::copy_file(source, save.Work(), std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        Log("SavePage cannot copy " + source + ": " + error.message());
        return;
    }
    // committed is true because the copy succeeded; Complete still rejects an empty copy.
    save.Complete(true, false);
}

void TPaxidVW3::SaveDocumentAs(const std::string& filter, const std::string& defaultExt) {
    // An empty defaultExt keeps the current FSaveDefaultExt; an empty filter makes GetSaveFileName
    // replace it with the document's own default in any case.
    if (!defaultExt.empty()) {
        FSaveDefaultExt = defaultExt;
    }
    const std::string fileName = GetSaveFileName(filter);
    if (fileName.empty()) {
        return;
    }
    TBusyCursor busy(FMainForm);
    // 0, 0 means no page range and the call replaces the file; failures that SaveFileEx does not
    // warn about are only logged here.
    const TSaveOutcome saved = SaveFileEx(fileName, 0, 0);
    if (!saved.Written) {
        Log("SaveDocumentAs not written: " + saved.Reason);
    }
}

void TPaxidVW3::SaveAsClick() { SaveDocumentAs("", ""); }

void TPaxidVW3::SaveCabinetClick() { SaveDocumentAs("PaxidCab|*.paxidcab|All files|*.*|", "PaxidCab"); }

void TPaxidVW3::SaveImageClick() { SaveDocumentAs("Tiff files|*.tif;*.tiff|All files|*.*|", "tif"); }

void TPaxidVW3::SavePageClick() {
    const TSaveFilter filter = BuildPageSaveFilter();
    if (filter.Filter.empty()) {
        return;
    }
    // Set before GetSaveFileName, because a non-empty filter makes that method keep
    // FSaveDefaultExt as it is.
    FSaveDefaultExt = filter.DefaultExt;
    const std::string fileName = GetSaveFileName(filter.Filter);
    if (!fileName.empty()) {
        TBusyCursor busy(FMainForm);
        SavePage(fileName);
    }
}

void TPaxidVW3::ShowWarning(const std::string& text) { FMessages.ShowMessage("Paxid Viewer", text, TMessageIcon::Warning); }

}  // namespace paxid
