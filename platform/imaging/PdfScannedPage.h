#pragma once

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ImageFile.h"

#include <cstdint>
#include <span>

namespace paxid {

// PdfLoadScannedPage's answer for a page it leaves to the renderer.
inline constexpr int kPdfPageNotScanned = -1;

// A PDF page that is one scanned picture (a JPEG, fax or plain image painted
// over the page and nothing else) drawn without the PDF renderer: the image
// decoded by this layer's own decoders, which look at the decode's stop as
// they go, then scaled and placed as the renderer places it (its 200 dpi
// page size, the page's turn, the image's matrix, the same scaling filters),
// 24 bits per pixel. Returns kImagingSuccess with bitmap and info as
// PdfLoadPage gives them, kImagingFailure when the decode was stopped, and
// kPdfPageNotScanned for every page of another kind or anything this reader
// does not draw exactly as the renderer would (bitmap and info untouched).
int PdfLoadScannedPage(std::span<const std::uint8_t> data, int pageNo, TBitmap& bitmap, TImageFileInfo* info);

}  // namespace paxid
