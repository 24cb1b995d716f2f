#pragma once

#include "platform/imaging/Bitmap.h"

#include <QImage>

#include <string>

namespace paxid {

// A bitmap with the pixels of a Qt image: 1 bit for a two-colour image
// (black and white), 8 bits for gray, 24 bits for everything else (alpha
// blended onto white). An empty bitmap for a null image.
TBitmap ImageToBitmap(const QImage& image);

// Outcome of writing an edited page back into its file.
struct TWriteBackResult {
    bool Ok = false;
    std::string Reason;  // why not, for the user; empty on success
};

// Writes bitmap as page pageNo (1-based; 0 the first) of fileName in format
// (the format the page was loaded from) with bitsPerPixel. A page of a
// multi-page TIFF is replaced inside the file, every other page copied as it
// is stored; any other file is written whole into a temporary file beside it
// that then replaces it by a rename. The file keeps its permissions; on any
// failure it is left as it was. jpegQuality is the quality factor of the
// JPEG-based formats. Qt-free; any thread.
TWriteBackResult WriteBackPage(const std::string& fileName, int pageNo, const TBitmap& bitmap, int format,
                               int bitsPerPixel, int jpegQuality);

// Writes bitmap alone into a new file fileName (replacing what is there,
// through a temporary file and a rename): a 1-bit page as group-4 TIFF, any
// other as JPEG-in-TIFF under a ".tif" or ".tiff" name and as JPEG under any
// other name. jpegQuality is the quality factor. Qt-free; any thread.
TWriteBackResult WritePageAs(const std::string& fileName, const TBitmap& bitmap, int jpegQuality);

// Whether format stores only black and white, so that a gray or colour page
// would lose its colours in it.
bool IsBitonalFormat(int format);

}  // namespace paxid
