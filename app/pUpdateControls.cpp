/*
 * Turns the controller's flags, the document's counts, the view state and the program's
 * capabilities into one enabled flag per named control, plus the page number text and the centring
 * check. Each named control is appended in the order the set calls run. TControlStates looks names
 * up by a linear search over that list.
 */
#include "app/pUpdateControls.h"

#include <initializer_list>

namespace paxid {

bool TControlStates::Enabled(std::string_view name) const {
    const TControlState* state = Find(name);
    return state != nullptr && state->Enabled;
}

// Linear search; the first entry with the name wins, nullptr when there is none.
const TControlState* TControlStates::Find(std::string_view name) const {
    for (const TControlState& state : Controls) {
        if (state.Name == name) {
            return &state;
        }
    }
    return nullptr;
}

TControlStates ComputeControlStates(const TControlInputs& in) {
    const TUIFlags& f = in.Flags;
    const bool empty = in.ContentCount == 0;
    const bool readOnly = f.FReadOnly;
    TControlStates result;
    // 1-based: the first page (index 0) shows "1"; with no pages the box is empty.
    result.PageNumberText = empty ? std::string() : std::to_string(in.CurrentContentIndex + 1);
    result.CenterImageChecked = in.CenterImage;

    // Appends one entry per name, all with the same state, in the order listed.
    const auto set = [&result](std::initializer_list<const char*> names, bool enabled) {
        for (const char* name : names) {
            result.Controls.push_back({name, enabled});
        }
    };
    const bool back = f.FUINavigationEnabled && !in.IsFirstContent;
    const bool forward = f.FUINavigationEnabled && !in.IsLastContent;
    // fastNext and tbStopTimer split forward on the timer: while paging forward is possible
    // exactly one of them is enabled, and neither when it is not.
    const bool fastNext = forward && !in.TimerRunning;
    const bool print = f.FUIPrintEnabled && !empty && in.PrinterAvailable;
    // With an image loaded only the clipboard flag counts; otherwise text must be shown and
    // selected. The copy items also need image editing, but only when an image is loaded.
    const bool copy = in.ImageLoaded ? f.FUIClipboardEnabled
                                     : (in.TextSheetShown && in.TextSelected && f.FUIClipboardEnabled);
    // A read-only document disables opening, and with it scanning, new pages and clearing, which
    // all build on open.
    const bool open = !readOnly && f.FUIOpenEnabled;
    const TViewerCapabilities& can = in.Capabilities;
    // Mailing needs the program's mail feature, the flag and at least one page.
    const bool mail = can.Mail && f.FUIEMailEnabled && !empty;

    set({"miFirstPage", "miPreviousPage", "tbFirst", "tbPrev"}, back);
    set({"miLastPage", "miNextPage", "tbNext"}, forward);
    set({"tbFastNext"}, fastNext);
    set({"tbStopTimer"}, forward && !fastNext);
    set({"miPrint", "miPrintInRange", "miPagePrint", "tbPrint", "popiPrintDoc", "popiPrintPage",
         "popiThumbPrintPage", "popiPrintInRange"},
        print);
    set({"miPagePrintSelection", "popiPrintSelection", "popiThumbPrintPageSelection"}, print && in.Selection);
    set({"miPrintSetup"}, f.FUIPrintEnabled && in.PrinterAvailable);
    set({"miViewPage", "miViewThumbnails", "miViewPageThumbnails", "miViewCenterImage", "miViewFullscreen",
         "tbImage", "tbThumbnails", "tbImageAndThumbnails"},
        f.FUIViewEnabled);
    set({"miSave", "tbSave", "popiSaveCAB", "miPageSavePage", "popiSavePage", "popiThumbSavePage"},
        f.FUISaveEnabled && !empty);
    // Delete acts on the current page: without one there is nothing to delete.
    set({"miPageDelete", "popiThumbDeletePage"},
        can.PageEditing && f.FUISaveEnabled && !empty && !readOnly && in.CurrentContentIndex >= 0);
    set({"popiSaveChanges"}, can.ImageEditing && f.FUISaveEnabled && !empty && !readOnly && in.ImageModified);
    set({"popiSaveTiff"}, f.FUISaveEnabled && !empty && in.ImageContentCount == in.ContentCount);
    set({"miFileEmail", "miPageEMailPage", "tbEMail", "popiEMailPage", "popiEMailDoc", "popiThumbEMail"}, mail);
    set({"tbStop"}, in.IsLoading);
    set({"miImageFind"}, in.TextSheetShown);
    set({"popiThumbOpen"}, !empty);
    set({"popiThumbProperties"}, can.PageEditing && !empty);
    set({"miImageProcessing"}, can.ImageProcessing && in.ImageLoaded && f.FUIImgProcEnabled);
    set({"miImageCut", "tbCut"}, can.ImageEditing && in.Selection && !readOnly && f.FUIClipboardEnabled);
    set({"miPageCrop"}, can.ImageEditing && in.Selection && !readOnly && f.FUIClipboardEnabled);
    set({"miImageCopy", "tbCopy"}, copy && (can.ImageEditing || !in.ImageLoaded));
    set({"miImagePaste", "tbPaste"}, can.ImageEditing && in.ClipboardHasImage && !readOnly && f.FUIClipboardEnabled);
    set({"miFileScan", "popiAcquire"}, can.Scanning && f.FTwainAvailable && open);
    set({"miFileSelectScanner"}, can.Scanning && open);
    set({"tbOpen", "popiFile", "popiFolder", "popiServer", "miOpen", "miOpenFolder", "miOpenServer"}, open);
    set({"miNew", "miPageAdd"}, can.PageEditing && open);
    set({"miClear"}, open && !empty);
    set({"miPageProperties"}, can.PageEditing && !empty && f.FUIOpenEnabled);
    return result;
}

}  // namespace paxid
