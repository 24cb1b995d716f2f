/*
 * Talks to the CUPS scheduler through Cups(): it lists queues, checks that one is ready, maps
 * media names onto the fixed paper list and submits a PDF as one job. SubmitPdfJob calls
 * CupsQueueReady first. Each of these calls opens and frees its own destination list, so each one
 * sees the scheduler's state at that moment.
 */
#include "platform/print/CupsPrinting.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/print/CupsLibrary.h"
#include "platform/text/AsciiText.h"

#include <cmath>
#include <cstdlib>

namespace paxid {

namespace {

void Log(const std::string& message) { PlatformLog("CupsPrinting", message); }

// Owns the destination list of one cupsGetDests2 call.
class TDestinations {
public:
    // Fetches every destination at construction; on failure the count is 0, as with no queues, and
    // the destructor frees whatever was returned.
    TDestinations() { FCount = Cups().GetDests2(CUPS_HTTP_DEFAULT, &FDests); }
    ~TDestinations() { Cups().FreeDests(FCount, FDests); }
    TDestinations(const TDestinations&) = delete;
    TDestinations& operator=(const TDestinations&) = delete;

    int Count() const { return FCount; }
    cups_dest_t* Dests() const { return FDests; }
    cups_dest_t* Find(const std::string& name) const {
        // With no instance name this matches the queue itself within the fetched list.
        return Cups().GetDest(name.c_str(), nullptr, FCount, FDests);
    }

private:
    cups_dest_t* FDests = nullptr;
    int FCount = 0;
};

std::string LastCupsError() {
    const char* text = Cups().LastErrorString();
    // Missing or empty text from libcups becomes a fixed message, so an error is never blank.
    return text != nullptr && *text != '\0' ? text : "the print server did not answer";
}

}  // namespace

std::vector<TCupsQueue> CupsQueues() {
    std::vector<TCupsQueue> queues;
    const TDestinations dests;
    for (int i = 0; i < dests.Count(); ++i) {
        const cups_dest_t& dest = dests.Dests()[i];
        if (dest.instance != nullptr) {
            continue;  // instances are option sets of a queue, not queues
        }
        queues.push_back({dest.name, dest.is_default != 0});
    }
    return queues;
}

const std::vector<TPaperSize>& PaperSizes() {
    // The order counts: both lookups answer the first match, and the first entry, A4, is
    // PaperByCode's answer for an unknown code.
    static const std::vector<TPaperSize> sizes{
        {"A4", 210.0, 297.0, 9},          {"Letter", 215.9, 279.4, 1}, {"Legal", 215.9, 355.6, 5},
        {"A3", 297.0, 420.0, 8},          {"A5", 148.0, 210.0, 11},    {"B5", 182.0, 257.0, 13},
        {"Executive", 184.15, 266.7, 7},
    };
    return sizes;
}

const TPaperSize& PaperByCode(int code) {
    for (const TPaperSize& size : PaperSizes()) {
        if (size.Code == code) {
            return size;
        }
    }
    return PaperSizes().front();
}

const TPaperSize* PaperByName(const std::string& name) {
    for (const TPaperSize& size : PaperSizes()) {
        // Keywords are tried first; only a name that none of them matches is handed to libcups.
        if (SameTextASCII(size.Media, name)) {
            return &size;
        }
    }
    // A PWG self-describing name ("iso_a4_210x297mm", "na_letter_8.5x11in") by its size.
    pwg_media_t* media = Cups().PwgMediaForPWG(name.c_str());
    if (media == nullptr) {
        // A legacy name is tried when the PWG one is not recognised.
        media = Cups().PwgMediaForLegacy(name.c_str());
    }
    if (media == nullptr) {
        return nullptr;
    }
    for (const TPaperSize& size : PaperSizes()) {
        // PWG sizes are in hundredths of a millimetre.
        if (std::abs(size.WidthMm * 100 - media->width) < 100 && std::abs(size.HeightMm * 100 - media->length) < 100) {
            return &size;
        }
    }
    return nullptr;
}

bool CupsQueueReady(const std::string& queue, std::string& reason) {
    const TDestinations dests;
    const cups_dest_t* dest = dests.Find(queue);
    if (dest == nullptr) {
        // With no destinations at all and an error status from libcups, the scheduler's own error
        // is the reason; otherwise the queue simply does not exist.
        reason = dests.Count() == 0 && Cups().LastError() > IPP_STATUS_OK_EVENTS_COMPLETE
                     ? LastCupsError()
                     : "no print queue \"" + queue + "\"";
        return false;
    }
    const char* state = Cups().GetOption("printer-state", dest->num_options, dest->options);
    // printer-state is the IPP number as text; only stopped refuses, so an idle or processing
    // queue passes, as does a missing option.
    if (state != nullptr && std::atoi(state) == IPP_PSTATE_STOPPED) {
        const char* why = Cups().GetOption("printer-state-reasons", dest->num_options, dest->options);
        reason = "the queue \"" + queue + "\" is stopped" + (why != nullptr ? std::string(" (") + why + ")" : "");
        return false;
    }
    const char* accepting = Cups().GetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    // A missing value counts as accepting.
    if (accepting != nullptr && SameTextASCII(accepting, "false")) {
        reason = "the queue \"" + queue + "\" does not accept jobs";
        return false;
    }
    return true;
}

TCupsJobResult SubmitPdfJob(const std::string& pdfFile, const TCupsJobRequest& request) {
    TCupsJobResult result;
    Log("SubmitPdfJob queue=" + request.Queue + " copies=" + std::to_string(request.Copies) +
        " media=" + request.Media + (request.Landscape ? " landscape" : " portrait"));
    if (request.Queue.empty()) {
        result.Error = "no printer chosen";
        return result;
    }
    // A refused queue gets nothing sent; result.Error already holds the reason.
    if (!CupsQueueReady(request.Queue, result.Error)) {
        Log("SubmitPdfJob refused: " + result.Error);
        return result;
    }
    cups_option_t* options = nullptr;
    int count = 0;
    // Copies below 1 are sent as 1.
    count = Cups().AddOption("copies", std::to_string(request.Copies > 0 ? request.Copies : 1).c_str(), count, &options);
    if (!request.Media.empty()) {
        count = Cups().AddOption("media", request.Media.c_str(), count, &options);
    }
    // The pages are laid out on paper of the chosen orientation already.
    count = Cups().AddOption("orientation-requested", request.Landscape ? "4" : "3", count, &options);
    count = Cups().AddOption("document-format", "application/pdf", count, &options);
    result.JobId = Cups().PrintFile2(CUPS_HTTP_DEFAULT, request.Queue.c_str(), pdfFile.c_str(), request.Title.c_str(),
                                  count, options);
    // The option list is freed whatever PrintFile2 returned.
    Cups().FreeOptions(count, options);
    // A job id of 0 or less means libcups took no job; the id is set to 0 and the error text kept.
    if (result.JobId <= 0) {
        result.JobId = 0;
        result.Error = LastCupsError();
        Log("SubmitPdfJob failed: " + result.Error);
        return result;
    }
    result.Accepted = true;
    Log("SubmitPdfJob job " + std::to_string(result.JobId));
    return result;
}

}  // namespace paxid
