#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace poppler {
class document;
class image;
class page;
class page_renderer;
}  // namespace poppler

namespace paxid {

// How a PDF page is drawn through Poppler, shared by the PDF module and the
// page helper "paxid-pdf-page" (which draws a page whole in a process of its
// own that a stop can end), so that both give the same pixels. Neither calls
// back into the program: the helper has none of it.

// The document in data; null when Poppler cannot read it or it needs a password.
std::unique_ptr<poppler::document> LoadPdfDocument(std::span<const std::uint8_t> data);

// Text is smoothed (alpha 4), graphics are not (alpha 1), as pages are shown
// and converted everywhere in the viewer; rgb24 pictures (three bytes a
// pixel, red first, rows padded to 4 bytes).
void PreparePageRenderer(poppler::page_renderer& renderer);

// The whole page at kPdfRasterDpi: the crop box, turned as the page says.
poppler::image RenderWholePdfPage(poppler::page& page);

// What the helper writes to its standard output (a memory file): this
// header, then Height rows of BytesPerRow bytes in the rgb24 layout above.
// Its standard input is the PDF (a memory file it maps), its arguments the
// page index (0-based) and the process id of the program that started it,
// its standard error Poppler's messages, one a line.
struct TPdfPagePictureHeader {
    char Magic[4];  // kPdfPagePictureMagic
    std::uint32_t Width;
    std::uint32_t Height;
    std::uint32_t BytesPerRow;
};
inline constexpr char kPdfPagePictureMagic[4] = {'P', 'X', 'P', 'G'};
inline constexpr char kPdfPageHelperFile[] = "paxid-pdf-page";

}  // namespace paxid
