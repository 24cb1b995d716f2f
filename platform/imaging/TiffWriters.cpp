/*
 * Writes a 1-, 8- or 24-bit bitmap losslessly as the next directory of an open libtiff handle.
 * TiffWriteStripPage sets every tag before the first strip is encoded, then fills one reusable
 * buffer of rowsPerStrip rows through PackRow, which turns Leptonica's word-packed lines into TIFF
 * sample order. Each strip goes to libtiff, and the directory is written last.
 */
#include "platform/imaging/TiffWriters.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace paxid {

namespace {

// Rows per strip aim at strips of about this many bytes before compression.
constexpr std::uint32_t kStripBytes = 64 * 1024;

// One image row in TIFF's sample order: packed MSB-first bits for 1-bit
// pages (1 = black, as min-is-white wants), bytes for gray, R G B for colour.
void PackRow(Pix* pix, std::uint32_t y, std::uint8_t* out) {
    const auto width = static_cast<std::uint32_t>(pixGetWidth(pix));
    // Leptonica lines lie pixGetWpl 32-bit words apart; y is widened before multiplying so large
    // pages do not overflow.
    const l_uint32* line = pixGetData(pix) + static_cast<std::size_t>(y) * static_cast<std::size_t>(pixGetWpl(pix));
    switch (pixGetDepth(pix)) {
    case 1:
        for (std::uint32_t x = 0; x < width; x += 8) {
            std::uint8_t byte = 0;
            // A row whose width is not a multiple of 8 ends in a byte padded with zero bits: width
            // 10 gives two bytes, the second using only its top two bits.
            for (std::uint32_t bit = 0; bit < 8 && x + bit < width; ++bit) {
                byte |= static_cast<std::uint8_t>(GET_DATA_BIT(line, x + bit) << (7 - bit));
            }
            *out++ = byte;
        }
        break;
    case 8:
        for (std::uint32_t x = 0; x < width; ++x) {
            *out++ = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
        }
        break;
    // Only 24-bit bitmaps reach here; each pixel is a word with red in the top byte, and the low
    // byte is dropped.
    default:
        for (std::uint32_t x = 0; x < width; ++x) {
            *out++ = static_cast<std::uint8_t>(line[x] >> 24);
            *out++ = static_cast<std::uint8_t>(line[x] >> 16);
            *out++ = static_cast<std::uint8_t>(line[x] >> 8);
        }
        break;
    }
}

}  // namespace

bool TiffWriteStripPage(tiff* handle, const TBitmap& bitmap, TTiffStripCompression compression) {
    // A palette bitmap is refused, since PackRow would write its indices as gray or colour
    // samples.
    if (handle == nullptr || bitmap.IsEmpty() || pixGetColormap(bitmap.Get()) != nullptr) {
        return false;
    }
    const int depth = bitmap.BitsPerPixel();
    if ((depth != 1 && depth != 8 && depth != 24) || (compression == TTiffStripCompression::GroupThree && depth != 1)) {
        return false;
    }
    Pix* pix = bitmap.Get();
    const auto width = static_cast<std::uint32_t>(bitmap.Width());
    const auto height = static_cast<std::uint32_t>(bitmap.Height());
    const std::uint16_t samples = depth == 24 ? 3 : 1;
    // For example, 1 bit at width 10 needs 2 bytes, and RGB at width 100 needs 300.
    const std::size_t rowBytes = depth == 1 ? (width + 7) / 8 : static_cast<std::size_t>(width) * samples;
    TIFFSetField(handle, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(handle, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(handle, TIFFTAG_BITSPERSAMPLE, depth == 1 ? 1 : 8);
    TIFFSetField(handle, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(handle, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(handle, TIFFTAG_PHOTOMETRIC,
                 depth == 1 ? PHOTOMETRIC_MINISWHITE : (depth == 8 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    TIFFSetField(handle, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    switch (compression) {
    case TTiffStripCompression::None:
        TIFFSetField(handle, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        break;
    case TTiffStripCompression::Lzw:
        TIFFSetField(handle, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        if (depth != 1) {
            TIFFSetField(handle, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        }
        break;
    case TTiffStripCompression::GroupThree:
        TIFFSetField(handle, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // 0 selects one-dimensional coding.
        TIFFSetField(handle, TIFFTAG_GROUP3OPTIONS, 0);
        break;
    }
    if (bitmap.XResolution() > 0 && bitmap.YResolution() > 0) {
        TIFFSetField(handle, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(handle, TIFFTAG_XRESOLUTION, static_cast<float>(bitmap.XResolution()));
        TIFFSetField(handle, TIFFTAG_YRESOLUTION, static_cast<float>(bitmap.YResolution()));
    }
    // For example, RGB at width 1000 has 3000-byte rows, giving 65536 / 3000 = 21 rows per strip,
    // clamped to between 1 and the height; the max keeps the divisor from being zero.
    const std::uint32_t rowsPerStrip =
        std::clamp<std::uint32_t>(static_cast<std::uint32_t>(kStripBytes / std::max<std::size_t>(rowBytes, 1)), 1, height);
    TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<std::uint8_t> strip(rowBytes * rowsPerStrip);
    for (std::uint32_t first = 0, index = 0; first < height; first += rowsPerStrip, ++index) {
        // The last strip may be shorter: 50 rows at 21 per strip go out as 21, 21 and 8.
        const std::uint32_t rows = std::min(rowsPerStrip, height - first);
        for (std::uint32_t row = 0; row < rows; ++row) {
            PackRow(pix, first + row, strip.data() + row * rowBytes);
        }
        if (TIFFWriteEncodedStrip(handle, index, strip.data(), static_cast<tmsize_t>(rows * rowBytes)) < 0) {
            return false;
        }
    }
    // Closing the directory here makes the next write start a new page.
    return TIFFWriteDirectory(handle) == 1;
}

}  // namespace paxid
