#pragma once

#include "platform/imaging/Bitmap.h"

// libtiff's handle, kept out of the headers.
struct tiff;

namespace paxid {

// How a page is compressed by TiffWriteStripPage.
enum class TTiffStripCompression {
    None,
    Lzw,         // with horizontal differencing for gray and colour
    GroupThree,  // CCITT group 3, one-dimensional (bitonal only)
};

// Writes bitmap (1, 8 or 24 bits per pixel, no palette) as the next
// directory of handle, lossless: 1-bit pages min-is-white, gray pages
// min-is-black, colour pages RGB. Group 3 takes 1-bit pages only. The
// resolution travels along when the bitmap has one.
bool TiffWriteStripPage(tiff* handle, const TBitmap& bitmap, TTiffStripCompression compression);

}  // namespace paxid
