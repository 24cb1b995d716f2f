#pragma once

#include "platform/imaging/PdfWriter.h"

#include <string>

// libtiff's handle, kept out of the headers.
struct tiff;

namespace paxid {

// A page as its file stores it, ready to be placed in a PDF without decoding:
// group 4 or group 3 data of a bitonal TIFF page, or one JPEG stream (a JPEG
// file, or the strips of a JPEG-compressed TIFF page joined into one stream).
struct TCompressedPage {
    TPdfImage Image;
    int BitsPerPixel = 0;  // as decoding would give it: 1, 8 or 24
    int XResolution = 0;   // dots per inch; 0 when the file gives none
    int YResolution = 0;
};

// Reads page pageNo (1-based, 0 = the first) of an open TIFF when it is group
// 4 in one strip, group 3 (1-D, or 2-D without fill bits), or baseline JPEG in
// strips that can be joined (no tiles, gray or RGB/YCbCr), stored top row
// first. False, with page unspecified, for every other page.
bool ReadCompressedTiffPage(tiff* handle, int pageNo, TCompressedPage& page);

// Reads a JPEG file of 8-bit gray or three-component samples (baseline,
// extended or progressive). False for anything else (CMYK, 12 bits, not JPEG).
bool ReadCompressedJpegFile(const std::string& fileName, TCompressedPage& page);

// Reads page pageNo of a TIFF or JPEG file as above, keeping the last TIFF
// open so that the pages of one file are read in one pass. One thread at a time.
class TCompressedPageReader {
public:
    TCompressedPageReader();
    ~TCompressedPageReader();
    TCompressedPageReader(const TCompressedPageReader&) = delete;
    TCompressedPageReader& operator=(const TCompressedPageReader&) = delete;

    bool Read(const std::string& fileName, int pageNo, TCompressedPage& page);

private:
    struct TOpenTiff;
    std::unique_ptr<TOpenTiff> FTiff;
};

}  // namespace paxid
