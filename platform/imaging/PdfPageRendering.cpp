/*
 * Loads a PDF from memory and renders a page through Poppler with one fixed set of hints and one
 * pixel format, so that the PDF module and the page helper give the same pixels. A caller loads
 * with LoadPdfDocument, makes a page from the document, then calls RenderWholePdfPage, which
 * applies PreparePageRenderer to a fresh renderer and draws at kPdfRasterDpi on both axes.
 */
#include "platform/imaging/PdfPageRendering.h"

#include "platform/imaging/ImageFormats.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>

namespace paxid {

std::unique_ptr<poppler::document> LoadPdfDocument(std::span<const std::uint8_t> data) {
    // Poppler takes the length as an int, so empty data and data longer than INT32_MAX are refused
    // before the cast.
    if (data.empty() || data.size() > static_cast<std::size_t>(INT32_MAX)) {
        return nullptr;
    }
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size())));
    // A locked document needs a password, and it is given back as null like an unreadable one.
    if (!document || document->is_locked()) {
        return nullptr;
    }
    return document;
}

void PreparePageRenderer(poppler::page_renderer& renderer) {
    renderer.set_render_hint(poppler::page_renderer::antialiasing, false);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_rgb24);
}

poppler::image RenderWholePdfPage(poppler::page& page) {
    poppler::page_renderer renderer;
    PreparePageRenderer(renderer);
    return renderer.render_page(&page, kPdfRasterDpi, kPdfRasterDpi);
}

}  // namespace paxid
