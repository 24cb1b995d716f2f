#pragma once

#include "platform/imaging/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace paxid {

// What the header of an image file tells about the file and one of its pages.
struct TImageFileInfo {
    int Format = 0;       // kFormat... number; 0 when the file is not a known image
    int TotalPages = 0;   // pages in the file
    int Width = 0;        // of the page asked for, image pixels
    int Height = 0;
    int BitsPerPixel = 0;  // as this layer loads it: 1, 8 or 24
    int XResolution = 0;  // dots per inch; 0 when the file gives none
    int YResolution = 0;
    std::int64_t SizeDisk = 0;  // bytes of the file
};

// The largest page this layer decodes. A header announcing more is refused
// before any pixel memory is taken.
inline constexpr int kMaxImageSide = 100000;
inline constexpr std::int64_t kMaxImageBytes = std::int64_t{512} * 1024 * 1024;
// A header announcing more pages than this is treated as corrupt.
inline constexpr int kMaxPageCount = 100000;

// True when a width x height page at bitsPerPixel fits the limits above.
bool ImageSizeAcceptable(std::int64_t width, std::int64_t height, int bitsPerPixel);

// Page numbers are 1-based inside the file; 0 selects the first page.

// Asked now and then while one page decodes (between strips, bands of a
// rendered PDF page, the tiles of libvips' pipeline, rows of a colour
// conversion), from the decoding thread or one of the library's own: true
// ends the decode, which then returns kImagingStopped with the reason
// "stopped". It must be cheap and safe from any thread. Empty: never stops.
using TDecodeStop = std::function<bool()>;

// Reads the file's header only (page count by walking directories, never by
// decoding pages). Returns kImagingSuccess or kImagingFailure.
int FileInfo(const std::string& fileName, int pageNo, TImageFileInfo& info);
// The header data (size, resolution, format) of the first maxPages pages of
// the file, in document order, without decoding any: a TIFF's directories in
// one walk, a GIF's frames and a single image from the file read once.
// TotalPages is not meant to be read from these. PDF pages are not measured here
// (empty: their size waits for the page to be drawn). Empty as well when the
// header cannot be read.
std::vector<TImageFileInfo> FilePageInfos(const std::string& fileName, int maxPages);
// Decodes page pageNo at its stored depth (1, 8 or 24 bits); PDF pages are
// rasterised at 200 dpi, 24 bits. info, when given, receives the file data.
int LoadPage(const std::string& fileName, int pageNo, TBitmap& bitmap, TImageFileInfo* info = nullptr,
             const TDecodeStop& stop = {});

// Decodes page pageNo for a picture of boxWidth x boxHeight pixels: formats
// that can shrink while they decode (JPEG) come out smaller, though never
// below the box; the others as LoadPage gives them.
int LoadPageReduced(const std::string& fileName, int pageNo, int boxWidth, int boxHeight, TBitmap& bitmap,
                    const TDecodeStop& stop = {});

// Why the last FileInfo or LoadPage call of this thread failed, in the words
// of the library that refused the file; empty after a success. Reading it
// clears it.
std::string TakeLoadError();

// The same for a file that is held in memory (a download in progress).
int FileInfoMemory(std::span<const std::uint8_t> data, int pageNo, TImageFileInfo& info);
int LoadPageMemory(std::span<const std::uint8_t> data, int pageNo, TBitmap& bitmap, TImageFileInfo* info = nullptr,
                   const TDecodeStop& stop = {});

// The EXIF orientation (1..8: where row 0 and column 0 lie) of a JPEG held in
// memory, for pages decoded elsewhere (as they download); 1 for other formats.
int StoredOrientation(std::span<const std::uint8_t> data);

// The format of a file from its first bytes (at least 16 when there are so
// many); 0 when unknown. JBIG has no signature and is recognised by a
// plausible header only.
int DetectImageFormat(std::span<const std::uint8_t> head);
// The same for the file's first bytes; 0 when it cannot be read.
int DetectImageFileFormat(const std::string& fileName);

}  // namespace paxid
