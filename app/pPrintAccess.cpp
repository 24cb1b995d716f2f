/*
 * Implements the CUPS printer access without any window. Each setter reads the current job request
 * from FPrinter, changes some fields and writes it back with SetJob, so queue, orientation, paper
 * and copies build up into the next job. HasPrinters keeps the scheduler's answer for five
 * seconds. ChoosePrintRange only clamps the suggested range. LastJobFailed and SubmitPdf pass
 * through to the CUPS printer.
 */
#include "app/pPrintAccess.h"

#include "foundation/pLog.h"

#include <algorithm>

namespace paxid {

namespace {

void Log(const std::string& message) { WriteLog("TCupsPrinterAccess", message); }

// Returns the queue flagged as default, else the first queue listed, else an empty name when the
// scheduler lists none.
std::string DefaultQueue() {
    const std::vector<TCupsQueue> queues = CupsQueues();
    for (const TCupsQueue& queue : queues) {
        if (queue.IsDefault) {
            return queue.Name;
        }
    }
    return queues.empty() ? std::string() : queues.front().Name;
}

}  // namespace

TCupsPrinterAccess::TCupsPrinterAccess(const std::string& queue, bool landscape, int paperSize) {
    SetPrinter(queue, landscape, paperSize);
}

void TCupsPrinterAccess::SetPrinter(const std::string& queue, bool landscape, int paperSize) {
    TCupsJobRequest request = FPrinter.Job();
    request.Queue = queue.empty() ? DefaultQueue() : queue;
    request.Landscape = landscape;
    // The stored code is the one PaperByCode resolves to, so PaperSize() always reports the entry
    // the media was taken from.
    FPaperSize = PaperByCode(paperSize).Code;
    request.Media = PaperByCode(FPaperSize).Media;
    FPrinter.SetJob(request);
    Log("SetPrinter " + request.Queue + " " + request.Media + (landscape ? " Landscape" : " Portrait"));
}

bool TCupsPrinterAccess::HasPrinters() const {
    const auto now = std::chrono::steady_clock::now();
    // A default time_point means the scheduler was never asked, so the first call always asks.
    // Example: asked at t, a call at t+3s returns the cached answer and a call at t+6s asks again.
    if (FAskedAt == std::chrono::steady_clock::time_point{} || now - FAskedAt > std::chrono::seconds(5)) {
        FHasPrinters = !CupsQueues().empty();
        FAskedAt = now;
    }
    return FHasPrinters;
}

void TCupsPrinterAccess::SetCopies(int copies) {
    TCupsJobRequest request = FPrinter.Job();
    // Zero or negative counts become one copy.
    request.Copies = std::max(copies, 1);
    FPrinter.SetJob(request);
}

bool TCupsPrinterAccess::ChoosePrintRange(int pageCount, TPrintRange& range) {
    // Example: with pageCount 5, From 7 and To 3 become 5 and 5. With pageCount 0 both become 1
    // and the result is false.
    range.FromPage = std::clamp(range.FromPage, 1, std::max(pageCount, 1));
    range.ToPage = std::clamp(range.ToPage, range.FromPage, std::max(pageCount, 1));
    return pageCount > 0;
}

// Without OnProgress nothing ever cancels.
bool TCupsPrinterAccess::PrintProgress(int done, int total) { return !OnProgress || OnProgress(done, total); }

bool TCupsPrinterAccess::LastJobFailed(std::string& reason) const {
    const TCupsJobResult& result = FPrinter.LastResult();
    if (result.Accepted) {
        return false;
    }
    reason = result.Error;
    return true;
}

bool TCupsPrinterAccess::SubmitPdf(const std::string& fileName, const std::string& title) {
    return FPrinter.SubmitFile(fileName, title);
}

}  // namespace paxid
