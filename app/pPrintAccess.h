#pragma once

#include "app/pViewerInterfaces.h"
#include "platform/print/CupsPrinter.h"

#include <chrono>
#include <functional>
#include <string>

namespace paxid {

// The process's printer on CUPS without any window: the queue, paper,
// orientation and copies of the next job, and how the last one ended. The
// tool uses it as it is (the queue from its command line); the viewer's
// window adds its dialogs and views on top. Main thread.
class TCupsPrinterAccess : public TPrinterAccess {
public:
    // queue empty: the scheduler's default queue. paperSize: the settings'
    // paper number (0 = A4).
    TCupsPrinterAccess(const std::string& queue, bool landscape, int paperSize);

    TPrinter* Printer() override { return &FPrinter; }
    // Asks the scheduler at most every few seconds (the controls ask often),
    // so that a queue added later is seen.
    bool HasPrinters() const override;
    std::string PrinterName() const override { return FPrinter.Job().Queue; }
    bool Landscape() const override { return FPrinter.Job().Landscape; }
    // The queue makes the copies: the document is sent once with a copy count.
    bool MakesCopies() const override { return true; }
    void SetCopies(int copies) override;
    // Without a dialog the suggested range stands, inside the document.
    bool ChoosePrintRange(int pageCount, TPrintRange& range) override;
    int PaperSize() const override { return FPaperSize; }
    bool RemembersSettings() const override { return FRemembersSettings; }
    bool PrintProgress(int done, int total) override;
    void CancelJob() override { FPrinter.Cancel(); }
    bool LastJobFailed(std::string& reason) const override;
    bool SubmitPdf(const std::string& fileName, const std::string& title) override;

    // The queue, orientation and paper of the next job.
    void SetPrinter(const std::string& queue, bool landscape, int paperSize);
    void SetRemembersSettings(bool remembers) { FRemembersSettings = remembers; }
    // The job id of the last job the queue accepted; 0 when none.
    int LastJobId() const { return FPrinter.LastResult().JobId; }

    // Told before each page (done of total); returns false to cancel.
    std::function<bool(int done, int total)> OnProgress;

protected:
    TCupsPrinter FPrinter;

private:
    int FPaperSize = 9;
    mutable bool FHasPrinters = false;
    mutable std::chrono::steady_clock::time_point FAskedAt{};
    bool FRemembersSettings = true;
};

}  // namespace paxid
