/*
 * Reads and writes TIFF pages through libtiff, with Leptonica bitmaps as the pixels. Handles are
 * opened on a file or on bytes in memory through client procedures. The handle's current directory
 * is shared state: each page function selects its page first, and the page count restores the
 * directory it found. Loading reads the header into TPageHeader, then takes a fast strip path for
 * 1- and 8-bit gray, or the general decoder with libtiff's RGBA reader behind it; JPEG strips can
 * be decoded reduced by libjpeg. Writing produces G4 or JPEG pages, copies strips unchanged
 * between files, or hands out a page's G4 strip.
 */
#include "platform/imaging/TiffCodec.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/JpegErrors.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/VipsCodec.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jpeglib.h>

namespace paxid {

namespace {

// libtiff refuses any single allocation above this, whatever a header says.
constexpr tmsize_t kMaxTiffAllocation = 256 * 1024 * 1024;
// Rows per strip of JPEG pages: a multiple of 16 as the JPEG codec wants.
constexpr std::uint32_t kJpegRowsPerStrip = 64;

// A TIFF held in memory, read through libtiff's client procedures. Owned by
// the handle and freed by its close procedure.
struct TMemoryCursor {
    // A view only: the bytes must outlive the handle, which owns just the cursor.
    std::span<const std::uint8_t> Data;
    // A seek may place this beyond the end; reads from there return 0.
    toff_t Position = 0;
};

tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* cursor = static_cast<TMemoryCursor*>(handle);
    // A read at or past the end, or of no bytes, returns 0, which libtiff sees as a short read.
    if (size <= 0 || cursor->Position >= cursor->Data.size()) {
        return 0;
    }
    // The count is clipped to what remains. Example: 100 bytes, position 90, size 32 copies 10.
    const auto count = std::min<toff_t>(static_cast<toff_t>(size), cursor->Data.size() - cursor->Position);
    std::memcpy(buffer, cursor->Data.data() + cursor->Position, count);
    cursor->Position += count;
    return static_cast<tmsize_t>(count);
}

// Memory handles are opened "r" only; a write stores nothing.
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
    auto* cursor = static_cast<TMemoryCursor*>(handle);
    toff_t base = 0;
    // SEEK_SET counts from 0, SEEK_CUR from the position, SEEK_END from the data's size.
    if (whence == SEEK_CUR) {
        base = cursor->Position;
    } else if (whence == SEEK_END) {
        base = cursor->Data.size();
    }
    cursor->Position = base + offset;
    return cursor->Position;
}

int MemoryClose(thandle_t handle) {
    // Taking ownership here deletes the cursor when the close returns.
    std::unique_ptr<TMemoryCursor> owner(static_cast<TMemoryCursor*>(handle));
    return 0;
}

toff_t MemorySize(thandle_t handle) { return static_cast<TMemoryCursor*>(handle)->Data.size(); }

// libtiff reads the memory itself rather than a copy; returning 1 says the mapping succeeded.
int MemoryMap(thandle_t handle, void** base, toff_t* size) {
    auto* cursor = static_cast<TMemoryCursor*>(handle);
    *base = const_cast<std::uint8_t*>(cursor->Data.data());
    *size = cursor->Data.size();
    return 1;
}

// The mapping is the caller's memory, so there is nothing to undo.
void MemoryUnmap(thandle_t, void*, toff_t) {}

struct TOptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Every open carries the allocation ceiling. If the options cannot be allocated, the null pointer
// goes to the open call as it is.
std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> MakeOptions() {
    std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
    }
    return options;
}

// Reading pages in order steps to the next directory instead of walking the
// chain from the start again.
bool SelectPage(TIFF* handle, int pageNo) {
    // A page number of 0 or less is taken as the first page.
    const int index = pageNo <= 0 ? 0 : pageNo - 1;
    const auto current = static_cast<int>(TIFFCurrentDirectory(handle));
    if (current == index) {
        return true;
    }
    // The next page in order reads one directory onward. If that fails, TIFFSetDirectory walks the
    // chain from the start.
    if (current + 1 == index && TIFFReadDirectory(handle) == 1) {
        return true;
    }
    return TIFFSetDirectory(handle, static_cast<tdir_t>(index)) == 1;
}

// Non-positive, NaN and infinite values give 0, as do unit NONE (an aspect ratio only) and results
// above 100000. Centimetre values are multiplied by 2.54. Example: 118.11 px/cm gives 300.
int ResolutionToDpi(float value, std::uint16_t unit) {
    if (!(value > 0.0F) || !std::isfinite(value)) {
        return 0;
    }
    double dpi = value;
    if (unit == RESUNIT_CENTIMETER) {
        dpi = value * 2.54;
    } else if (unit == RESUNIT_NONE) {
        return 0;
    }
    return dpi > 100000.0 ? 0 : static_cast<int>(std::lround(dpi));
}

// The G3 format also covers the modified Huffman codings; every compression not listed counts as
// plain TIFF.
int FormatOfCompression(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_CCITTFAX4:
        return kFormatTiffG4;
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
        return kFormatTiffG3;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return kFormatTiffJpeg;
    case COMPRESSION_LZW:
        return kFormatTiffLzw;
    default:
        return kFormatTiff;
    }
}

// Width and height stay 0 when their tags are absent, which every loader here refuses.
struct TPageHeader {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint16_t BitsPerSample = 1;
    std::uint16_t SamplesPerPixel = 1;
    std::uint16_t Compression = COMPRESSION_NONE;
    std::uint16_t Photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t PlanarConfig = PLANARCONFIG_CONTIG;
    std::uint16_t Orientation = ORIENTATION_TOPLEFT;
    int XResolution = 0;
    int YResolution = 0;
    // A colour map of black, white or gray only.
    bool GrayPalette = false;

    // Min-is-black or min-is-white: gray samples without a colour map.
    bool IsMinIs() const { return Photometric == PHOTOMETRIC_MINISBLACK || Photometric == PHOTOMETRIC_MINISWHITE; }
    // One bit without a colour map: the pages the fast path reads.
    bool IsBitonal() const { return BitsPerSample == 1 && SamplesPerPixel == 1 && IsMinIs(); }
    // One bit of any kind, kept at 1 bit when it holds black and white only.
    bool LoadsBitonal() const {
        return BitsPerSample == 1 && SamplesPerPixel == 1 && (IsMinIs() || (Photometric == PHOTOMETRIC_PALETTE && GrayPalette));
    }
    // Quarter turns put the stored rows into columns.
    bool SwapsSides() const { return Orientation >= ORIENTATION_LEFTTOP && Orientation <= ORIENTATION_LEFTBOT; }
    // 8-bit single-sample gray: the other page kind the strip fast path reads.
    bool IsGray() const {
        return BitsPerSample == 8 && SamplesPerPixel == 1 &&
               (Photometric == PHOTOMETRIC_MINISBLACK || Photometric == PHOTOMETRIC_MINISWHITE);
    }
    // Gray of 2, 4, 12 or 16 bits: decoded through RGBA, handed out as 8 bits.
    bool IsOtherGray() const {
        return BitsPerSample > 1 && BitsPerSample != 8 && SamplesPerPixel == 1 &&
               (Photometric == PHOTOMETRIC_MINISBLACK || Photometric == PHOTOMETRIC_MINISWHITE);
    }
    // Gives 1, 8 or 24. Example: 4-bit gray gives 8, and a 1-bit colour map holding red gives 24.
    int LoadedBitsPerPixel() const {
        if (LoadsBitonal()) {
            return 1;
        }
        return (IsGray() || IsOtherGray() || (Photometric == PHOTOMETRIC_PALETTE && GrayPalette)) ? 8 : 24;
    }
};

TPageHeader ReadHeader(TIFF* handle) {
    TPageHeader header;
    // TIFFGetField leaves a field unchanged when its tag is absent, so the struct's defaults
    // stand.
    TIFFGetField(handle, TIFFTAG_IMAGEWIDTH, &header.Width);
    TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &header.Height);
    TIFFGetFieldDefaulted(handle, TIFFTAG_BITSPERSAMPLE, &header.BitsPerSample);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLESPERPIXEL, &header.SamplesPerPixel);
    TIFFGetFieldDefaulted(handle, TIFFTAG_COMPRESSION, &header.Compression);
    // Without a photometric tag, three or more samples are taken as RGB and fewer as min-is-white.
    if (TIFFGetField(handle, TIFFTAG_PHOTOMETRIC, &header.Photometric) != 1) {
        header.Photometric = header.SamplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    }
    TIFFGetFieldDefaulted(handle, TIFFTAG_PLANARCONFIG, &header.PlanarConfig);
    TIFFGetFieldDefaulted(handle, TIFFTAG_ORIENTATION, &header.Orientation);
    // Keeping the depth at 16 bits or less bounds the colour-map walk to at most 65536 entries.
    if (header.Photometric == PHOTOMETRIC_PALETTE && header.BitsPerSample <= 16) {
        std::uint16_t* red = nullptr;
        std::uint16_t* green = nullptr;
        std::uint16_t* blue = nullptr;
        if (TIFFGetField(handle, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
            header.GrayPalette = true;
            // A map has 2^bits entries per channel. It is gray when every entry has red equal to
            // green equal to blue; the walk stops at the first entry that differs.
            const std::size_t entries = std::size_t{1} << header.BitsPerSample;
            for (std::size_t index = 0; index < entries && header.GrayPalette; ++index) {
                header.GrayPalette = red[index] == green[index] && green[index] == blue[index];
            }
        }
    }
    float xResolution = 0.0F;
    float yResolution = 0.0F;
    // Inch unless the file says otherwise.
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(handle, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(handle, TIFFTAG_XRESOLUTION, &xResolution) == 1) {
        header.XResolution = ResolutionToDpi(xResolution, unit);
    }
    if (TIFFGetField(handle, TIFFTAG_YRESOLUTION, &yResolution) == 1) {
        header.YResolution = ResolutionToDpi(yResolution, unit);
    }
    return header;
}

// A turned page (orientations LEFTTOP to LEFTBOT) reports width, height and the two resolutions
// swapped, as the loaded bitmap has them once upright. TotalPages is left as it is.
void FillPageInfo(const TPageHeader& header, TImageFileInfo& info) {
    info.Format = FormatOfCompression(header.Compression);
    const bool swap = header.SwapsSides();
    info.Width = static_cast<int>(swap ? header.Height : header.Width);
    info.Height = static_cast<int>(swap ? header.Width : header.Height);
    info.BitsPerPixel = header.LoadedBitsPerPixel();
    info.XResolution = swap ? header.YResolution : header.XResolution;
    info.YResolution = swap ? header.XResolution : header.YResolution;
}

// The page count may walk the directory chain; TiffPageCount puts the handle back on its
// directory.
void FillInfo(TIFF* handle, const TPageHeader& header, TImageFileInfo& info) {
    FillPageInfo(header, info);
    info.TotalPages = TiffPageCount(handle);
}

// Reads a stripped 1- or 8-bit page straight into the PIX raster: libtiff's
// rows are bytes in file order, Leptonica's are 32-bit words, so the words
// are swapped once at the end.
TBitmap FinishStrippedSamples(TBitmap bitmap, const TPageHeader& header, int depth);

// Strips larger than this are read row by row; a stop is looked at every so many rows.
constexpr tmsize_t kLargestWholeStrip = tmsize_t{4} * 1024 * 1024;
// At 64, row-by-row reads look at the stop before rows 0, 64, 128 and so on.
constexpr std::uint32_t kRowsBetweenStopChecks = 64;

TBitmap ReadStrippedSamples(TIFF* handle, const TPageHeader& header, int depth) {
    // The raster is made at the loaded depth, 1 or 8 bits.
    TBitmap bitmap(pixCreate(static_cast<int>(header.Width), static_cast<int>(header.Height), depth));
    if (bitmap.IsEmpty()) {
        return {};
    }
    Pix* pix = bitmap.Get();
    // Each file row must fit a Leptonica line of wpl * 4 bytes. Example: width 2550 at 1 bit is
    // 319 bytes against 80 words, 320 bytes.
    const tmsize_t scanline = TIFFScanlineSize(handle);
    const auto rowBytes = static_cast<tmsize_t>(pixGetWpl(pix)) * 4;
    if (scanline <= 0 || scanline > rowBytes) {
        return {};
    }
    std::uint32_t rowsPerStrip = header.Height;
    // The count is clamped to 1..height, so a missing or oversized value counts as one strip for
    // the whole page.
    TIFFGetFieldDefaulted(handle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, header.Height);
    const tmsize_t stripSize = TIFFStripSize(handle);
    if (stripSize <= 0) {
        return {};
    }
    // Rows are written in file byte order; FinishStrippedSamples turns them into words.
    auto* raster = reinterpret_cast<std::uint8_t*>(pixGetData(pix));
    if (stripSize > kLargestWholeStrip) {
        // A page stored in few large strips is read row by row, so that a
        // stop is seen within the strip and no strip-sized buffer is needed.
        for (std::uint32_t row = 0; row < header.Height; ++row) {
            if (row % kRowsBetweenStopChecks == 0 && DecodeStopped()) {
                return {};
            }
            if (TIFFReadScanline(handle, raster + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes),
                                 row, 0) != 1) {
                return {};
            }
        }
        return FinishStrippedSamples(std::move(bitmap), header, depth);
    }
    // One buffer the size of a full strip, reused for every strip.
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(stripSize));
    const std::uint32_t strips = TIFFNumberOfStrips(handle);
    for (std::uint32_t index = 0; index < strips; ++index) {
        const std::uint32_t firstRow = index * rowsPerStrip;
        // A stop only breaks here; the check after the loop discards the partial page.
        if (firstRow >= header.Height || DecodeStopped()) {
            break;
        }
        // The last strip may be shorter. Example: height 1000 with 64 rows per strip: strip 15
        // starts at row 960 and holds 40 rows.
        const std::uint32_t rows = std::min(rowsPerStrip, header.Height - firstRow);
        // Only the rows that belong to the page are asked for.
        const tmsize_t got = TIFFReadEncodedStrip(handle, index, strip.data(), static_cast<tmsize_t>(rows) * scanline);
        if (got < 0) {
            return {};
        }
        // Strip rows are packed at scanline bytes; page lines are spaced wpl * 4 bytes apart.
        for (std::uint32_t row = 0; row < rows; ++row) {
            std::memcpy(raster + static_cast<std::size_t>(firstRow + row) * static_cast<std::size_t>(rowBytes),
                        strip.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(scanline),
                        static_cast<std::size_t>(scanline));
        }
    }
    // A stopped decode yields no bitmap rather than a partly filled one.
    if (DecodeWasStopped()) {
        return {};
    }
    return FinishStrippedSamples(std::move(bitmap), header, depth);
}

// The rows read in file order become Leptonica's words, black as 1 (bitonal)
// or 0 (gray).
TBitmap FinishStrippedSamples(TBitmap bitmap, const TPageHeader& header, int depth) {
    Pix* pix = bitmap.Get();
    // Turns rows stored as bytes in file order into Leptonica's 32-bit words.
    pixEndianByteSwap(pix);
    // Inverts when the file's convention is the opposite of Leptonica's, where 1 is black at 1 bit
    // and 0 is black at 8 bits: that is, 1-bit min-is-black or 8-bit min-is-white.
    const bool blackIsZero = depth == 1 ? header.Photometric == PHOTOMETRIC_MINISBLACK
                                        : header.Photometric == PHOTOMETRIC_MINISWHITE;
    if (blackIsZero) {
        pixInvert(pix, pix);
    }
    // Inversion also flips the bits past the width in each line; they are cleared again.
    pixSetPadBits(pix, 0);
    return bitmap;
}

TBitmap ReadThroughRgba(TIFF* handle, const TPageHeader& header) {
    // One 32-bit ABGR word per pixel; the caller has already accepted the size at 32 bits per
    // pixel.
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(header.Width) * header.Height);
    // Rows come out top first. A stop-on-error of 0 lets libtiff carry on past damaged parts.
    if (TIFFReadRGBAImageOriented(handle, header.Width, header.Height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) {
        return {};
    }
    TBitmap bitmap(pixCreate(static_cast<int>(header.Width), static_cast<int>(header.Height), 32));
    if (bitmap.IsEmpty()) {
        return {};
    }
    pixSetSpp(bitmap.Get(), 3);
    l_uint32* data = pixGetData(bitmap.Get());
    const int wordsPerLine = pixGetWpl(bitmap.Get());
    for (std::uint32_t y = 0; y < header.Height; ++y) {
        l_uint32* line = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(wordsPerLine);
        const std::uint32_t* source = raster.data() + static_cast<std::size_t>(y) * header.Width;
        for (std::uint32_t x = 0; x < header.Width; ++x) {
            const std::uint32_t abgr = source[x];
            const std::uint32_t alpha = TIFFGetA(abgr);
            // Transparent parts show white, as on paper.
            const auto blend = [alpha](std::uint32_t channel) { return (channel * alpha + 255 * (255 - alpha)) / 255; };
            line[x] = (blend(TIFFGetR(abgr)) << 24) | (blend(TIFFGetG(abgr)) << 16) | (blend(TIFFGetB(abgr)) << 8);
        }
    }
    return bitmap;
}

// The file or memory image behind handle, for the general decoder.
TVipsSource SourceOf(TIFF* handle, std::string& fileName) {
    TVipsSource source;
    // Only handles from OpenTiffMemory use MemoryMap, and their client data is the cursor that
    // holds the bytes.
    if (TIFFGetMapFileProc(handle) == &MemoryMap) {
        source.Data = static_cast<TMemoryCursor*>(TIFFClientdata(handle))->Data;
        source.Strict = true;  // held in memory: data of a download
    } else {
        // The name is stored in the caller's string so that the pointer stays valid while the
        // general decoder runs.
        fileName = TIFFFileName(handle);
        source.FileName = &fileName;
    }
    return source;
}

// The JPEG strips of a page decoded by libjpeg at 1/scale of their size,
// straight into pix (scale rows of the page become one). The strips share
// the tables of the page's JPEGTables field.
bool DecodeJpegStripsScaled(TIFF* handle, const TPageHeader& header, int scale, std::uint32_t rowsPerStrip, Pix* pix) {
    std::uint32_t tablesSize = 0;
    void* tables = nullptr;
    // Without JPEGTables each strip must carry its own tables.
    if (TIFFGetField(handle, TIFFTAG_JPEGTABLES, &tablesSize, &tables) != 1) {
        tablesSize = 0;
        tables = nullptr;
    }
    const bool gray = header.SamplesPerPixel == 1;
    const std::uint32_t strips = TIFFNumberOfStrips(handle);
    std::vector<std::uint8_t> raw;
    // A full-width row; the scaled output is never wider.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(header.Width) * (gray ? 1 : 3));
    l_uint32* lines = pixGetData(pix);
    const int wordsPerLine = pixGetWpl(pix);
    const int outputHeight = pixGetHeight(pix);
    const int outputWidth = pixGetWidth(pix);
    jpeg_decompress_struct decoder{};
    TJpegErrors errors;
    decoder.err = UseJpegErrors(errors);
    // Errors from libjpeg land here, and the strip loop ends with false.
    if (setjmp(errors.Return) != 0) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    // The tables stream is read with FALSE: it holds no image, and the tables it loads stay in the
    // decoder for every strip after it.
    if (tables != nullptr && tablesSize > 4) {
        jpeg_mem_src(&decoder, static_cast<const unsigned char*>(tables), tablesSize);
        jpeg_read_header(&decoder, FALSE);
    }
    for (std::uint32_t index = 0; index < strips; ++index) {
        const std::uint64_t size = TIFFGetStrileByteCount(handle, index);
        // A stop, an empty strip or one above the allocation ceiling ends the reduced decode; the
        // caller then stops or falls back.
        if (DecodeStopped() || size == 0 || size > static_cast<std::uint64_t>(kMaxTiffAllocation)) {
            jpeg_destroy_decompress(&decoder);
            return false;
        }
        raw.resize(static_cast<std::size_t>(size));
        // The compressed bytes exactly as stored, handed to libjpeg.
        const tmsize_t got = TIFFReadRawStrip(handle, index, raw.data(), static_cast<tmsize_t>(size));
        if (got <= 0) {
            jpeg_destroy_decompress(&decoder);
            return false;
        }
        jpeg_mem_src(&decoder, raw.data(), static_cast<unsigned long>(got));
        if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) {
            jpeg_destroy_decompress(&decoder);
            return false;
        }
        // The colour space is set explicitly and overrides libjpeg's guess from the stream's
        // markers. YCbCr pages are converted to RGB; RGB pages are taken as they are.
        decoder.jpeg_color_space = gray ? JCS_GRAYSCALE
                                        : (header.Photometric == PHOTOMETRIC_YCBCR ? JCS_YCbCr : JCS_RGB);
        decoder.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
        // libjpeg scales by 1/scale while decoding. The fast integer DCT and plain upsampling
        // trade a little quality for speed.
        decoder.scale_num = 1;
        decoder.scale_denom = static_cast<unsigned int>(scale);
        decoder.dct_method = JDCT_IFAST;
        decoder.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&decoder);
        // Every rowsPerStrip is divisible by scale, so strips start on whole output rows. Example:
        // 64 rows per strip at scale 4 puts strip 3 at output row 48.
        const int firstRow = static_cast<int>(index * rowsPerStrip) / scale;
        while (decoder.output_scanline < decoder.output_height) {
            JSAMPROW rows[1] = {row.data()};
            const int y = firstRow + static_cast<int>(decoder.output_scanline);
            jpeg_read_scanlines(&decoder, rows, 1);
            // Rows past the bitmap are still read, so the strip is consumed, but they are dropped.
            if (y >= outputHeight) {
                continue;
            }
            l_uint32* line = lines + static_cast<std::size_t>(y) * static_cast<std::size_t>(wordsPerLine);
            // Copies no more than the narrower of bitmap and decoder output.
            const int count = std::min(outputWidth, static_cast<int>(decoder.output_width));
            for (int x = 0; x < count; ++x) {
                if (gray) {
                    SET_DATA_BYTE(line, x, row[static_cast<std::size_t>(x)]);
                } else {
                    const JSAMPLE* rgb = row.data() + static_cast<std::size_t>(x) * 3;
                    line[x] = (l_uint32{rgb[0]} << 24) | (l_uint32{rgb[1]} << 16) | (l_uint32{rgb[2]} << 8);
                }
            }
        }
        // The decoder object is reused for the next strip and keeps the tables loaded above.
        jpeg_finish_decompress(&decoder);
    }
    jpeg_destroy_decompress(&decoder);
    return true;
}

void SetResolutionTags(TIFF* handle, const TBitmap& bitmap) {
    // Resolution tags are written only when both values are positive; otherwise the page has none.
    if (bitmap.XResolution() > 0 && bitmap.YResolution() > 0) {
        TIFFSetField(handle, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(handle, TIFFTAG_XRESOLUTION, static_cast<float>(bitmap.XResolution()));
        TIFFSetField(handle, TIFFTAG_YRESOLUTION, static_cast<float>(bitmap.YResolution()));
    }
}

// The piece of a G4 strip that is encoded in memory before it is written.
constexpr tmsize_t kG4OutputBuffer = 64 * 1024;

bool WriteG4(TIFF* handle, const TBitmap& bitmap) {
    Pix* pix = bitmap.Get();
    const auto width = static_cast<std::uint32_t>(bitmap.Width());
    const auto height = static_cast<std::uint32_t>(bitmap.Height());
    TIFFSetField(handle, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(handle, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(handle, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(handle, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(handle, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // Min-is-white stores 1 as black, as Leptonica's 1-bit words do, so no inversion is needed.
    TIFFSetField(handle, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(handle, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(handle, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip, so the compressed page can later be carried into a PDF as it stands.
    TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, height);
    SetResolutionTags(handle, bitmap);
    // The encoder takes the strip a row at a time, each row turned from
    // Leptonica's 32-bit words into the file's byte order in one small
    // buffer, so no copy of the whole page is made; its output goes to the
    // file in pieces of kG4OutputBuffer bytes (libtiff would otherwise hold
    // a buffer of the whole uncompressed strip for it).
    if (TIFFWriteBufferSetup(handle, nullptr, kG4OutputBuffer) != 1) {
        return false;
    }
    const int wordsPerLine = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    // wpl * 4 bytes may exceed a scanline; TIFFWriteScanline takes only the scanline's bytes from
    // the front.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(wordsPerLine) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const l_uint32* line = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(wordsPerLine);
        for (int word = 0; word < wordsPerLine; ++word) {
            std::uint32_t value = line[word];
            // A Leptonica word holds its first pixel in the top bit. On little-endian hosts the
            // swap puts that byte first in memory.
            if constexpr (std::endian::native == std::endian::little) {
                value = __builtin_bswap32(value);
            }
            std::memcpy(row.data() + static_cast<std::size_t>(word) * 4, &value, 4);
        }
        if (TIFFWriteScanline(handle, row.data(), y, 0) < 0) {
            return false;
        }
    }
    // Ends this page's directory, so the next write starts a new page.
    return TIFFWriteDirectory(handle) == 1;
}

bool WriteJpeg(TIFF* handle, const TBitmap& bitmap, int quality) {
    // Any depth other than 8 is written as three samples taken from the top three bytes of each
    // word.
    const bool gray = bitmap.BitsPerPixel() == 8;
    const auto width = static_cast<std::uint32_t>(bitmap.Width());
    const auto height = static_cast<std::uint32_t>(bitmap.Height());
    TIFFSetField(handle, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(handle, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(handle, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(handle, TIFFTAG_SAMPLESPERPIXEL, gray ? 1 : 3);
    TIFFSetField(handle, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(handle, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    // The quality is clamped to 1..100.
    TIFFSetField(handle, TIFFTAG_JPEGQUALITY, std::clamp(quality, 1, 100));
    if (gray) {
        TIFFSetField(handle, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else {
        // With the RGB colour mode libtiff takes RGB samples and converts them to YCbCr itself.
        TIFFSetField(handle, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(handle, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, kJpegRowsPerStrip);
    SetResolutionTags(handle, bitmap);
    const std::size_t samples = gray ? 1 : 3;
    // Room for 64 packed rows, reused for each strip.
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(width) * samples * kJpegRowsPerStrip);
    const l_uint32* data = pixGetData(bitmap.Get());
    const int wordsPerLine = pixGetWpl(bitmap.Get());
    // Example: height 150 gives strip 0 (rows 0-63), strip 1 (64-127) and strip 2 (128-149, 22
    // rows).
    for (std::uint32_t firstRow = 0, index = 0; firstRow < height; firstRow += kJpegRowsPerStrip, ++index) {
        const std::uint32_t rows = std::min(kJpegRowsPerStrip, height - firstRow);
        std::uint8_t* out = strip.data();
        for (std::uint32_t row = firstRow; row < firstRow + rows; ++row) {
            const l_uint32* line = data + static_cast<std::size_t>(row) * static_cast<std::size_t>(wordsPerLine);
            for (std::uint32_t x = 0; x < width; ++x) {
                if (gray) {
                    *out++ = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
                } else {
                    *out++ = static_cast<std::uint8_t>(line[x] >> 24);
                    *out++ = static_cast<std::uint8_t>(line[x] >> 16);
                    *out++ = static_cast<std::uint8_t>(line[x] >> 8);
                }
            }
        }
        // Only the bytes of the rows filled, so the last strip is shorter.
        const auto bytes = static_cast<tmsize_t>(static_cast<std::size_t>(rows) * width * samples);
        if (TIFFWriteEncodedStrip(handle, index, strip.data(), bytes) < 0) {
            return false;
        }
    }
    return TIFFWriteDirectory(handle) == 1;
}

// Compressions whose strips are carried across byte for byte, given the tags TiffCopyPageRaw
// copies with them.
bool RawCopyable(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_JPEG:
        return true;
    default:
        return false;
    }
}

// The field is copied only when the source has it; T must be the type libtiff uses for that tag.
template <typename T>
void CopyField(TIFF* source, TIFF* destination, ttag_t tag) {
    T value{};
    if (TIFFGetField(source, tag, &value) == 1) {
        TIFFSetField(destination, tag, value);
    }
}

}  // namespace

// For memory handles this close also runs MemoryClose, which frees the cursor.
void TTiffCloser::operator()(tiff* handle) const { TIFFClose(handle); }

// Message handlers are installed before any libtiff call, so messages from the open go through
// them too.
TTiffHandle OpenTiffFile(const std::string& fileName, const char* mode) {
    InstallImagingMessageHandlers();
    auto options = MakeOptions();
    // Reading goes through read() rather than a mapping of the whole file:
    // a page is a small part of a large file, and mappings cost more to undo.
    const std::string effectiveMode = std::string(mode) == "r" ? "rm" : mode;
    return TTiffHandle(TIFFOpenExt(fileName.c_str(), effectiveMode.c_str(), options.get()));
}

// The data must stay valid and unchanged while the handle lives.
TTiffHandle OpenTiffMemory(std::span<const std::uint8_t> data) {
    InstallImagingMessageHandlers();
    auto options = MakeOptions();
    auto cursor = std::make_unique<TMemoryCursor>();
    cursor->Data = data;
    TMemoryCursor* clientData = cursor.get();
    // "memory" is the name libtiff gives in its messages; SourceOf recognises memory handles by
    // the map procedure, not by the name.
    TIFF* handle = TIFFClientOpenExt("memory", "r", clientData, &MemoryRead, &MemoryWrite, &MemorySeek, &MemoryClose,
                                     &MemorySize, &MemoryMap, &MemoryUnmap, options.get());
    if (handle != nullptr) {
        // Without a handle the unique_ptr still owns the cursor and frees it here.
        cursor.release();  // now owned by the handle: MemoryClose frees it
    }
    return TTiffHandle(handle);
}

bool TiffSelectPage(tiff* handle, int pageNo) { return handle != nullptr && SelectPage(handle, pageNo); }

int TiffPageCount(tiff* handle) {
    const tdir_t chained = TIFFNumberOfDirectories(handle);
    // No directories, or more than kMaxPageCount, gives -1.
    if (chained == 0 || chained > static_cast<tdir_t>(kMaxPageCount)) {
        return -1;
    }
    if (chained == 1) {
        return 1;
    }
    // A damaged file may chain on into directories that cannot be read; its
    // pages end where libtiff (and so its tools) stops reading. The last
    // directory is tried first: when it reads, the chain is taken as it is.
    const tdir_t current = TIFFCurrentDirectory(handle);
    // The handle goes back to the directory it was on, or to 0 if that was out of range. Example:
    // a chain of 5 on directory 2 reads directory 4 and then returns to 2.
    if (TIFFSetDirectory(handle, chained - 1) == 1) {
        TIFFSetDirectory(handle, current < chained ? current : 0);
        return static_cast<int>(chained);
    }
    // Walks from the start and counts the directories that read. Example: 5 chained with directory
    // 3 damaged gives 3.
    tdir_t readable = 0;
    if (TIFFSetDirectory(handle, 0) == 1) {
        readable = 1;
        while (readable < chained && TIFFReadDirectory(handle) == 1) {
            ++readable;
        }
    }
    TIFFSetDirectory(handle, current < chained ? current : 0);
    // -1 when even the first directory cannot be read.
    return readable > 0 ? static_cast<int>(readable) : -1;
}

int TiffPageInfo(tiff* handle, int pageNo, TImageFileInfo& info) {
    if (handle == nullptr || !SelectPage(handle, pageNo)) {
        return kImagingFailure;
    }
    const TPageHeader header = ReadHeader(handle);
    FillInfo(handle, header, info);
    // A page count below 1, or a zero width or height, fails the call.
    if (info.TotalPages < 1 || header.Width == 0 || header.Height == 0) {
        return kImagingFailure;
    }
    return kImagingSuccess;
}

std::vector<TImageFileInfo> TiffPageInfos(tiff* handle, int maxPages) {
    std::vector<TImageFileInfo> pages;
    // The walk starts from directory 0 whatever the handle was on, and is left on the last
    // directory read.
    if (handle == nullptr || maxPages < 1 || TIFFSetDirectory(handle, 0) != 1) {
        return pages;
    }
    // At most kMaxPageCount pages, however many are asked for.
    const int wanted = std::min(maxPages, kMaxPageCount);
    pages.reserve(static_cast<std::size_t>(wanted));
    // Directory by directory in file order, each read once; the walk ends
    // where libtiff stops reading, as the page count does.
    for (int index = 0; index < wanted; ++index) {
        if (index > 0 && TIFFReadDirectory(handle) != 1) {
            break;
        }
        // FillPageInfo leaves TotalPages at the value a new info starts with.
        FillPageInfo(ReadHeader(handle), pages.emplace_back());
    }
    return pages;
}

int TiffLoadPage(tiff* handle, int pageNo, TBitmap& bitmap, TImageFileInfo* info) {
    if (handle == nullptr || !SelectPage(handle, pageNo)) {
        return kImagingFailure;
    }
    const TPageHeader header = ReadHeader(handle);
    const int depth = header.LoadedBitsPerPixel();
    // Colour is checked at 32 bits because it is held in 32-bit words.
    if (header.Width == 0 || header.Height == 0 || !ImageSizeAcceptable(header.Width, header.Height, depth == 24 ? 32 : depth)) {
        PlatformLog("TiffCodec", "page refused: size " + std::to_string(header.Width) + " x " +
                                     std::to_string(header.Height) + " beyond the limits");
        return kImagingFailure;
    }
    TBitmap decoded;
    // Only contiguous strips take the fast path; tiles and separate planes go to the general
    // decoder.
    const bool stripped = TIFFIsTiled(handle) == 0 && header.PlanarConfig == PLANARCONFIG_CONTIG;
    if (stripped && (header.IsBitonal() || header.IsGray())) {
        // The fast path of scanned pages: the samples straight into the bitmap.
        decoded = ReadStrippedSamples(handle, header, depth);
        if (decoded.IsEmpty()) {
            NoteImagingError("libtiff cannot decode page " + std::to_string(std::max(pageNo, 1)));
            return kImagingFailure;
        }
        decoded.SetResolution(header.XResolution, header.YResolution);
        // The resolution is set before the page is turned upright.
        decoded = OrientUpright(std::move(decoded), header.Orientation);
    } else {
        // Everything else (colour maps, CMYK with its profile, 12, 16 and
        // floating-point samples, planes, tiles) through the general decoder,
        // which also turns the page upright; libtiff's RGBA reader is the
        // fallback for what it refuses.
        std::string fileName;
        // depth == 1 asks the general decoder for a 1-bit result.
        const int result = VipsLoadPage(SourceOf(handle, fileName), kFormatTiff, pageNo, depth == 1, decoded, nullptr);
        // After a stop the RGBA fallback is not tried.
        if ((result != kImagingSuccess || decoded.IsEmpty()) && DecodeStopped()) {
            return kImagingFailure;
        }
        if (result != kImagingSuccess || decoded.IsEmpty()) {
            // The general decoder's error is taken now and noted again only if the fallback fails
            // as well.
            const std::string reason = TakeImagingError();
            // Selected again so that libtiff's RGBA reader starts from this page's directory.
            SelectPage(handle, pageNo);
            decoded = ReadThroughRgba(handle, header);
            if (!decoded.IsEmpty() && depth == 1) {
                // The RGBA result is brought to the header's depth: a threshold of 128 for 1 bit,
                // luminance for 8 bits.
                decoded = TBitmap(pixConvertTo1(decoded.Get(), 128));
            } else if (!decoded.IsEmpty() && depth == 8) {
                decoded = TBitmap(pixConvertRGBToLuminance(decoded.Get()));
            }
            if (decoded.IsEmpty()) {
                NoteImagingError(reason);
                return kImagingFailure;
            }
            decoded.SetResolution(header.XResolution, header.YResolution);
            decoded = OrientUpright(std::move(decoded), header.Orientation);
        } else if (decoded.XResolution() == 0 && header.XResolution > 0) {
            const bool swap = header.SwapsSides();
            decoded.SetResolution(swap ? header.YResolution : header.XResolution,
                                  swap ? header.XResolution : header.YResolution);
        }
    }
    if (decoded.IsEmpty()) {
        return kImagingFailure;
    }
    // Filled only after a successful load; the page count may walk the chain.
    if (info != nullptr) {
        FillInfo(handle, header, *info);
    }
    bitmap = std::move(decoded);
    return kImagingSuccess;
}

int TiffLoadPageReduced(tiff* handle, int pageNo, int boxWidth, int boxHeight, TBitmap& bitmap) {
    if (handle == nullptr || !SelectPage(handle, pageNo)) {
        return kImagingFailure;
    }
    const TPageHeader header = ReadHeader(handle);
    std::uint32_t rowsPerStrip = header.Height;
    TIFFGetFieldDefaulted(handle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // Reduced decoding covers only contiguous, untiled 8-bit JPEG strips that are gray, YCbCr or
    // RGB.
    const bool jpegStrips = header.Compression == COMPRESSION_JPEG && TIFFIsTiled(handle) == 0 &&
                            header.PlanarConfig == PLANARCONFIG_CONTIG && header.BitsPerSample == 8 &&
                            ((header.SamplesPerPixel == 1 && header.IsMinIs()) ||
                             (header.SamplesPerPixel == 3 &&
                              (header.Photometric == PHOTOMETRIC_YCBCR || header.Photometric == PHOTOMETRIC_RGB)));
    const bool swap = header.SwapsSides();
    const std::uint32_t width = swap ? header.Height : header.Width;
    const std::uint32_t height = swap ? header.Width : header.Height;
    int scale = 1;
    // Scale doubles up to 8 while the halved page still covers the box and rowsPerStrip stays
    // divisible by it. Example: a 2480 x 3508 page, box 600 x 800, 64 rows per strip: 2 fits, 4
    // fits (620 x 877), 8 does not (310), so scale is 4.
    while (scale < 8 && width / static_cast<std::uint32_t>(scale * 2) >= static_cast<std::uint32_t>(std::max(boxWidth, 1)) &&
           height / static_cast<std::uint32_t>(scale * 2) >= static_cast<std::uint32_t>(std::max(boxHeight, 1)) &&
           rowsPerStrip % static_cast<std::uint32_t>(scale * 2) == 0) {
        scale *= 2;
    }
    // Min-is-white pages, pages with no reduction and pages beyond the size limits take the full
    // loader instead.
    if (!jpegStrips || scale == 1 || header.Photometric == PHOTOMETRIC_MINISWHITE ||
        !ImageSizeAcceptable(header.Width, header.Height, 32)) {
        return TiffLoadPage(handle, pageNo, bitmap, nullptr);
    }
    // Rounded up, as libjpeg's scaled output is. Example: width 2481 at scale 4 gives 621.
    const auto outputWidth = static_cast<int>((header.Width + static_cast<std::uint32_t>(scale) - 1) / static_cast<std::uint32_t>(scale));
    const auto outputHeight = static_cast<int>((header.Height + static_cast<std::uint32_t>(scale) - 1) / static_cast<std::uint32_t>(scale));
    // Built in stored orientation from the unswapped size; OrientUpright turns it afterwards.
    TBitmap decoded(pixCreate(outputWidth, outputHeight, header.SamplesPerPixel == 1 ? 8 : 32));
    if (decoded.IsEmpty()) {
        return kImagingFailure;
    }
    if (header.SamplesPerPixel == 3) {
        pixSetSpp(decoded.Get(), 3);
    }
    if (!DecodeJpegStripsScaled(handle, header, scale, rowsPerStrip, decoded.Get())) {
        if (DecodeStopped()) {
            return kImagingFailure;
        }
        // Whatever the reduced reader cannot do, the full one may.
        return TiffLoadPage(handle, pageNo, bitmap, nullptr);
    }
    // The resolution shrinks with the scale. Example: 300 dpi at scale 4 gives 75.
    decoded.SetResolution(header.XResolution / scale, header.YResolution / scale);
    bitmap = OrientUpright(std::move(decoded), header.Orientation);
    return bitmap.IsEmpty() ? kImagingFailure : kImagingSuccess;
}

// Appends one page: G4 for 1-bit bitmaps when groupFour is set, otherwise JPEG for 8- or 24-bit
// bitmaps without a colour map.
bool TiffWritePage(tiff* handle, const TBitmap& bitmap, bool groupFour, int jpegQuality) {
    if (handle == nullptr || bitmap.IsEmpty()) {
        return false;
    }
    if (groupFour) {
        return bitmap.BitsPerPixel() == 1 && WriteG4(handle, bitmap);
    }
    const int depth = bitmap.BitsPerPixel();
    if ((depth != 8 && depth != 24) || pixGetColormap(bitmap.Get()) != nullptr) {
        return false;
    }
    return WriteJpeg(handle, bitmap, jpegQuality);
}

bool TiffCopyPageRaw(tiff* source, tiff* destination) {
    // Reads whichever directory the source is on, so the caller selects the page first.
    const TPageHeader header = ReadHeader(source);
    // A turned page is decoded and written upright instead, so that no other
    // program turns it a second time.
    if (!RawCopyable(header.Compression) || TIFFIsTiled(source) != 0 || header.Orientation != ORIENTATION_TOPLEFT) {
        return false;
    }
    // Compression is set first because libtiff accepts codec tags such as the group options, the
    // predictor and the JPEG tables only once the codec is known.
    TIFFSetField(destination, TIFFTAG_COMPRESSION, header.Compression);
    TIFFSetField(destination, TIFFTAG_IMAGEWIDTH, header.Width);
    TIFFSetField(destination, TIFFTAG_IMAGELENGTH, header.Height);
    TIFFSetField(destination, TIFFTAG_BITSPERSAMPLE, header.BitsPerSample);
    TIFFSetField(destination, TIFFTAG_SAMPLESPERPIXEL, header.SamplesPerPixel);
    TIFFSetField(destination, TIFFTAG_PHOTOMETRIC, header.Photometric);
    TIFFSetField(destination, TIFFTAG_PLANARCONFIG, header.PlanarConfig);
    CopyField<std::uint16_t>(source, destination, TIFFTAG_FILLORDER);
    CopyField<std::uint16_t>(source, destination, TIFFTAG_ORIENTATION);
    CopyField<std::uint16_t>(source, destination, TIFFTAG_RESOLUTIONUNIT);
    CopyField<float>(source, destination, TIFFTAG_XRESOLUTION);
    CopyField<float>(source, destination, TIFFTAG_YRESOLUTION);
    // Rows per strip are copied so that the strips copied below match the layout the tags
    // describe.
    CopyField<std::uint32_t>(source, destination, TIFFTAG_ROWSPERSTRIP);
    CopyField<std::uint16_t>(source, destination, TIFFTAG_SAMPLEFORMAT);
    if (header.Compression == COMPRESSION_CCITTFAX3) {
        CopyField<std::uint32_t>(source, destination, TIFFTAG_GROUP3OPTIONS);
    } else if (header.Compression == COMPRESSION_CCITTFAX4) {
        CopyField<std::uint32_t>(source, destination, TIFFTAG_GROUP4OPTIONS);
    } else if (header.Compression == COMPRESSION_LZW || header.Compression == COMPRESSION_ADOBE_DEFLATE ||
               header.Compression == COMPRESSION_DEFLATE) {
        CopyField<std::uint16_t>(source, destination, TIFFTAG_PREDICTOR);
    }
    if (header.Photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t* red = nullptr;
        std::uint16_t* green = nullptr;
        std::uint16_t* blue = nullptr;
        if (TIFFGetField(source, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
            TIFFSetField(destination, TIFFTAG_COLORMAP, red, green, blue);
        }
    }
    if (header.Compression == COMPRESSION_JPEG) {
        // The strips are abbreviated JPEG streams: their tables travel along.
        std::uint32_t tableCount = 0;
        void* tables = nullptr;
        if (TIFFGetField(source, TIFFTAG_JPEGTABLES, &tableCount, &tables) == 1 && tables != nullptr) {
            TIFFSetField(destination, TIFFTAG_JPEGTABLES, tableCount, tables);
        }
        if (header.Photometric == PHOTOMETRIC_YCBCR) {
            // YCbCr subsampling defaults to 2 x 2 when the tag is absent.
            std::uint16_t horizontal = 2;
            std::uint16_t vertical = 2;
            TIFFGetFieldDefaulted(source, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical);
            TIFFSetField(destination, TIFFTAG_YCBCRSUBSAMPLING, horizontal, vertical);
        }
    }
    std::uint16_t extraCount = 0;
    std::uint16_t* extraSamples = nullptr;
    // Extra samples such as alpha are copied so that the sample count stays consistent with the
    // strips.
    if (TIFFGetField(source, TIFFTAG_EXTRASAMPLES, &extraCount, &extraSamples) == 1) {
        TIFFSetField(destination, TIFFTAG_EXTRASAMPLES, extraCount, extraSamples);
    }
    std::vector<std::uint8_t> buffer;
    const std::uint32_t strips = TIFFNumberOfStrips(source);
    for (std::uint32_t index = 0; index < strips; ++index) {
        const std::uint64_t size = TIFFGetStrileByteCount(source, index);
        // An empty strip, or one above the allocation ceiling, ends the copy before the directory
        // is written.
        if (size == 0 || size > static_cast<std::uint64_t>(kMaxTiffAllocation)) {
            return false;
        }
        buffer.resize(static_cast<std::size_t>(size));
        const tmsize_t got = TIFFReadRawStrip(source, index, buffer.data(), static_cast<tmsize_t>(size));
        // Only the bytes actually read are written.
        if (got < 0 || TIFFWriteRawStrip(destination, index, buffer.data(), got) < 0) {
            return false;
        }
    }
    return TIFFWriteDirectory(destination) == 1;
}

// Hands out a page's single G4 strip unchanged, with its size, resolution and polarity, for
// embedding elsewhere.
bool TiffReadRawG4(tiff* handle, int pageNo, TRawG4Page& page) {
    if (handle == nullptr || !SelectPage(handle, pageNo)) {
        return false;
    }
    const TPageHeader header = ReadHeader(handle);
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(handle, TIFFTAG_FILLORDER, &fillOrder);
    // Only an upright, untiled 1-bit page in one MSB-first G4 strip, of nonzero size within the
    // limits, qualifies; any other page returns false.
    if (header.Compression != COMPRESSION_CCITTFAX4 || !header.IsBitonal() || TIFFIsTiled(handle) != 0 ||
        header.Orientation != ORIENTATION_TOPLEFT ||
        TIFFNumberOfStrips(handle) != 1 || fillOrder != FILLORDER_MSB2LSB || header.Width == 0 ||
        header.Height == 0 || !ImageSizeAcceptable(header.Width, header.Height, 1)) {
        return false;
    }
    const std::uint64_t size = TIFFGetStrileByteCount(handle, 0);
    if (size == 0 || size > static_cast<std::uint64_t>(kMaxTiffAllocation)) {
        return false;
    }
    page.Data.resize(static_cast<std::size_t>(size));
    const tmsize_t got = TIFFReadRawStrip(handle, 0, page.Data.data(), static_cast<tmsize_t>(size));
    if (got <= 0) {
        return false;
    }
    page.Data.resize(static_cast<std::size_t>(got));
    page.Width = static_cast<int>(header.Width);
    page.Height = static_cast<int>(header.Height);
    page.XResolution = header.XResolution;
    page.YResolution = header.YResolution;
    // Tells the consumer which bit value means black in the raw strip.
    page.MinIsBlack = header.Photometric == PHOTOMETRIC_MINISBLACK;
    return true;
}

}  // namespace paxid
