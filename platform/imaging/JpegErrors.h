#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace paxid {

// libjpeg's error manager for the decoders of this layer: a fatal error jumps
// back to Return (the decode holds no C++ object that needs unwinding between
// its setjmp and libjpeg's calls), every message goes to the log (sender
// "libjpeg"); warnings are counted by libjpeg as ever (num_warnings).
struct TJpegErrors {
    jpeg_error_mgr Manager{};  // first: libjpeg's err pointer leads back here
    std::jmp_buf Return{};
};

// Prepares errors and returns the pointer for the decoder's err field.
jpeg_error_mgr* UseJpegErrors(TJpegErrors& errors);

}  // namespace paxid
