/*
 * Gives the program its libcups functions: the table that the module paxid-cups.so hands over, or,
 * when that cannot be had, a constant table of local functions that report no queues and fail
 * every job.
 */
#include "platform/print/CupsLibrary.h"

#include "platform/modules/ProgramModule.h"

namespace paxid {

namespace {

// What stands in for libcups when its module cannot be opened.
int NoGetDests2(http_t*, cups_dest_t** dests) {
    *dests = nullptr;
    // No destinations and a null list, so CupsQueues returns an empty list.
    return 0;
}
void NoFreeDests(int, cups_dest_t*) {}
cups_dest_t* NoGetDest(const char*, const char*, int, cups_dest_t*) { return nullptr; }
const char* NoGetOption(const char*, int, cups_option_t*) { return nullptr; }
int NoAddOption(const char*, const char*, int count, cups_option_t**) { return count; }
void NoFreeOptions(int, cups_option_t*) {}
int NoPrintFile2(http_t*, const char*, const char*, const char*, int, cups_option_t*) { return 0; }
// An error status above IPP_STATUS_OK_EVENTS_COMPLETE, so CupsQueueReady answers with
// NoLastErrorString's text.
ipp_status_t NoLastError() { return IPP_STATUS_ERROR_INTERNAL; }
const char* NoLastErrorString() { return "printing is not available (libcups cannot be loaded)"; }
pwg_media_t* NoPwgMedia(const char*) { return nullptr; }

constexpr TCupsLibrary kUnavailable{
    .GetDests2 = &NoGetDests2,
    .FreeDests = &NoFreeDests,
    .GetDest = &NoGetDest,
    .GetOption = &NoGetOption,
    .AddOption = &NoAddOption,
    .FreeOptions = &NoFreeOptions,
    .PrintFile2 = &NoPrintFile2,
    .LastError = &NoLastError,
    .LastErrorString = &NoLastErrorString,
    .PwgMediaForPWG = &NoPwgMedia,
    .PwgMediaForLegacy = &NoPwgMedia,
};

}  // namespace

const TCupsLibrary& Cups() {
    // The static is built on the first call only, once, even when several threads call at the same
    // time.
    static TProgramModule module("paxid-cups.so");
    const TCupsLibrary* library = module.Table<TCupsLibrary>();
    return library ? *library : kUnavailable;
}

}  // namespace paxid
