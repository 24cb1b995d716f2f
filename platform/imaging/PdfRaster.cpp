#include "platform/imaging/PdfRaster.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/PdfPageChild.h"
#include "platform/imaging/PdfPageImages.h"
#include "platform/imaging/PdfPageRendering.h"

#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace paxid {

namespace {

constexpr double kPointsPerInch = 72.0;

std::unique_ptr<poppler::document> OpenDocument(std::span<const std::uint8_t> data) {
    InstallImagingMessageHandlers();
    return LoadPdfDocument(data);
}

bool PageGeometry(poppler::document& document, int pageNo, TImageFileInfo& info,
                  std::unique_ptr<poppler::page>& page) {
    const int count = document.pages();
    if (count < 1 || count > kMaxPageCount) {
        return false;
    }
    const int index = pageNo <= 0 ? 0 : pageNo - 1;
    if (index >= count) {
        return false;
    }
    page.reset(document.create_page(index));
    if (!page) {
        return false;
    }
    const poppler::rectf box = page->page_rect(poppler::media_box);
    const double width = std::abs(box.width()) * kPdfRasterDpi / kPointsPerInch;
    const double height = std::abs(box.height()) * kPdfRasterDpi / kPointsPerInch;
    const bool turned = page->orientation() == poppler::page::landscape ||
                        page->orientation() == poppler::page::seascape;
    info.Format = kFormatPdf;
    info.TotalPages = count;
    info.Width = static_cast<int>(std::lround(std::min(turned ? height : width, 1e9)));
    info.Height = static_cast<int>(std::lround(std::min(turned ? width : height, 1e9)));
    info.BitsPerPixel = 24;
    info.XResolution = kPdfRasterDpi;
    info.YResolution = kPdfRasterDpi;
    return info.Width > 0 && info.Height > 0;
}

// Pages of more pixels than this are rendered in bands of about
// kBandPixels, a stop being looked at between bands; Poppler's renderer
// offers no way to end one rendering early.
constexpr std::int64_t kBandedPagePixels = std::int64_t{16} * 1000 * 1000;
constexpr std::int64_t kBandPixels = std::int64_t{1000} * 1000;
constexpr int kSmallestBand = 16;

// Pages of more pixels than this, drawn whole while their decode may be
// stopped, are drawn by the page helper, which a stop kills. The helper costs
// about 15 ms to start and 10% more to hand the picture over; a page up to
// A4 or Letter (3.9 Mpx at 200 dpi) renders in 100 to 200 ms even when it
// draws a dense picture, so a stop waits no longer than it may, and the
// helper would add a quarter to every ordinary page. Above it the rendering
// grows with the page (30 to 50 ms a megapixel) and the helper's share falls.
constexpr std::int64_t kHelperPagePixels = std::int64_t{4} * 1000 * 1000;
// The helper gets a copy of the file in memory: a larger file is drawn here,
// where copying it for every page would cost more time and memory than the
// stop saves.
constexpr std::size_t kHelperFileBytes = std::size_t{64} << 20;

// Rows of a picture in Poppler's rgb24 layout (three bytes a pixel, red
// first, rows padded to 4 bytes).
struct TRgbRows {
    const char* Data;
    int Width;
    int Height;
    std::ptrdiff_t BytesPerRow;
};

TRgbRows RowsOf(const poppler::image& image) {
    return {image.const_data(), image.width(), image.height(), image.bytes_per_row()};
}

// Copies the rows into the PIX from row firstRow on.
void CopyRows(const TRgbRows& image, Pix* pix, int firstRow) {
    l_uint32* raster = pixGetData(pix);
    const int wordsPerLine = pixGetWpl(pix);
    const int width = std::min(image.Width, static_cast<int>(pixGetWidth(pix)));
    const int rows = std::min(image.Height, static_cast<int>(pixGetHeight(pix)) - firstRow);
    for (int y = 0; y < rows; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.Data + static_cast<std::ptrdiff_t>(y) * image.BytesPerRow);
        l_uint32* line = raster + static_cast<std::ptrdiff_t>(firstRow + y) * wordsPerLine;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * 3;
            line[x] = (l_uint32{pixel[0]} << 24) | (l_uint32{pixel[1]} << 16) | (l_uint32{pixel[2]} << 8);
        }
    }
}

// A page drawn whole as a 24-bit PIX; empty when there are no rows.
TBitmap WholePage(const TRgbRows& image) {
    if (image.Width <= 0 || image.Height <= 0) {
        return {};
    }
    TBitmap rendered(pixCreate(image.Width, image.Height, 32));
    if (!rendered.IsEmpty()) {
        pixSetSpp(rendered.Get(), 3);
        CopyRows(image, rendered.Get(), 0);
    }
    return rendered;
}

// The page in one rendering (by the page helper when it is large and its
// decode may be stopped), or band by band when it is large and draws no
// image; empty when the rendering fails or the decode is asked to stop.
TBitmap RenderPage(std::span<const std::uint8_t> data, poppler::page& page, int index) {
    if (DecodeStopped()) {
        return {};
    }
    // Poppler renders the crop box, turned as the page says, its sides rounded.
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    const bool turned = page.orientation() == poppler::page::landscape || page.orientation() == poppler::page::seascape;
    const double across = std::min((turned ? std::abs(box.height()) : std::abs(box.width())) * kPdfRasterDpi / kPointsPerInch, 1e9);
    const double down = std::min((turned ? std::abs(box.width()) : std::abs(box.height())) * kPdfRasterDpi / kPointsPerInch, 1e9);
    const auto width = static_cast<std::int64_t>(std::lround(across));
    const auto height = static_cast<std::int64_t>(std::lround(down));
    const bool stoppable = CurrentDecodeStop() != nullptr;
    if (!stoppable || width * height <= kBandedPagePixels || width <= 0 || height <= 0 ||
        PdfPageDrawsImages(data.data(), data.size(), index)) {
        if (stoppable && width * height > kHelperPagePixels && data.size() <= kHelperFileBytes &&
            width <= INT32_MAX && height <= INT32_MAX) {
            TPdfChildPicture picture;
            switch (RenderPdfPageInChild(data, index, static_cast<int>(width), static_cast<int>(height), picture)) {
            case TPdfChildOutcome::Rendered:
                return WholePage({picture.Rows(), picture.Width(), picture.Height(), picture.BytesPerRow()});
            case TPdfChildOutcome::Stopped:
            case TPdfChildOutcome::Crashed:
                return {};
            case TPdfChildOutcome::Failed:
                break;  // drawn here, as without a stop
            }
        }
        const poppler::image image = RenderWholePdfPage(page);
        if (!image.is_valid() || DecodeStopped()) {
            return {};
        }
        return WholePage(RowsOf(image));
    }
    poppler::page_renderer renderer;
    PreparePageRenderer(renderer);
    // The size Poppler gives the whole page, from the first band.
    const int bandRows = static_cast<int>(std::max<std::int64_t>(kSmallestBand, kBandPixels / width));
    poppler::image first = renderer.render_page(&page, kPdfRasterDpi, kPdfRasterDpi, 0, 0, static_cast<int>(width),
                                                static_cast<int>(std::min<std::int64_t>(bandRows, height)));
    if (!first.is_valid() || first.width() <= 0 || first.height() <= 0) {
        return {};
    }
    TBitmap rendered(pixCreate(static_cast<int>(width), static_cast<int>(height), 32));
    if (rendered.IsEmpty()) {
        return {};
    }
    pixSetSpp(rendered.Get(), 3);
    CopyRows(RowsOf(first), rendered.Get(), 0);
    for (int y = first.height(); y < height; y += bandRows) {
        if (DecodeStopped()) {
            return {};
        }
        const int rows = static_cast<int>(std::min<std::int64_t>(bandRows, height - y));
        const poppler::image band =
            renderer.render_page(&page, kPdfRasterDpi, kPdfRasterDpi, 0, y, static_cast<int>(width), rows);
        if (!band.is_valid() || band.height() <= 0) {
            return {};
        }
        CopyRows(RowsOf(band), rendered.Get(), y);
    }
    return rendered;
}

}  // namespace

int PdfFileInfo(std::span<const std::uint8_t> data, int pageNo, TImageFileInfo& info) {
    try {
        auto document = OpenDocument(data);
        std::unique_ptr<poppler::page> page;
        if (!document || !PageGeometry(*document, pageNo, info, page)) {
            return kImagingFailure;
        }
        return kImagingSuccess;
    } catch (const std::exception& error) {
        PlatformLog("PdfRaster", std::string("FileInfo EXCEPTION ") + error.what());
        return kImagingFailure;
    }
}

int PdfLoadPage(std::span<const std::uint8_t> data, int pageNo, TBitmap& bitmap, TImageFileInfo* info) {
    try {
        auto document = OpenDocument(data);
        TImageFileInfo pageInfo;
        std::unique_ptr<poppler::page> page;
        if (!document || !PageGeometry(*document, pageNo, pageInfo, page)) {
            return kImagingFailure;
        }
        if (!ImageSizeAcceptable(pageInfo.Width, pageInfo.Height, 32)) {
            PlatformLog("PdfRaster", "page refused: size beyond the limits");
            return kImagingFailure;
        }
        TBitmap rendered = RenderPage(data, *page, pageNo <= 0 ? 0 : pageNo - 1);
        if (rendered.IsEmpty()) {
            return kImagingFailure;
        }
        rendered.SetResolution(kPdfRasterDpi, kPdfRasterDpi);
        if (info != nullptr) {
            *info = pageInfo;
            info->SizeDisk = static_cast<std::int64_t>(data.size());
        }
        bitmap = std::move(rendered);
        return kImagingSuccess;
    } catch (const std::exception& error) {
        PlatformLog("PdfRaster", std::string("LoadPage EXCEPTION ") + error.what());
        return kImagingFailure;
    }
}

}  // namespace paxid
