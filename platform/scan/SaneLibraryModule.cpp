/*
 * Exports, from the module itself, the table of the real libsane functions that Sane() takes
 * instead of its fallbacks.
 */
#include "platform/scan/SaneLibrary.h"

#include <cstddef>

extern "C" [[gnu::visibility("default")]] const void* PaxidModuleTable(std::size_t tableSize) {
    static constexpr paxid::TSaneLibrary kTable{
        .init = &sane_init,
        .exit = &sane_exit,
        .get_devices = &sane_get_devices,
        .open = &sane_open,
        .close = &sane_close,
        .get_option_descriptor = &sane_get_option_descriptor,
        .control_option = &sane_control_option,
        .get_parameters = &sane_get_parameters,
        .start = &sane_start,
        .read = &sane_read,
        .cancel = &sane_cancel,
        .strstatus = &sane_strstatus,
    };
    // A caller expecting a table of another size gets null, so a mismatched layout is never used.
    return tableSize == sizeof(kTable) ? &kTable : nullptr;
}
