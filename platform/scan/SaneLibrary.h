#pragma once

#include <sane/sane.h>

namespace paxid {

// The functions of libsane the program calls, named after them without the
// "sane_" prefix: libsane (and the backends it opens) come with the module
// paxid-sane.so, opened when scanners are first listed or opened.
struct TSaneLibrary {
    decltype(&sane_init) init;
    decltype(&sane_exit) exit;
    decltype(&sane_get_devices) get_devices;
    decltype(&sane_open) open;
    decltype(&sane_close) close;
    decltype(&sane_get_option_descriptor) get_option_descriptor;
    decltype(&sane_control_option) control_option;
    decltype(&sane_get_parameters) get_parameters;
    decltype(&sane_start) start;
    decltype(&sane_read) read;
    decltype(&sane_cancel) cancel;
    decltype(&sane_strstatus) strstatus;
};

// libsane's functions, the module opened on the first call. When it cannot
// be opened (logged once), every call fails as SANE's own does without a
// usable backend: no devices, nothing opens.
const TSaneLibrary& Sane();

}  // namespace paxid
