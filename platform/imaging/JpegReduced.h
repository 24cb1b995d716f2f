#pragma once

#include "platform/imaging/Bitmap.h"

#include <cstdint>
#include <span>
#include <string>

namespace paxid {

// Thumbnails of ordinary JPEG files (gray, YCbCr or RGB) decoded by libjpeg
// itself at 1/2, 1/4 or 1/8 of their size, turned upright by their EXIF
// orientation: no general decoder has to start for the commonest picture.

enum class TJpegReduced {
    Done,      // bitmap holds the upright page
    Declined,  // not such a file, or libjpeg warned or failed: nothing noted, the general decoder takes it
    Stopped,   // the decode's stop was asked for
};

// Decodes the file named fileName (when not null) or the bytes data at the
// largest reduction that still covers boxWidth x boxHeight once upright.
TJpegReduced JpegLoadReduced(const std::string* fileName, std::span<const std::uint8_t> data, int boxWidth,
                             int boxHeight, TBitmap& bitmap);

}  // namespace paxid
