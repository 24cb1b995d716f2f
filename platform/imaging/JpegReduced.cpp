/*
 * Decodes a JPEG from a file or from memory straight into a Leptonica bitmap. It uses the largest
 * libjpeg reduction (1, 1/2, 1/4 or 1/8) whose upright size still covers the box, then turns the
 * page upright by its EXIF orientation. It declines a file that is not one-component gray or
 * three-component YCbCr or RGB, that is too large, or that makes libjpeg warn, so a general
 * decoder can take it. Fatal libjpeg errors longjmp to the cleanup block after setjmp. A stop
 * request is checked between batches of up to eight scanlines.
 */
#include "platform/imaging/JpegReduced.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/JpegErrors.h"
#include "platform/imaging/LibraryMessages.h"

#include <leptonica/allheaders.h>
#include <libexif/exif-data.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace paxid {

namespace {

struct TExifDataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// The orientation (1..8) in the first image directory of an APP1 block of
// EXIF data; 1 when there is none or it is out of range.
int ExifOrientation(const jpeg_saved_marker_ptr markers) {
    static constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr marker = markers; marker != nullptr; marker = marker->next) {
        // Only APP1 markers that begin with the six-byte Exif header are parsed; the first such
        // marker decides the result.
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < sizeof kExifHeader ||
            std::memcmp(marker->data, kExifHeader, sizeof kExifHeader) != 0) {
            continue;
        }
        const std::unique_ptr<ExifData, TExifDataDeleter> exif(exif_data_new());
        if (exif == nullptr) {
            return 1;
        }
        // As stored: the library would otherwise add the entries it deems mandatory.
        exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        exif_data_load_data(exif.get(), marker->data, marker->data_length);
        ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->data == nullptr) {
            return 1;
        }
        const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}

}  // namespace

TJpegReduced JpegLoadReduced(const std::string* fileName, std::span<const std::uint8_t> data, int boxWidth,
                             int boxHeight, TBitmap& bitmap) {
    jpeg_decompress_struct decoder{};
    TJpegErrors errors;
    decoder.err = UseJpegErrors(errors);
    // What the jump may leave behind is declared before setjmp and released here.
    std::FILE* volatile file = nullptr;
    Pix* volatile raster = nullptr;
    // The file and raster pointers are volatile because a longjmp would leave ordinary locals
    // changed after setjmp with unspecified values.
    if (setjmp(errors.Return) != 0) {
        jpeg_destroy_decompress(&decoder);
        if (file != nullptr) {
            std::fclose(file);
        }
        Pix* owned = raster;
        pixDestroy(&owned);
        return TJpegReduced::Declined;
    }
    jpeg_create_decompress(&decoder);
    if (fileName != nullptr) {
        file = std::fopen(fileName->c_str(), "rb");
        if (file == nullptr) {
            jpeg_destroy_decompress(&decoder);
            return TJpegReduced::Declined;
        }
        // libjpeg asks for 4 KiB at a time: fewer, larger reads.
        std::setvbuf(file, nullptr, _IOFBF, 256 * 1024);
        jpeg_stdio_src(&decoder, file);
    } else {
        jpeg_mem_src(&decoder, data.data(), static_cast<unsigned long>(data.size()));
    }
    // APP1 markers are kept, up to 0xFFFF bytes each, so the EXIF orientation can be read once the
    // header is in.
    jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    TJpegReduced result = TJpegReduced::Declined;
    const bool read = jpeg_read_header(&decoder, TRUE) == JPEG_HEADER_OK;
    const bool gray = read && decoder.jpeg_color_space == JCS_GRAYSCALE && decoder.num_components == 1;
    const bool colour = read && (decoder.jpeg_color_space == JCS_YCbCr || decoder.jpeg_color_space == JCS_RGB) &&
                        decoder.num_components == 3;
    const int width = static_cast<int>(decoder.image_width);
    const int height = static_cast<int>(decoder.image_height);
    // Any warning while reading the header declines the file.
    if ((gray || colour) && errors.Manager.num_warnings == 0 && ImageSizeAcceptable(width, height, 32)) {
        const int orientation = ExifOrientation(decoder.marker_list);
        // Orientations 5 to 8 transpose the image, so the box is compared with the swapped sides.
        const bool swap = orientation >= 5;
        const int uprightWidth = swap ? height : width;
        const int uprightHeight = swap ? width : height;
        int shrink = 1;
        // For example, a 4000x3000 upright image with a 600x450 box goes to 2 (2000x1500) and 4
        // (1000x750), then stops because 4000/8 is 500, which is less than 600.
        while (shrink < 8 && uprightWidth / (shrink * 2) >= std::max(boxWidth, 1) &&
               uprightHeight / (shrink * 2) >= std::max(boxHeight, 1)) {
            shrink *= 2;
        }
        decoder.scale_num = 1;
        decoder.scale_denom = static_cast<unsigned int>(shrink);
        // A thumbnail is scaled down further: the fastest inverse DCT and
        // upsampling are as good as the exact ones at its size.
        decoder.dct_method = JDCT_IFAST;
        decoder.do_fancy_upsampling = FALSE;
        decoder.do_block_smoothing = FALSE;
        // Leptonica's 32-bit words hold red in the high byte: little-endian
        // bytes of x, blue, green, red.
        decoder.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_XBGR;
        jpeg_start_decompress(&decoder);
        const int outWidth = static_cast<int>(decoder.output_width);
        const int outHeight = static_cast<int>(decoder.output_height);
        // No initialisation is needed, since every line is written by libjpeg before the raster is
        // used.
        raster = pixCreateNoInit(outWidth, outHeight, gray ? 8 : 32);
        if (raster != nullptr) {
            l_uint32* lines = pixGetData(raster);
            const int wordsPerLine = pixGetWpl(raster);
            result = TJpegReduced::Done;
            while (decoder.output_scanline < decoder.output_height) {
                // A warning met during the scanlines declines the file, even part-way through.
                if (errors.Manager.num_warnings != 0) {
                    result = TJpegReduced::Declined;
                    break;
                }
                if (DecodeStopped()) {
                    result = TJpegReduced::Stopped;
                    break;
                }
                JSAMPROW rows[8] = {};
                const int first = static_cast<int>(decoder.output_scanline);
                const int count = std::min(8, outHeight - first);
                for (int row = 0; row < count; ++row) {
                    // libjpeg writes up to eight scanlines directly into the raster's lines in
                    // each call.
                    rows[row] = reinterpret_cast<JSAMPROW>(lines + static_cast<std::ptrdiff_t>(first + row) * wordsPerLine);
                }
                if (jpeg_read_scanlines(&decoder, rows, static_cast<JDIMENSION>(count)) == 0) {
                    result = TJpegReduced::Declined;
                    break;
                }
            }
            if (result == TJpegReduced::Done && errors.Manager.num_warnings == 0) {
                jpeg_finish_decompress(&decoder);
            } else {
                // The decompression is aborted rather than finished whenever it stopped early or
                // warned.
                jpeg_abort_decompress(&decoder);
            }
            if (errors.Manager.num_warnings != 0 && result == TJpegReduced::Done) {
                result = TJpegReduced::Declined;
            }
        }
        if (result == TJpegReduced::Done) {
            Pix* pix = raster;
            // Clearing raster stops the final cleanup from freeing the pixels, which bitmap now
            // owns.
            raster = nullptr;
            bitmap = TBitmap(pix);
            if (gray) {
                // Leptonica keeps the bytes of an 8-bit line in 32-bit words, most significant first.
                pixEndianByteSwap(pix);
                pixSetPadBits(pix, 0);
            } else {
                // libjpeg fills the unused byte; the other decoders of this layer leave it 0.
                l_uint32* words = pixGetData(pix);
                const std::size_t count = static_cast<std::size_t>(pixGetWpl(pix)) * static_cast<std::size_t>(outHeight);
                for (std::size_t at = 0; at < count; ++at) {
                    words[at] &= 0xFFFFFF00U;
                }
                pixSetSpp(pix, 3);
            }
            bitmap = OrientUpright(std::move(bitmap), orientation);
            if (bitmap.IsEmpty()) {
                // When OrientUpright returns an empty bitmap, the result becomes Declined.
                result = TJpegReduced::Declined;
            }
        }
    }
    jpeg_destroy_decompress(&decoder);
    if (file != nullptr) {
        std::fclose(file);
    }
    Pix* owned = raster;
    pixDestroy(&owned);
    if (result != TJpegReduced::Done) {
        // On any result other than Done, the caller's bitmap is left empty.
        bitmap = TBitmap();
    }
    return result;
}

}  // namespace paxid
