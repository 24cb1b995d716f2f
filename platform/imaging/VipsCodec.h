#pragma once

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ImageFile.h"

#include <cstdint>
#include <span>
#include <string>

namespace paxid {

// The general decoder: libvips reads the formats and variants the dedicated
// readers of this layer do not (CMYK JPEG through its ICC profile, BMP of
// every kind, the frames of a GIF, WebP, HEIF/AVIF, 16-bit, float, planar and
// tiled TIFF). A page comes out upright (EXIF or TIFF orientation applied),
// in RGB or gray of 8 bits, transparency composited on white, 1 bit when the
// caller knows the source to be bitonal. libvips is started once per process
// and may be used from any thread.

// Where the encoded file is: a file by name, or bytes in memory that outlive the call.
struct TVipsSource {
    const std::string* FileName = nullptr;
    std::span<const std::uint8_t> Data;
    // A file cut short is refused rather than shown as far as it goes: data
    // of a download still arriving.
    bool Strict = false;
};

// Header of page pageNo (1-based, 0 = first): page count, upright size.
int VipsFileInfo(const TVipsSource& source, int format, int pageNo, TImageFileInfo& info);
// The EXIF or TIFF orientation (1..8) of the first page; 1 when none or unreadable.
int VipsOrientation(const TVipsSource& source);
// Decodes page pageNo. bitonal asks for a 1-bit page (a source stored at 1 bit).
int VipsLoadPage(const TVipsSource& source, int format, int pageNo, bool bitonal, TBitmap& bitmap,
                 TImageFileInfo* info);
// Decodes page pageNo at reduced size, at least boxWidth x boxHeight where the
// format can shrink while it decodes (JPEG by 2, 4 or 8, WebP and HEIF to any
// size); otherwise at full size.
int VipsLoadPageReduced(const TVipsSource& source, int format, int pageNo, int boxWidth, int boxHeight,
                        TBitmap& bitmap);

}  // namespace paxid
