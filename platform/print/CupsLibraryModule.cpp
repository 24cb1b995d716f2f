/*
 * Exports, from the module itself, the table of the real libcups functions that Cups() takes in
 * place of its fallbacks.
 */
#include "platform/print/CupsLibrary.h"

#include <cstddef>

extern "C" [[gnu::visibility("default")]] const void* PaxidModuleTable(std::size_t tableSize) {
    static constexpr paxid::TCupsLibrary kTable{
        .GetDests2 = &cupsGetDests2,
        .FreeDests = &cupsFreeDests,
        .GetDest = &cupsGetDest,
        .GetOption = &cupsGetOption,
        .AddOption = &cupsAddOption,
        .FreeOptions = &cupsFreeOptions,
        .PrintFile2 = &cupsPrintFile2,
        .LastError = &cupsLastError,
        .LastErrorString = &cupsLastErrorString,
        .PwgMediaForPWG = &pwgMediaForPWG,
        .PwgMediaForLegacy = &pwgMediaForLegacy,
    };
    // A caller expecting a table of another size gets null, so a mismatched layout is never used.
    return tableSize == sizeof(kTable) ? &kTable : nullptr;
}
