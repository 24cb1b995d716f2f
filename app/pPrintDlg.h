#pragma once

#include "app/pPrintAccess.h"

#include <functional>
#include <memory>
#include <string>

class QProgressDialog;
class QTextDocument;
class QWidget;

namespace paxid {

class TfMain;
class TLang;

// The viewer's printer: CUPS queues through the print dialogs of the window.
// Qt's print dialog only chooses the queue, the range, the copies, the paper
// and the orientation; every job is a PDF that the engine or a view writes and
// that goes to CUPS (TCupsPrinterAccess). Long jobs show a progress dialog
// whose Cancel stops at the next page. Main thread.
class TQtPrinterAccess final : public TCupsPrinterAccess {
public:
    // window outlives this object; lang gives the check box's caption.
    TQtPrinterAccess(TfMain& window, const TLang& lang, const std::string& queue, bool landscape, int paperSize);
    ~TQtPrinterAccess() override;

    bool ChoosePrintRange(int pageCount, TPrintRange& range) override;
    bool ChoosePrinterSetup(TPrinterSetup& setup) override;
    bool PrintProgress(int done, int total) override;
    TPrintView CurrentView() const override;
    bool WriteViewPdf(TPrintView view, const std::string& fileName) override;
    bool ImageSelection(TImageSelection& selection) const override;

    // The web view's own PDF output (fileName to write); unset while the web
    // view cannot write one, and web pages then report the print error.
    std::function<bool(const std::string& fileName)> WebViewPdf;
    // Runs a modal dialog; the tests replace it to answer without a user.
    std::function<bool(QWidget& dialog)> ExecDialog;

private:
    TfMain& FWindow;
    const TLang& FLang;
    std::unique_ptr<QProgressDialog> FProgress;
};

// Writes the text of a text view's document as a PDF of the given paper.
bool WriteTextPdf(QTextDocument& document, const std::string& fileName, int paperSize, bool landscape);

}  // namespace paxid
