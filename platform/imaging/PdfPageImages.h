#pragma once

#include <cstddef>
#include <cstdint>

namespace paxid {

// True when page index (0-based) of the PDF in data draws an image XObject,
// itself or through its forms. Poppler scales such an image to the whole
// page for every band it renders, so those pages are rendered in one piece.
// True as well when the page cannot be looked at.
bool PdfPageDrawsImages(const std::uint8_t* data, std::size_t size, int index);

}  // namespace paxid
