#pragma once

#include <cups/cups.h>

namespace paxid {

// The functions of libcups the program calls, named after them without the
// "cups" prefix (the "pwg" ones with a capital P): libcups and its TLS, Kerberos and Avahi libraries come with
// the module paxid-cups.so, opened when printer queues are first asked for.
struct TCupsLibrary {
    decltype(&cupsGetDests2) GetDests2;
    decltype(&cupsFreeDests) FreeDests;
    decltype(&cupsGetDest) GetDest;
    decltype(&cupsGetOption) GetOption;
    decltype(&cupsAddOption) AddOption;
    decltype(&cupsFreeOptions) FreeOptions;
    decltype(&cupsPrintFile2) PrintFile2;
    decltype(&cupsLastError) LastError;
    decltype(&cupsLastErrorString) LastErrorString;
    decltype(&pwgMediaForPWG) PwgMediaForPWG;
    decltype(&pwgMediaForLegacy) PwgMediaForLegacy;
};

// libcups' functions, the module opened on the first call. When it cannot be
// opened (logged once), there are no queues and every job fails, with
// LastErrorString() saying why.
const TCupsLibrary& Cups();

}  // namespace paxid
