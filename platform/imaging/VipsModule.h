#pragma once

#include "platform/imaging/VipsCodec.h"

namespace paxid {

// The entry points of the libvips module: VipsCodec.cpp with libvips and
// lcms behind it, opened when the first page needs the general decoder.
struct TVipsModuleTable {
    decltype(&VipsFileInfo) FileInfo;
    decltype(&VipsOrientation) Orientation;
    decltype(&VipsLoadPage) LoadPage;
    decltype(&VipsLoadPageReduced) LoadPageReduced;
};

inline constexpr char kVipsModuleFile[] = "paxid-vips.so";

}  // namespace paxid
