/*
 * Gives the program its libsane functions: the table from the module paxid-sane.so, or, when that
 * cannot be had, a constant table of local functions that find no devices and answer each
 * status-returning call with SANE_STATUS_UNSUPPORTED.
 */
#include "platform/scan/SaneLibrary.h"

#include "platform/modules/ProgramModule.h"

namespace paxid {

namespace {

// What stands in for libsane when its module cannot be opened.
SANE_Status NoInit(SANE_Int* version, SANE_Auth_Callback) {
    if (version) {
        *version = 0;
    }
    return SANE_STATUS_UNSUPPORTED;
}
void NoExit() {}
SANE_Status NoGetDevices(const SANE_Device*** list, SANE_Bool) {
    // A static list holding only its terminator, so the pointer handed out stays valid and any
    // loop over it ends at once.
    static const SANE_Device* const kNone[] = {nullptr};
    *list = const_cast<const SANE_Device**>(kNone);
    return SANE_STATUS_UNSUPPORTED;
}
// A null handle, which TScanDevice::Open checks as well as the status.
SANE_Status NoOpen(SANE_String_Const, SANE_Handle* handle) {
    *handle = nullptr;
    return SANE_STATUS_UNSUPPORTED;
}
void NoClose(SANE_Handle) {}
const SANE_Option_Descriptor* NoGetOptionDescriptor(SANE_Handle, SANE_Int) { return nullptr; }
SANE_Status NoControlOption(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) { return SANE_STATUS_UNSUPPORTED; }
SANE_Status NoGetParameters(SANE_Handle, SANE_Parameters*) { return SANE_STATUS_UNSUPPORTED; }
SANE_Status NoStart(SANE_Handle) { return SANE_STATUS_UNSUPPORTED; }
// Sets the length to zero bytes read, so no caller takes the buffer's contents.
SANE_Status NoRead(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int* length) {
    *length = 0;
    return SANE_STATUS_UNSUPPORTED;
}
void NoCancel(SANE_Handle) {}
SANE_String_Const NoStrstatus(SANE_Status) { return "scanning is not available (libsane cannot be loaded)"; }

constexpr TSaneLibrary kUnavailable{
    .init = &NoInit,
    .exit = &NoExit,
    .get_devices = &NoGetDevices,
    .open = &NoOpen,
    .close = &NoClose,
    .get_option_descriptor = &NoGetOptionDescriptor,
    .control_option = &NoControlOption,
    .get_parameters = &NoGetParameters,
    .start = &NoStart,
    .read = &NoRead,
    .cancel = &NoCancel,
    .strstatus = &NoStrstatus,
};

}  // namespace

const TSaneLibrary& Sane() {
    // Opened on the first call only, once, even when several threads call at the same time.
    static TProgramModule module("paxid-sane.so");
    const TSaneLibrary* library = module.Table<TSaneLibrary>();
    return library ? *library : kUnavailable;
}

}  // namespace paxid
