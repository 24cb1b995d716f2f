// Printing the document and a range of its pages on the process's printer.
#include "app/pPaxidVW3.h"

#include "app/pViewerInterfaces.h"
#include "document/pPagePrint.h"
#include "document/pPageRoot.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/Printer.h"
#include "platform/random/RandomSource.h"
#include "platform/tempdir/PrivateTempDir.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace paxid {

namespace {

// The title given to every job and to every submitted PDF.
constexpr const char* kPrintTitle = "Paxid Document";
constexpr const char* kPrinterBusy = "Printer is busy! Please wait and try again.";

void Log(const std::string& message) { WriteLog("TPaxidVW3", message); }

// A file in the private temporary folder for one PDF of a view, removed
// when the print is over.
class TViewPdfFile {
public:
    TViewPdfFile()
        : FName(PrivateTempDir() + "pxdview" + std::to_string(TRandomSource::Below(1000000)) + ".pdf") {}
    ~TViewPdfFile() {
        std::error_code ignored;
        std::filesystem::remove(FName, ignored);
    }
    TViewPdfFile(const TViewPdfFile&) = delete;
    TViewPdfFile& operator=(const TViewPdfFile&) = delete;
    const std::string& Name() const { return FName; }

private:
    std::string FName;
};

// One print job: begun at construction and ended on every way out, also
// when a page throws, so that no later print finds the printer busy.
class TPrintJob {
public:
    // BeginDoc is called at construction. The destructor calls EndDoc only when End was not
    // reached, which covers pages that throw.
    explicit TPrintJob(TPrinter& printer) : FPrinter(printer) {
        Log("Print Printer.BeginDoc");
        FPrinter.BeginDoc();
    }
    ~TPrintJob() {
        if (FEnded) {
            return;
        }
        // A destructor must not throw, so a failing EndDoc is caught and only logged.
        try {
            Log("Print Printer.EndDoc (after a failure)");
            FPrinter.EndDoc();
        } catch (const std::exception& error) {
            // Nothing more can be done for this job; the failure is logged.
            Log(std::string("Print EndDoc Exception : ") + error.what());
        }
    }
    TPrintJob(const TPrintJob&) = delete;
    TPrintJob& operator=(const TPrintJob&) = delete;

    void End() {
        // The flag is set before EndDoc, so an EndDoc that throws is not called a second time by
        // the destructor.
        FEnded = true;
        Log("Print Printer.EndDoc");
        FPrinter.EndDoc();
    }

private:
    TPrinter& FPrinter;
    bool FEnded = false;
};

}  // namespace

bool TPaxidVW3::PrinterReady() {
    // Requires an access object, a TPrinter, at least one queue and a document. Every print entry
    // checks this before it dereferences FPrinter or FPageRoot.
    return FPrinter != nullptr && FPrinter->Printer() != nullptr && FPrinter->HasPrinters() && FPageRoot;
}

bool TPaxidVW3::PrinterBusy() {
    // Assumes PrinterReady has passed. While a job is still printing, it shows the busy message
    // and returns true.
    if (!FPrinter->Printer()->Printing()) {
        return false;
    }
    FMessages.ShowMessage("Paxid Viewer", kPrinterBusy, TMessageIcon::Information);
    return true;
}

void TPaxidVW3::CollectPrintPages(int first, int last, std::vector<TPageListObj*>& pages, bool& otherType) {
    Log("Print TList.Create");
    // Both indexes are inclusive and missing pages are skipped. Non-image pages are not printed
    // but set otherType. Example: image, text, image gives two pages and otherType true.
    for (int index = first; index <= last; ++index) {
        TPageListObj* page = FPageRoot->ContentItem(index);
        if (page == nullptr) {
            continue;
        }
        Log("Print PageObj.LocalFileName=" + page->LocalFileName());
        if (page->DLType == dltImage) {
            pages.push_back(page);
        } else {
            otherType = true;
        }
    }
}

void TPaxidVW3::PrintPages(const std::vector<TPageListObj*>& pages, bool otherType, bool logCount) {
    TPrinter& printer = *FPrinter->Printer();
    std::optional<TPrintJob> job;
    // A job is only opened when there are image pages. With only other types, nothing is sent, but
    // the error is still shown.
    if (!pages.empty()) {
        printer.SetTitle(kPrintTitle);
        job.emplace(printer);
    }
    if (logCount) {
        Log("Print objlist.Count = " + std::to_string(pages.size()));
    }
    const int total = static_cast<int>(pages.size());
    bool cancelled = false;
    for (int i = 0; i < total; ++i) {
        // A cancel takes effect between pages: the page being drawn is finished first.
        if (!FPrinter->PrintProgress(i, total)) {
            Log("Print cancelled before page " + std::to_string(i + 1));
            FPrinter->CancelJob();
            cancelled = true;
            break;
        }
        const std::string file = pages[static_cast<std::size_t>(i)]->LocalFileName();
        // A page whose local file is missing is skipped silently but still counts in total.
        if (!FileExists(file)) {
            continue;
        }
        Log("Print PrintImageFile  PageObj.LocalFileName=" + file);
        // The last argument but one tells PrintImageFile whether this is the job's final page.
        PrintImageFile(printer, file, pages[static_cast<std::size_t>(i)]->PageNo, i + 1 == total, FPrintFitToPage);
    }
    if (!cancelled && total > 0) {
        // The call with done equal to total ends the progress display.
        FPrinter->PrintProgress(total, total);
    }
    bool failed = false;
    if (job) {
        job->End();
        // The job's outcome is only checked after EndDoc. A cancelled job is never reported as
        // failed.
        failed = !cancelled && JobFailed();
    }
    // The error is shown both for a failed job and for any page that could not be printed as an
    // image.
    if (failed || otherType) {
        ShowPrintError();
    }
}

bool TPaxidVW3::JobFailed() {
    std::string reason;
    if (!FPrinter->LastJobFailed(reason)) {
        return false;
    }
    Log("Print the job did not reach the printer: " + reason);
    return true;
}

void TPaxidVW3::ShowPrintError() {
    FMessages.ShowMessage("Paxid Viewer", Lang.Translate("ErrPrint") + "\r\n", TMessageIcon::Warning);
}

void TPaxidVW3::Print() {
    Log("Print BEGIN");
    // PrinterReady must come first, because PrinterBusy dereferences the printer without checking.
    if (!PrinterReady() || PrinterBusy()) {
        return;
    }
    try {
        TBusyCursor busy(FMainForm);
        std::vector<TPageListObj*> pages;
        bool otherType = false;
        // The whole document, from index 0 to count-1. An empty document yields no pages, no job
        // and no error.
        CollectPrintPages(0, FPageRoot->ContentCount() - 1, pages, otherType);
        // The copies of an earlier range belonged to that job: this one is printed once.
        FPrinter->SetCopies(1);
        PrintPages(pages, otherType, false);
    } catch (const std::exception& error) {
        Log(std::string("Print Exception : ") + error.what());
    }
    Log("Print END");
}

void TPaxidVW3::PrintInRange() {
    Log("Print BEGIN");
    if (!PrinterReady()) {
        return;
    }
    const int count = FPageRoot->ContentCount();
    if (count < 1) {
        Log("Print no page to print");
        return;
    }
    // Starts as the whole document with one copy, then the remembered values override it. Example:
    // with count 4, a remembered range of 6 to 9 becomes 4 to 4.
    TPrintRange range{1, count, 1};
    // The range remembered from a longer document is brought inside this one.
    if (FPrintFromPage > 0) {
        range.FromPage = std::min(FPrintFromPage, count);
    }
    if (FPrintToPage > 0) {
        range.ToPage = std::clamp(FPrintToPage, range.FromPage, count);
    }
    if (FPrintCopies > 0) {
        range.Copies = FPrintCopies;
    }
    // The access may change range through its dialog. False, from a cancel or an empty document,
    // stops here with nothing stored.
    if (!FPrinter->ChoosePrintRange(count, range)) {
        return;
    }
    // The choice is clamped again and stored, so the next PrintInRange proposes the same range.
    FPrintFromPage = std::clamp(range.FromPage, 1, count);
    FPrintToPage = std::clamp(range.ToPage, FPrintFromPage, count);
    FPrintCopies = std::max(range.Copies, 1);
    if (FPrinter->RemembersSettings()) {
        // Only the queue and orientation are passed here, with the paper left as nullopt.
        // PrintSetup passes the paper as well.
        WritePrinterSettings(FSettingsStore, {FPrinter->PrinterName(), FPrinter->Landscape(), std::nullopt});
    }
    // The busy check comes after the choice is stored, so the choice is kept even when nothing
    // prints.
    if (PrinterBusy()) {
        return;
    }
    try {
        TBusyCursor busy(FMainForm);
        std::vector<TPageListObj*> pages;
        bool otherType = false;
        CollectPrintPages(FPrintFromPage - 1, FPrintToPage - 1, pages, otherType);
        // Copies are reset to one first and raised only when more were chosen. MakesCopies is only
        // logged.
        FPrinter->SetCopies(1);
        Log(std::string("Print pcCopies in Printer.Capabilities = ") + (FPrinter->MakesCopies() ? "True" : "False"));
        if (FPrintCopies > 1) {
            FPrinter->SetCopies(FPrintCopies);
        }
        PrintPages(pages, otherType, true);
    } catch (const std::exception& error) {
        Log(std::string("Print Exception : ") + error.what());
    }
    Log("Print END");
}

void TPaxidVW3::PrintSetup() {
    // Setup needs no document, so it checks the printer without PrinterReady.
    if (FPrinter == nullptr || FPrinter->Printer() == nullptr || !FPrinter->HasPrinters()) {
        return;
    }
    TPrinterSetup setup{FPrinter->PrinterName(), FPrinter->Landscape(), FPrinter->PaperSize(), FPrintFitToPage};
    if (!FPrinter->ChoosePrinterSetup(setup)) {
        return;
    }
    // Fit-to-page is kept in the controller, where the image printing reads it, not in the printer
    // access.
    FPrintFitToPage = setup.FitToPage;
    if (FPrinter->RemembersSettings()) {
        WritePrinterSettings(FSettingsStore, {setup.PrinterName, setup.Landscape, setup.PaperSize});
    }
}

void TPaxidVW3::PrintCurrentPage() {
    Log("PrintCurrentPage BEGIN");
    if (!PrinterReady()) {
        return;
    }
    switch (FPrinter->CurrentView()) {
        case TPrintView::Image:
            Log("PrintCurrentPage TImageView.PrintPage");
            PrintImagePage(false);
            break;
        case TPrintView::Text:
            Log("PrintCurrentPage TTextView.Print");
            PrintViewPdf(TPrintView::Text);
            break;
        case TPrintView::Web:
            Log("PrintCurrentPage TWebView.Print");
            PrintViewPdf(TPrintView::Web);
            break;
        case TPrintView::None:
            break;
    }
    Log("PrintCurrentPage END");
}

void TPaxidVW3::PrintSelection() {
    // A selection can only come from the image view.
    if (!PrinterReady() || FPrinter->CurrentView() != TPrintView::Image) {
        return;
    }
    PrintImagePage(true);
}

void TPaxidVW3::PrintImagePage(bool selectionOnly) {
    const char* name = selectionOnly ? "PrintSelection" : "PrintPage";
    Log(std::string(name) + " BEGIN");
    TPageListObj* page = FPageRoot->CurrentContent();
    // The current page must be an image whose file exists. Otherwise nothing is printed and no
    // message is shown.
    if (page == nullptr || page->DLType != dltImage || !FileExists(page->LocalFileName())) {
        return;
    }
    TImageSelection selection;
    // Printing a selection needs a rectangle with positive width and height.
    if (selectionOnly && (!FPrinter->ImageSelection(selection) || selection.Width <= 0 || selection.Height <= 0)) {
        return;
    }
    TPrinter& printer = *FPrinter->Printer();
    if (printer.Printing()) {
        Log(std::string(name) + " Printer.Printing=True");
    }
    if (PrinterBusy()) {
        return;
    }
    bool failed = false;
    try {
        FPrinter->SetCopies(1);
        printer.SetTitle(kPrintTitle);
        TBusyCursor busy(FMainForm);
        // From here on, any way out ends the job, also an exception.
        TPrintJob job(printer);
        if (!selectionOnly) {
            Log("PrintPage PrintLeadBitmap");
            PrintImageFile(printer, page->LocalFileName(), page->PageNo, true, FPrintFitToPage);
        } else {
            TBitmap image;
            if (LoadPage(page->LocalFileName(), page->PageNo, image) == kImagingSuccess) {
                // The region as the view shows it, kept inside the image.
                const int left = std::clamp(selection.Left, 0, image.Width());
                const int top = std::clamp(selection.Top, 0, image.Height());
                const int width = std::min(selection.Width, image.Width() - left);
                const int height = std::min(selection.Height, image.Height() - top);
                if (width > 0 && height > 0) {
                    TBitmap region = TBitmap::Create(width, height, image.BitsPerPixel());
                    CombineBitmap(region, 0, 0, width, height, image, left, top, image.BitsPerPixel() == 1 ? 0 : 800);
                    // The region carries the source image's resolution.
                    region.SetResolution(image.XResolution(), image.YResolution());
                    PrintLeadBitmap(printer, region, FPrintFitToPage);
                }
            }
        }
        Log(std::string(name) + " EndDoc");
        job.End();
        // Checked after End, since the outcome is known only once the job is closed.
        failed = JobFailed();
    } catch (const std::exception& error) {
        Log(std::string(name) + " Exception : " + error.what());
        // Any exception counts as a failure and shows the error. The TPrintJob destructor has
        // ended the job.
        failed = true;
    }
    if (failed) {
        ShowPrintError();
    }
    Log(std::string(name) + " END");
}

void TPaxidVW3::PrintViewPdf(TPrintView view) {
    if (PrinterBusy()) {
        return;
    }
    bool printed = false;
    try {
        TBusyCursor busy(FMainForm);
        // The temporary PDF lives until the try block ends and is removed on every way out.
        const TViewPdfFile pdf;
        if (!FPrinter->WriteViewPdf(view, pdf.Name())) {
            Log("PrintCurrentPage the view gave no PDF");
        } else {
            printed = FPrinter->SubmitPdf(pdf.Name(), kPrintTitle);
            if (!printed) {
                // A refused submission has its reason logged through JobFailed.
                JobFailed();
            }
        }
    } catch (const std::exception& error) {
        Log(std::string("PrintCurrentPage Exception : ") + error.what());
    }
    // Every path without a submitted PDF (no PDF, an exception or a refusal) shows the print
    // error.
    if (!printed) {
        ShowPrintError();
    }
}

}  // namespace paxid
