/*
 * Exports the module's single entry point: it hands out the decoder function table when the
 * caller's table size matches, and null otherwise.
 */
#include "platform/imaging/VipsModule.h"

#include <cstddef>

extern "C" [[gnu::visibility("default")]] const void* PaxidModuleTable(std::size_t tableSize) {
    static constexpr paxid::TVipsModuleTable kTable{
        .FileInfo = &paxid::VipsFileInfo,
        .Orientation = &paxid::VipsOrientation,
        .LoadPage = &paxid::VipsLoadPage,
        .LoadPageReduced = &paxid::VipsLoadPageReduced,
    };
    return tableSize == sizeof(kTable) ? &kTable : nullptr;
}
