#pragma once

#include <string>
#include <vector>

namespace paxid {

// A print queue of the CUPS scheduler that CUPS_SERVER (or the client's
// configuration) names.
struct TCupsQueue {
    std::string Name;
    bool IsDefault = false;
};

// The queues the scheduler offers, the default one marked; empty when the
// scheduler cannot be reached.
std::vector<TCupsQueue> CupsQueues();

// A paper the print dialogs offer: its CUPS media keyword, size and the
// number the settings keep for it (the Windows paper numbers: 9 = A4).
struct TPaperSize {
    const char* Media;
    double WidthMm;
    double HeightMm;
    int Code;
};

const std::vector<TPaperSize>& PaperSizes();
// The paper of code; A4 for a code that is not listed.
const TPaperSize& PaperByCode(int code);
// The paper of a media keyword or size name ("A4", "iso_a4_210x297mm",
// "Letter", ...); nullptr when unknown.
const TPaperSize* PaperByName(const std::string& name);

// What one job asks of the queue; the document is sent once, the queue
// makes the copies.
struct TCupsJobRequest {
    std::string Queue;
    std::string Title = "Paxid Document";
    int Copies = 1;
    std::string Media = "A4";
    bool Landscape = false;
};

struct TCupsJobResult {
    bool Accepted = false;
    int JobId = 0;
    std::string Error;  // why it was not accepted
};

// Hands pdfFile to the queue as one job. A queue that is stopped (paused)
// or does not accept jobs is refused before anything is sent, so that no
// job waits unseen to print later. Never retried: a job is sent at most once.
TCupsJobResult SubmitPdfJob(const std::string& pdfFile, const TCupsJobRequest& request);

// Whether queue exists, is not stopped and accepts jobs; reason says why not.
bool CupsQueueReady(const std::string& queue, std::string& reason);

}  // namespace paxid
