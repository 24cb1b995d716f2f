// The images a PDF page carries, encoded in memory. Kept apart from the PDF
// writer, whose qpdf headers are built as C++17 in some configurations.
#include "platform/imaging/PdfWriter.h"

#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/TiffCodec.h"

#include <leptonica/allheaders.h>

#include <cstdint>
#include <vector>

namespace paxid {

namespace {

// Leptonica's own group-4 path for PDF images goes through a scratch TIFF
// file in the shared /tmp; this one encodes in memory and takes the strip.
bool EncodeGroupFourInMemory(const TBitmap& bitmap, TPdfImage& image) {
    l_uint8* bytes = nullptr;
    std::size_t size = 0;
    if (pixWriteMemTiff(&bytes, &size, bitmap.Get(), IFF_TIFF_G4) != 0 || bytes == nullptr) {
        lept_free(bytes);
        return false;
    }
    const std::vector<std::uint8_t> encoded(bytes, bytes + size);
    lept_free(bytes);
    const TTiffHandle tiff = OpenTiffMemory(encoded);
    TRawG4Page page;
    if (!tiff || !TiffReadRawG4(tiff.get(), 1, page)) {
        return false;
    }
    image.Kind = TPdfImage::TKind::GroupFour;
    image.Data = std::move(page.Data);
    image.Width = page.Width;
    image.Height = page.Height;
    image.Components = 1;
    image.MinIsBlack = page.MinIsBlack;
    return !image.Data.empty();
}

bool EncodeJpegInMemory(const TBitmap& bitmap, int jpegQuality, TPdfImage& image) {
    l_uint8* bytes = nullptr;
    std::size_t size = 0;
    // Colour maps and depths other than 8 and 32 bits are converted by the writer.
    if (pixWriteMemJpeg(&bytes, &size, bitmap.Get(), jpegQuality, 0) != 0 || bytes == nullptr) {
        lept_free(bytes);
        return false;
    }
    l_int32 width = 0;
    l_int32 height = 0;
    l_int32 samples = 0;
    const bool read = readHeaderMemJpeg(bytes, size, &width, &height, &samples, nullptr, nullptr) == 0;
    image.Data.assign(bytes, bytes + size);
    lept_free(bytes);
    if (!read) {
        return false;
    }
    image.Kind = TPdfImage::TKind::Jpeg;
    image.Width = width;
    image.Height = height;
    image.Components = samples == 3 ? 3 : 1;
    image.MinIsBlack = false;
    return !image.Data.empty();
}

}  // namespace

bool EncodePdfImage(const TBitmap& bitmap, int jpegQuality, TPdfImage& image) {
    if (bitmap.IsEmpty()) {
        return false;
    }
    InstallImagingMessageHandlers();
    // Both encodings run in memory: Leptonica's compressed-image helpers for
    // PDF write scratch files into the shared /tmp.
    return bitmap.BitsPerPixel() == 1 ? EncodeGroupFourInMemory(bitmap, image)
                                      : EncodeJpegInMemory(bitmap, jpegQuality, image);
}

}  // namespace paxid
