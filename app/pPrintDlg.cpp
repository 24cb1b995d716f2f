/*
 * The Qt side of printing. It converts the settings' paper codes to QPageSize and back, writes
 * text documents as PDF, and TQtPrinterAccess replaces the dialog steps of TCupsPrinterAccess. The
 * print and setup dialogs only collect choices, which ChoosePrintRange and ChoosePrinterSetup pass
 * back through SetPrinter so that the next CUPS job uses them. PrintProgress keeps one
 * window-modal progress dialog in FProgress across calls and drops it on completion or cancel.
 * CurrentView and WriteViewPdf map the window's visible widget to a TPrintView and produce the PDF
 * that text and web pages are printed from.
 */
#include "app/pPrintDlg.h"

#include "app/pLang.h"
#include "app/pMain.h"
#include "app/pPrinterSetupDlg.h"
#include "foundation/pLog.h"
#include "views/pImageView.h"
#include "views/pTextView.h"
#include "views/pWebView.h"

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace paxid {

namespace {

void Log(const std::string& message) { WriteLog("TQtPrinterAccess", message); }

QPageSize PageSizeOf(int paperSize) {
    const TPaperSize& paper = PaperByCode(paperSize);
    // FuzzyMatch lets Qt snap the millimetre size to a standard size close to it.
    return QPageSize(QSizeF(paper.WidthMm, paper.HeightMm), QPageSize::Millimeter, QString::fromUtf8(paper.Media),
                     QPageSize::FuzzyMatch);
}

// The settings' paper number of a page size; A4 when it is none of ours.
int PaperCodeOf(const QPageSize& size) {
    // The 1.5 mm tolerance absorbs rounding in Qt's unit conversion. Example: 210.2 x 297.1 mm
    // matches an entry of 210 x 297 mm.
    const QSizeF mm = size.size(QPageSize::Millimeter);
    for (const TPaperSize& paper : PaperSizes()) {
        if (std::abs(paper.WidthMm - mm.width()) < 1.5 && std::abs(paper.HeightMm - mm.height()) < 1.5) {
            return paper.Code;
        }
    }
    // The fallback code when no entry matches.
    return 9;
}

}  // namespace

bool WriteTextPdf(QTextDocument& document, const std::string& fileName, int paperSize, bool landscape) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(fileName));
    printer.setDocName("Paxid Document");
    printer.setPageSize(PageSizeOf(paperSize));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    document.print(&printer);
    // A path that cannot be written leaves the printer in the Error state, so the result is false.
    return printer.printerState() != QPrinter::Error;
}

TQtPrinterAccess::TQtPrinterAccess(TfMain& window, const TLang& lang, const std::string& queue, bool landscape,
                                   int paperSize)
    : TCupsPrinterAccess(queue, landscape, paperSize), FWindow(window), FLang(lang) {
    // The default runs the dialog modally and counts only Accepted as a yes.
    ExecDialog = [](QWidget& dialog) { return static_cast<QDialog&>(dialog).exec() == QDialog::Accepted; };
    // A printer of the settings that is gone gives way to the default one.
    const std::vector<TCupsQueue> queues = CupsQueues();
    if (!queue.empty() && std::none_of(queues.begin(), queues.end(),
                                       [&queue](const TCupsQueue& known) { return known.Name == queue; })) {
        Log("the printer " + queue + " is not installed; the default printer is used");
        SetPrinter("", landscape, paperSize);
    }
}

TQtPrinterAccess::~TQtPrinterAccess() = default;

bool TQtPrinterAccess::ChoosePrintRange(int pageCount, TPrintRange& range) {
    // A fresh QPrinter is seeded with the current queue, paper, orientation, copies and suggested
    // range, so the dialog opens showing them. An empty queue name leaves Qt's default.
    QPrinter printer(QPrinter::HighResolution);
    if (!PrinterName().empty()) {
        printer.setPrinterName(QString::fromStdString(PrinterName()));
    }
    printer.setPageSize(PageSizeOf(PaperSize()));
    printer.setPageOrientation(Landscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setCopyCount(range.Copies);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(range.FromPage, range.ToPage);
    QPrintDialog dialog(&printer, &FWindow);
    dialog.setObjectName("PrintDialog");
    // Using max(pageCount, 1) keeps the dialog's bounds valid for an empty document.
    dialog.setMinMax(1, std::max(pageCount, 1));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // Printing to a file, the selection and the current page are switched off, so the dialog
    // offers only all pages or a range.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // On cancel, neither range nor the job settings change.
    if (!ExecDialog(dialog)) {
        return false;
    }
    // With "all pages" or no valid start, the whole document is taken. Example: a range of 3 to 0
    // becomes 3 to 3.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        range.FromPage = printer.fromPage();
        range.ToPage = printer.toPage() > 0 ? printer.toPage() : range.FromPage;
    } else {
        range.FromPage = 1;
        range.ToPage = pageCount;
    }
    // Copies are at least one.
    range.Copies = std::max(printer.copyCount(), 1);
    const QString queue = printer.printerName();
    const QPageLayout layout = printer.pageLayout();
    // The dialog's queue, orientation and paper become the next job's. An empty queue name keeps
    // the current queue, and the paper is mapped back through PaperCodeOf.
    SetPrinter(queue.isEmpty() ? PrinterName() : queue.toStdString(),
               layout.orientation() == QPageLayout::Landscape, PaperCodeOf(layout.pageSize()));
    return true;
}

bool TQtPrinterAccess::ChoosePrinterSetup(TPrinterSetup& setup) {
    // The setup dialog lists the CUPS queues. With none installed, it returns false without
    // showing a dialog.
    std::vector<std::string> names;
    for (const TCupsQueue& queue : CupsQueues()) {
        names.push_back(queue.Name);
    }
    if (names.empty()) {
        return false;
    }
    TPrinterSetupDlg dialog(names, FLang.Translate("PrintFitToPage"), &FWindow);
    dialog.SetSetup(setup);
    if (!ExecDialog(dialog)) {
        return false;
    }
    // setup is only overwritten when the dialog is accepted, and then applied to the next job.
    setup = dialog.Setup();
    SetPrinter(setup.PrinterName, setup.Landscape, setup.PaperSize);
    return true;
}

bool TQtPrinterAccess::PrintProgress(int done, int total) {
    if (total < 2) {
        return true;  // a single page needs no progress
    }
    // PrintPages makes a final call with done equal to total after the last page, which closes the
    // dialog.
    if (done >= total) {
        FProgress.reset();
        return true;
    }
    if (!FProgress) {
        // The dialog is created on the first call of a job. The 500 ms minimum duration keeps it
        // hidden for short jobs.
        FProgress = std::make_unique<QProgressDialog>("Printing...", "Cancel", 0, total, &FWindow);
        FProgress->setObjectName("PrintProgress");
        FProgress->setWindowTitle("Paxid Viewer");
        FProgress->setWindowModality(Qt::WindowModal);
        FProgress->setMinimumDuration(500);
    }
    FProgress->setValue(done);
    // Processing events here lets a click on Cancel register between pages.
    QApplication::processEvents();
    // Either the dialog's Cancel or a false answer from the OnProgress hook stops the job. The
    // dialog is dropped so that the next job starts a new one.
    const bool cancelled = FProgress->wasCanceled() || (OnProgress && !OnProgress(done, total));
    if (cancelled) {
        Log("PrintProgress cancelled at page " + std::to_string(done + 1));
        FProgress.reset();
    }
    return !cancelled;
}

TPrintView TQtPrinterAccess::CurrentView() const {
    // The visible widget is compared by identity with the window's three views. Any other widget
    // counts as None.
    const QWidget* current = FWindow.CurrentView();
    if (current == nullptr) {
        return TPrintView::None;
    }
    if (current == FWindow.ImageView()) {
        return TPrintView::Image;
    }
    if (current == FWindow.TextView()) {
        return TPrintView::Text;
    }
    if (current == FWindow.WebView()) {
        return TPrintView::Web;
    }
    return TPrintView::None;
}

bool TQtPrinterAccess::WriteViewPdf(TPrintView view, const std::string& fileName) {
    if (view == TPrintView::Text && FWindow.TextView() != nullptr) {
        // The text view prints its editor's document with the current paper and orientation. Any
        // other view yields false.
        return WriteTextPdf(*FWindow.TextView()->Editor()->document(), fileName, PaperSize(), Landscape());
    }
    if (view == TPrintView::Web) {
        // While WebViewPdf is unset, web pages yield false, and the caller then shows the print
        // error.
        if (!WebViewPdf) {
            Log("WriteViewPdf the web view writes no PDF");
            return false;
        }
        return WebViewPdf(fileName);
    }
    return false;
}

bool TQtPrinterAccess::ImageSelection(TImageSelection& selection) const {
    const TImageView* view = FWindow.ImageView();
    // True only with an image view, a selection and a successful GetSelectionRect, which fills in
    // the rectangle.
    return view != nullptr && view->HasSelection() &&
           view->GetSelectionRect(selection.Left, selection.Top, selection.Width, selection.Height);
}

}  // namespace paxid
