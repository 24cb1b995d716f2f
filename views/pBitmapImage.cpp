/*
 * Copies the pixels of a Leptonica Pix held by a TBitmap into a QImage. BitmapToImage first gets a
 * Pix without a colormap, either a new one or a clone reference of the source. It then picks a row
 * copier by depth: 1 bit gives Format_Mono, 8 bits Format_Grayscale8, 32 bits Format_RGB32, and
 * any other depth is widened to 32 bits first. BitmapPart clips a rectangle with Leptonica, passes
 * it through BitmapToImage and widens the result to Format_RGB32. No state is kept between calls.
 */
#include "views/pBitmapImage.h"

#include "platform/imaging/Bitmap.h"

#include <leptonica/allheaders.h>

#include <cstdint>

namespace paxid {

namespace {

// Leptonica keeps bytes and bits in 32-bit words, most significant first, so
// rows are read through its access macros rather than copied as bytes.
QImage MonoImage(Pix* pix, int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    if (image.isNull()) {
        return image;
    }
    // Index 0 is white and index 1 black, matching Leptonica's 1-bit convention, where a set bit
    // is a black pixel.
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    const int wordsPerLine = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    for (int y = 0; y < height; ++y) {
        // The row offset is computed in std::ptrdiff_t so that tall pages with wide rows do not
        // overflow int.
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        // Whole 32-bit words are copied per row; a width of 33 gives 2 words. QImage rows are
        // padded to 32 bits, so the padding bits of the last word still fall inside the scan line.
        const int words = (width + 31) / 32;
        for (int w = 0; w < words; ++w) {
            // Both store the first pixel in the most significant bit of the
            // first byte; only the byte order of the word differs.
            const l_uint32 word = line[w];
            out[w] = __builtin_bswap32(word);
        }
    }
    return image;
}

QImage GrayImage(Pix* pix, int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    if (image.isNull()) {
        return image;
    }
    const int wordsPerLine = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    for (int y = 0; y < height; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // GET_DATA_BYTE picks byte x in Leptonica's word order, whatever the host byte order.
            out[x] = static_cast<uchar>(GET_DATA_BYTE(line, x));
        }
    }
    return image;
}

QImage ColorImage(Pix* pix, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        return image;
    }
    const int wordsPerLine = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    for (int y = 0; y < height; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The low byte is dropped and the alpha set, so a Leptonica word 0x11223344 becomes
        // 0xFF112233.
        for (int x = 0; x < width; ++x) {
            // 0xRRGGBBAA in Leptonica, 0xAARRGGBB in Qt.
            out[x] = 0xFF000000U | (line[x] >> 8);
        }
    }
    return image;
}

}  // namespace

QImage BitmapToImage(const TBitmap& bitmap) {
    if (bitmap.IsEmpty()) {
        return {};
    }
    Pix* pix = bitmap.Get();
    const int width = pixGetWidth(pix);
    const int height = pixGetHeight(pix);
    // Both branches give a Pix reference of its own, so the single pixDestroy at the end never
    // frees the bitmap's Pix. Width and height come from the source, and removing the colormap
    // keeps them.
    Pix* plain = pixGetColormap(pix) != nullptr ? pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC) : pixClone(pix);
    if (plain == nullptr) {
        return {};
    }
    QImage image;
    switch (pixGetDepth(plain)) {
        case 1:
            image = MonoImage(plain, width, height);
            break;
        case 8:
            image = GrayImage(plain, width, height);
            break;
        case 32:
            image = ColorImage(plain, width, height);
            break;
        default: {
            // Other depths (2, 4 or 16 bits, for instance) are widened to 32 bits; if that fails,
            // the image stays null.
            Pix* wide = pixConvertTo32(plain);
            if (wide != nullptr) {
                image = ColorImage(wide, width, height);
                pixDestroy(&wide);
            }
            break;
        }
    }
    pixDestroy(&plain);
    return image;
}

QImage BitmapPart(const TBitmap& bitmap, const QRect& part) {
    BOX* box = boxCreate(part.x(), part.y(), part.width(), part.height());
    if (box == nullptr) {
        return {};
    }
    const TBitmap clip(pixClipRectangle(bitmap.Get(), box, nullptr));
    boxDestroy(&box);
    QImage image = BitmapToImage(clip);
    // Mono and gray results are widened, so callers always get the one format they scale smoothly.
    if (!image.isNull() && image.format() != QImage::Format_RGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    return image;
}

}  // namespace paxid
