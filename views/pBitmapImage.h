#pragma once

#include <QImage>
#include <QRect>

namespace paxid {

class TBitmap;

// A Qt image with the pixels of bitmap: Format_Mono for 1-bit pages (black
// on white), Format_Grayscale8 for gray ones, Format_RGB32 for colour. The
// pixels are copied, so the image outlives the bitmap. A null image for an
// empty bitmap or one whose copy cannot be allocated.
QImage BitmapToImage(const TBitmap& bitmap);

// The pixels of part (image pixels) of bitmap as Format_RGB32, ready to be
// drawn scaled (bitonal pages become gray, so thin strokes stay visible).
QImage BitmapPart(const TBitmap& bitmap, const QRect& part);

}  // namespace paxid
