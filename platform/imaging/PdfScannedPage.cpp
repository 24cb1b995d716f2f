/*
 * Turns a PDF page that holds one scanned picture into a Leptonica RGB page, following the page's
 * renderer step by step. PdfLoadScannedPage reads the layout, builds the matrix from picture to
 * page pixels, and calls DecodePicture, which decodes JPEG through libjpeg with a stoppable
 * source, decodes fax data by wrapping it as a TIFF for libtiff, leaves one-bit samples packed and
 * takes other samples as inflated. DrawPicture hands these to TScaler through a TRowSource, then
 * copies the result onto a white page with Blit or by mapping each page pixel back into the
 * picture. Long loops look at DecodeStopped; a stop returns kImagingFailure, anything unhandled
 * kPdfPageNotScanned.
 */
#include "platform/imaging/PdfScannedPage.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/JpegErrors.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/PdfScannedLayout.h"
#include "platform/imaging/TiffCodec.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace paxid {

namespace {

// PDF user space is in points, 72 to the inch; with kPdfRasterDpi this gives the pixels per point
// used for the page size and the page transform.
constexpr double kPointsPerInch = 72.0;
// Rows of work between two looks at the stop.
constexpr int kRowsBetweenStopChecks = 16;
// JPEG data is handed to libjpeg in pieces of this size, the stop looked at
// before each: a progressive image is read whole before its first row comes out.
constexpr std::size_t kJpegPieceBytes = 64 * 1024;

using TMatrix = std::array<double, 6>;

// Done goes on to the next step, Stopped becomes kImagingFailure and NotHandled becomes
// kPdfPageNotScanned in PdfLoadScannedPage.
enum class TStep { Done, Stopped, NotHandled };

// Leaves the bytes it allocates as they come: a decoded picture of hundreds
// of megabytes is written over at once, and zeroing it first costs time in
// which no stop is looked at.
template <typename T>
struct TUninitialised : std::allocator<T> {
    // Without rebind the vector would rebind to plain std::allocator and the default-constructing
    // construct below would not be used.
    template <typename U>
    struct rebind {
        using other = TUninitialised<U>;
    };
    // Default-initialises, so resize leaves the new uint8_t bytes unset instead of writing zeros
    // into every one.
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    // Any construction with arguments, such as copying a value in, still goes through the normal
    // constructor.
    template <typename U, typename... TArguments>
    void construct(U* place, TArguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<TArguments>(arguments)...);
    }
};
using TPixelBuffer = std::vector<std::uint8_t, TUninitialised<std::uint8_t>>;

// 8-bit samples of the picture in the colours the page shows them: gray, or
// RGB, rows of Width * Components bytes; decoded here, or inflated by qpdf.
struct TSamples {
    int Width = 0;
    int Height = 0;
    int Components = 1;
    TPixelBuffer Decoded;
    std::vector<std::uint8_t> Inflated;
    // Decoded is filled only on the JPEG path and Inflated only on the plain samples path, so
    // whichever is not empty holds the picture.
    const std::uint8_t* Pixels() const { return Decoded.empty() ? Inflated.data() : Decoded.data(); }
};

// ---------------------------------------------------------------- JPEG

// libjpeg's error manager first, so that the decoder's err pointer leads back here.
struct TJpegReader {
    // ReaderOf casts the decoder's err pointer straight to TJpegReader, which holds only while
    // Errors stays the first member and err points at the reader's start.
    TJpegErrors Errors;
    jpeg_source_mgr Source{};
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    // Offset is how far the data has been handed to libjpeg, advanced a whole piece at a time.
    std::size_t Offset = 0;
    // Set just before the longjmp on a stop, so the setjmp branch in DecodeJpeg can tell Stopped
    // from a decode error.
    bool Stopped = false;
    // Set when libjpeg asked for more data than the stream has; DecodeJpeg then treats the picture
    // as damaged.
    bool CutShort = false;
};

// Goes from libjpeg's decoder back to the reader it belongs to; the callbacks below keep no state
// of their own.
TJpegReader* ReaderOf(j_decompress_ptr decoder) { return reinterpret_cast<TJpegReader*>(decoder->err); }

// The whole stream is already in memory, so there is nothing to open or close.
void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

// Called by libjpeg each time its buffer is empty, so each call hands over the next piece of at
// most kJpegPieceBytes.
boolean JpegFillInput(j_decompress_ptr decoder) {
    TJpegReader* reader = ReaderOf(decoder);
    // A stop leaves libjpeg by jumping to the setjmp in DecodeJpeg, which destroys the decoder
    // there.
    if (DecodeStopped()) {
        reader->Stopped = true;
        std::longjmp(reader->Errors.Return, 1);
    }
    if (reader->Offset >= reader->Size) {
        // The data ends early: an end marker as libjpeg's own memory source gives.
        static const JOCTET end[2] = {0xFF, JPEG_EOI};
        reader->CutShort = true;
        decoder->src->next_input_byte = end;
        decoder->src->bytes_in_buffer = 2;
        return TRUE;
    }
    // Example: 150 KiB of data gives pieces of 64, 64 and 22 KiB.
    const std::size_t piece = std::min(kJpegPieceBytes, reader->Size - reader->Offset);
    decoder->src->next_input_byte = reader->Data + reader->Offset;
    decoder->src->bytes_in_buffer = piece;
    reader->Offset += piece;
    return TRUE;
}

// Negative or zero counts are ignored; larger skips pass over whole pieces by refilling until the
// rest fits in the current buffer.
void JpegSkipInput(j_decompress_ptr decoder, long count) {
    if (count <= 0) {
        return;
    }
    auto remaining = static_cast<std::size_t>(count);
    // Each refill may also longjmp on a stop or give the two end-marker bytes once the data runs
    // out.
    while (remaining > decoder->src->bytes_in_buffer) {
        remaining -= decoder->src->bytes_in_buffer;
        JpegFillInput(decoder);
    }
    decoder->src->next_input_byte += remaining;
    decoder->src->bytes_in_buffer -= remaining;
}

// The colour transform as the renderer's JPEG reader decides it: the Adobe
// marker first, then the stream's parameter, then the file's own hints.
J_COLOR_SPACE JpegStoredSpace(const jpeg_decompress_struct& decoder, int parameter) {
    // Starts from the stream's ColorTransform, -1 meaning the dictionary gave none.
    int transform = parameter;
    // An Adobe marker's transform overrides the stream's parameter.
    if (decoder.saw_Adobe_marker) {
        transform = decoder.Adobe_transform;
    } else if (transform == -1) {
        if (decoder.num_components == 3) {
            transform = 1;
            // Example: three components, no Adobe marker, no parameter, JFIF marker present:
            // transform 1, so the data is taken as YCbCr.
            if (!decoder.saw_JFIF_marker && decoder.comp_info != nullptr && decoder.comp_info[0].component_id == 'R' &&
                decoder.comp_info[1].component_id == 'G' && decoder.comp_info[2].component_id == 'B') {
                transform = 0;
            }
        } else {
            transform = 0;
        }
    }
    // Any component count other than 3 or 4 is decoded as gray; DecodeJpeg has already required it
    // to match the layout.
    if (decoder.num_components == 3) {
        return transform != 0 ? JCS_YCbCr : JCS_RGB;
    }
    if (decoder.num_components == 4) {
        return transform != 0 ? JCS_YCCK : JCS_CMYK;
    }
    return JCS_GRAYSCALE;
}

// Decodes the JPEG stream as stored (CMYK stays CMYK). No C++ object is
// created between the setjmp and the calls that may jump back to it.
TStep DecodeJpeg(const TPdfScannedLayout& layout, TPixelBuffer& pixels, int& components) {
    // The reader and decoder live in this frame, so the setjmp below stays valid for every libjpeg
    // call up to the return.
    TJpegReader reader;
    reader.Data = layout.Data.data();
    reader.Size = layout.Data.size();
    jpeg_decompress_struct decoder{};
    decoder.err = UseJpegErrors(reader.Errors);
    reader.Source.init_source = &JpegInitSource;
    reader.Source.fill_input_buffer = &JpegFillInput;
    reader.Source.skip_input_data = &JpegSkipInput;
    reader.Source.resync_to_restart = &jpeg_resync_to_restart;
    reader.Source.term_source = &JpegTermSource;
    // Every libjpeg error and every stop seen in JpegFillInput comes back here with a non-zero
    // value.
    if (setjmp(reader.Errors.Return) != 0) {
        jpeg_destroy_decompress(&decoder);
        return reader.Stopped ? TStep::Stopped : TStep::NotHandled;
    }
    jpeg_create_decompress(&decoder);
    decoder.src = &reader.Source;
    jpeg_read_header(&decoder, TRUE);
    // The JPEG header must agree with the image dictionary in size and component count and be
    // 8-bit; otherwise the buffer sizes used below would not fit.
    if (static_cast<int>(decoder.image_width) != layout.Width ||
        static_cast<int>(decoder.image_height) != layout.Height || decoder.num_components != layout.Components ||
        decoder.data_precision != 8) {
        jpeg_destroy_decompress(&decoder);
        return TStep::NotHandled;
    }
    // Set after jpeg_read_header so it overrides libjpeg's own guess of the stored space.
    decoder.jpeg_color_space = JpegStoredSpace(decoder, layout.ColorTransform);
    // CMYK is kept as CMYK here and turned into RGB by ToShownColours, after any decode array
    // inversion.
    decoder.out_color_space = decoder.num_components == 1   ? JCS_GRAYSCALE
                              : decoder.num_components == 3 ? JCS_RGB
                                                             : JCS_CMYK;
    components = decoder.num_components;
    // Example: 2480 x 3508 RGB gives a stride of 7440 bytes and a buffer of 26,099,520 bytes.
    const std::size_t stride = static_cast<std::size_t>(layout.Width) * static_cast<std::size_t>(components);
    bool allocated = true;
    // A failed allocation of a very large picture gives NotHandled instead of an exception leaving
    // the decoder.
    try {
        pixels.resize(stride * static_cast<std::size_t>(layout.Height));
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    if (!allocated) {
        jpeg_destroy_decompress(&decoder);
        return TStep::NotHandled;
    }
    // A progressive image can spend its whole input pass here, where only JpegFillInput looks at
    // the stop.
    jpeg_start_decompress(&decoder);
    while (decoder.output_scanline < decoder.output_height) {
        // Looks at the stop every 16th row, including row 0.
        if (decoder.output_scanline % kRowsBetweenStopChecks == 0 && DecodeStopped()) {
            jpeg_destroy_decompress(&decoder);
            return TStep::Stopped;
        }
        JSAMPROW row = pixels.data() + static_cast<std::size_t>(decoder.output_scanline) * stride;
        if (jpeg_read_scanlines(&decoder, &row, 1) != 1) {
            break;
        }
    }
    // Only a picture with every row read, no libjpeg warnings and no invented end marker counts as
    // decoded.
    const bool whole = decoder.output_scanline == decoder.output_height && reader.Errors.Manager.num_warnings == 0 && !reader.CutShort;
    jpeg_destroy_decompress(&decoder);
    // A damaged stream is shown by the renderer in its own way.
    return whole ? TStep::Done : TStep::NotHandled;
}

// The renderer's conversion of device CMYK to RGB: the corners of the CMYK
// cube blended by their weights.
void CmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb) {
    // Each channel is scaled to 0..1; the sixteen products below are the weights of the corners of
    // the CMYK cube, which sum to 1.
    const double c = cmyk[0] / 255.0;
    const double m = cmyk[1] / 255.0;
    const double y = cmyk[2] / 255.0;
    const double k = cmyk[3] / 255.0;
    const double c1 = 1 - c;
    const double m1 = 1 - m;
    const double y1 = 1 - y;
    const double k1 = 1 - k;
    // White corner: no ink at all adds fully to red, green and blue; the all-ink corner adds
    // nothing.
    double x = c1 * m1 * y1 * k1;
    double r = x;
    double g = x;
    double b = x;
    x = c1 * m1 * y1 * k;
    r += 0.1373 * x;
    g += 0.1216 * x;
    b += 0.1255 * x;
    x = c1 * m1 * y * k1;
    r += x;
    g += 0.9490 * x;
    x = c1 * m1 * y * k;
    r += 0.1098 * x;
    g += 0.1020 * x;
    x = c1 * m * y1 * k1;
    r += 0.9255 * x;
    b += 0.5490 * x;
    x = c1 * m * y1 * k;
    r += 0.1412 * x;
    x = c1 * m * y * k1;
    r += 0.9294 * x;
    g += 0.1098 * x;
    b += 0.1412 * x;
    x = c1 * m * y * k;
    r += 0.1333 * x;
    x = c * m1 * y1 * k1;
    g += 0.6784 * x;
    b += 0.9373 * x;
    x = c * m1 * y1 * k;
    g += 0.0588 * x;
    b += 0.1412 * x;
    x = c * m1 * y * k1;
    g += 0.6510 * x;
    b += 0.3137 * x;
    x = c * m1 * y * k;
    g += 0.0745 * x;
    x = c * m * y1 * k1;
    r += 0.1804 * x;
    g += 0.1922 * x;
    b += 0.5725 * x;
    x = c * m * y1 * k;
    b += 0.0078 * x;
    x = c * m * y * k1;
    r += 0.2118 * x;
    g += 0.2119 * x;
    b += 0.2235 * x;
    // Clamps to 0..1 and truncates, so 0.999 becomes 254, not 255.
    const auto toByte = [](double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 1.0) * 255.0); };
    rgb[0] = toByte(r);
    rgb[1] = toByte(g);
    rgb[2] = toByte(b);
}

// Applies the decode array and turns CMYK into RGB, in place, row by row.
// Returns the components left, or 0 when stopped.
int ToShownColours(const TPdfScannedLayout& layout, std::uint8_t* pixels, int components) {
    // count is in pixels; the inversion below runs over count times components bytes.
    const auto count = static_cast<std::size_t>(layout.Width) * static_cast<std::size_t>(layout.Height);
    // The decode array [1 0] maps each 8-bit value v to 255 - v, done before the CMYK conversion
    // so the conversion sees the shown ink.
    if (layout.Inverted) {
        const std::size_t size = count * static_cast<std::size_t>(components);
        for (std::size_t at = 0; at < size; ++at) {
            // Stop is looked at every 4 MiB of bytes.
            if (at % (std::size_t{1} << 22) == 0 && DecodeStopped()) {
                return 0;
            }
            pixels[at] = static_cast<std::uint8_t>(255 - pixels[at]);
        }
    }
    // Stop is looked at every 1,048,576 pixels.
    if (components == 4) {
        for (std::size_t pixel = 0; pixel < count; ++pixel) {
            if (pixel % (std::size_t{1} << 20) == 0 && DecodeStopped()) {
                return 0;
            }
            // Three bytes out for every four in: written behind the reading.
            std::uint8_t rgb[3];
            CmykToRgb(pixels + pixel * 4, rgb);
            std::memcpy(pixels + pixel * 3, rgb, 3);
        }
        // From here the buffer holds Width * Height * 3 valid bytes; its tail past that is left as
        // it was.
        components = 3;
    }
    return components;
}

// ---------------------------------------------------------------- rows

// Hands out the picture's rows in order, 8 bits per component in the
// colours shown.
class TRowSource {
public:
    // Each NextRow call fills row with the next row, so a scaler that reads rows in order needs no
    // index of its own.
    virtual ~TRowSource() = default;
    virtual void NextRow(std::uint8_t* row) = 0;
};

class TSampleRows : public TRowSource {
public:
    // Keeps a reference: the samples must outlive this object.
    explicit TSampleRows(const TSamples& samples) : FSamples(samples) {}
    void NextRow(std::uint8_t* row) override {
        const std::size_t stride = static_cast<std::size_t>(FSamples.Width) * static_cast<std::size_t>(FSamples.Components);
        // A call after the last row copies the last row again.
        const int y = std::min(FRow++, FSamples.Height - 1);
        std::memcpy(row, FSamples.Pixels() + static_cast<std::size_t>(y) * stride, stride);
    }

private:
    const TSamples& FSamples;
    // The next row to hand out, starting at the top.
    int FRow = 0;
};

// One-bit rows: packed PDF samples (first pixel in the high bit, rows padded
// to a byte) or a Leptonica bitonal page, each bit shown white or black.
class TBitRows : public TRowSource {
public:
    // Rows of packed bytes; a bit equal to whiteBit shows white.
    TBitRows(const std::vector<std::uint8_t>& packed, int width, int height, int whiteBit)
        : FPacked(&packed), FWidth(width), FHeight(height), FWhiteBit(whiteBit) {}
    // A Leptonica page; a bit equal to whiteBit shows white.
    TBitRows(Pix* pix, int whiteBit)
        : FPix(pix), FWidth(pixGetWidth(pix)), FHeight(pixGetHeight(pix)), FWhiteBit(whiteBit) {}

    // Writes one byte per pixel, 255 for white and 0 for black, so one-bit pictures scale as 8-bit
    // gray.
    void NextRow(std::uint8_t* row) override {
        const int y = std::min(FRow++, FHeight - 1);
        if (FPix != nullptr) {
            // Leptonica rows are pixGetWpl 32-bit words apart.
            const l_uint32* line = pixGetData(FPix) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(FPix);
            for (int x = 0; x < FWidth; ++x) {
                row[x] = static_cast<int>(GET_DATA_BIT(line, x)) == FWhiteBit ? 255 : 0;
            }
            return;
        }
        // PDF rows are padded to whole bytes: a width of 10 takes 2 bytes per row.
        const std::size_t stride = (static_cast<std::size_t>(FWidth) + 7) / 8;
        const std::uint8_t* line = FPacked->data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < FWidth; ++x) {
            // Example: x = 9 reads byte 1, bit 6 counting from the low bit, the second pixel of
            // that byte.
            const int bit = (line[x >> 3] >> (7 - (x & 7))) & 1;
            row[x] = bit == FWhiteBit ? 255 : 0;
        }
    }

private:
    // Exactly one of FPacked and FPix is set, by the constructor used; NextRow reads whichever one
    // is.
    const std::vector<std::uint8_t>* FPacked = nullptr;
    Pix* FPix = nullptr;
    int FWidth;
    int FHeight;
    int FWhiteBit;
    int FRow = 0;
};

// ---------------------------------------------------------------- fax

void PutShort(std::vector<std::uint8_t>& out, std::uint16_t value) {
    // TIFF data here is little-endian, matching the II header written in FaxAsTiff.
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Writes the four bytes lowest first.
void PutLong(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

// The fax stream wrapped as a one-strip TIFF, min-is-white, for libtiff's
// decoders; empty for the variants this layer does not hand to libtiff.
std::vector<std::uint8_t> FaxAsTiff(const TPdfScannedLayout& layout) {
    // compression and options stay 0 only on the paths that return early.
    std::uint16_t compression = 0;
    std::uint32_t options = 0;
    // K < 0 is pure two-dimensional coding, handed over only without byte alignment or end-of-line
    // codes.
    if (layout.K < 0) {
        if (layout.EncodedByteAlign || layout.EndOfLine) {
            return {};
        }
        compression = 4;
    } else if (layout.EndOfLine) {
        compression = 3;
        // The option bits record whether rows may be two-dimensionally coded (K > 0) and whether
        // rows are byte-aligned.
        options = (layout.K > 0 ? 1U : 0U) | (layout.EncodedByteAlign ? 4U : 0U);
    } else if (layout.K == 0 && layout.EncodedByteAlign) {
        compression = 2;  // modified Huffman, each row on a byte, no line ends
    } else {
        return {};
    }
    // One directory entry with a count of 1; a short value is stored in the first two bytes of the
    // value field.
    struct TEntry {
        std::uint16_t Tag;
        std::uint16_t Type;  // 3 short, 4 long
        std::uint32_t Value;
    };
    // Entries stay in ascending tag order, which TIFF requires; entries[5] must stay the
    // strip-offset entry because it is patched below.
    std::vector<TEntry> entries{
        {256, 4, static_cast<std::uint32_t>(layout.Width)},
        {257, 4, static_cast<std::uint32_t>(layout.Height)},
        {258, 3, 1},
        {259, 3, compression},
        {262, 3, 0},
        {273, 4, 0},  // the data's offset, set below
        {277, 3, 1},
        {278, 4, static_cast<std::uint32_t>(layout.Height)},
        {279, 4, static_cast<std::uint32_t>(layout.Data.size())},
    };
    if (compression == 3) {
        entries.push_back({292, 4, options});
    } else if (compression == 4) {
        entries.push_back({293, 4, 0});
    }
    // The header is 8 bytes, then a 2-byte entry count, 12 bytes per entry and a 4-byte
    // next-directory offset; with 10 entries the data starts at byte 134.
    const auto dataOffset = static_cast<std::uint32_t>(8 + 2 + entries.size() * 12 + 4);
    // Patched once the entry count is final, since the optional entry above moves the data.
    entries[5].Value = dataOffset;
    // Little-endian TIFF header: byte order, then the 42 marker, then the first directory's
    // offset, 8.
    std::vector<std::uint8_t> tiff{'I', 'I', 42, 0};
    tiff.reserve(dataOffset + layout.Data.size());
    PutLong(tiff, 8);
    PutShort(tiff, static_cast<std::uint16_t>(entries.size()));
    for (const TEntry& entry : entries) {
        PutShort(tiff, entry.Tag);
        PutShort(tiff, entry.Type);
        // The count field: each entry holds one value.
        PutLong(tiff, 1);
        // Shorts take the first two bytes of the value field, the other two left 0.
        if (entry.Type == 3) {
            PutShort(tiff, static_cast<std::uint16_t>(entry.Value));
            PutShort(tiff, 0);
        } else {
            PutLong(tiff, entry.Value);
        }
    }
    // A next-directory offset of 0: the file has one page.
    PutLong(tiff, 0);
    tiff.insert(tiff.end(), layout.Data.begin(), layout.Data.end());
    return tiff;
}

// The fax page through libtiff, as a Leptonica bitonal page (1 = black).
TStep DecodeFax(const TPdfScannedLayout& layout, TBitmap& page) {
    // An empty result means a fax variant that FaxAsTiff does not wrap, which is left to the
    // renderer.
    const std::vector<std::uint8_t> tiff = FaxAsTiff(layout);
    if (tiff.empty()) {
        return TStep::NotHandled;
    }
    // A null handle skips the load and counts as a failure.
    TTiffHandle handle = OpenTiffMemory(tiff);
    const int result = handle ? TiffLoadPage(handle.get(), 1, page, nullptr) : kImagingFailure;
    // Checked before the result, so a stop inside libtiff is reported as Stopped even when the
    // load also failed.
    if (DecodeWasStopped()) {
        return TStep::Stopped;
    }
    // The decoded page must be one bit deep and match the dictionary's size, or its rows would not
    // line up with what the page expects.
    if (result != kImagingSuccess || page.IsEmpty() || page.BitsPerPixel() != 1 || page.Width() != layout.Width ||
        page.Height() != layout.Height) {
        TakeImagingError();
        return TStep::NotHandled;
    }
    return TStep::Done;
}

// ---------------------------------------------------------------- scaling

// The renderer's image scaling, from source rows to scaledWidth x
// scaledHeight: boxes of whole pixels averaged when shrinking (their sizes
// spread by Bresenham steps), pixels repeated when growing, and bilinear
// growth below four times unless the picture is a stencil.
class TScaler {
public:
    // width and height are the source picture's; scaledWidth and scaledHeight the size it covers
    // on the page. The source must hand out rows in order and be read only once.
    TScaler(TRowSource& source, int width, int height, int components, int scaledWidth, int scaledHeight)
        : FSource(source), FWidth(width), FHeight(height), FComponents(components), FScaledWidth(scaledWidth),
          FScaledHeight(scaledHeight) {}

    // False when stopped.
    bool Scale(bool interpolate, bool stencil, std::vector<std::uint8_t>& out) {
        // Filled with 255 first, so any output pixel a loop below does not reach stays white.
        out.assign(static_cast<std::size_t>(FScaledWidth) * static_cast<std::size_t>(FScaledHeight) *
                       static_cast<std::size_t>(FComponents),
                   255);
        // Each axis shrinks or grows on its own; equal sizes count as growing.
        if (FScaledHeight < FHeight) {
            return FScaledWidth < FWidth ? DownDown(out) : DownUp(out);
        }
        if (FScaledWidth < FWidth) {
            return UpDown(out);
        }
        // Integer ratios: 100 to 350 gives 3 and is interpolated, 100 to 400 gives 4 and is
        // repeated unless Interpolate is set; a stencil is never interpolated.
        const bool bilinear = !stencil && (interpolate || (FScaledWidth / FWidth < 4 && FScaledHeight / FHeight < 4));
        return bilinear ? Bilinear(out) : UpUp(out);
    }

private:
    // Byte offset of output pixel (x, y).
    std::size_t At(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(FScaledWidth) + static_cast<std::size_t>(x)) *
               static_cast<std::size_t>(FComponents);
    }
    // Looks at the stop on every 16th row, counted by the caller's loop.
    static bool Stopped(int row) { return row % kRowsBetweenStopChecks == 0 && DecodeStopped(); }

    // Shrinks both axes: sums yStep source rows, then averages xStep columns of those sums.
    bool DownDown(std::vector<std::uint8_t>& out) {
        // Bresenham steps: 10 rows into 4 gives yp 2 and yq 2, and yt runs 2, 0, 2, 0, so the
        // boxes are 2, 3, 2 and 3 rows, covering all 10.
        const int yp = FHeight / FScaledHeight;
        const int yq = FHeight % FScaledHeight;
        const int xp = FWidth / FScaledWidth;
        const int xq = FWidth % FScaledWidth;
        const std::size_t rowLength = static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FComponents);
        std::vector<std::uint8_t> line(rowLength);
        std::vector<std::uint32_t> sums(rowLength);
        int yt = 0;
        for (int y = 0; y < FScaledHeight; ++y) {
            if (Stopped(y)) {
                return false;
            }
            // A box takes yp rows, or yp + 1 each time the running remainder wraps.
            int yStep = yp;
            if ((yt += yq) >= FScaledHeight) {
                yt -= FScaledHeight;
                yStep = yp + 1;
            }
            std::fill(sums.begin(), sums.end(), 0U);
            for (int i = 0; i < yStep; ++i) {
                FSource.NextRow(line.data());
                for (std::size_t j = 0; j < rowLength; ++j) {
                    sums[j] += line[j];
                }
            }
            int xt = 0;
            // A fixed-point reciprocal of the box's pixel count, scaled by 2^23, so each average
            // is a multiply and a shift.
            const std::uint32_t d0 = (1U << 23) / static_cast<std::uint32_t>(yStep * xp);
            const std::uint32_t d1 = (1U << 23) / static_cast<std::uint32_t>(yStep * (xp + 1));
            std::size_t xx = 0;
            for (int x = 0; x < FScaledWidth; ++x) {
                int xStep = xp;
                std::uint32_t d = d0;
                if ((xt += xq) >= FScaledWidth) {
                    xt -= FScaledWidth;
                    xStep = xp + 1;
                    d = d1;
                }
                for (int c = 0; c < FComponents; ++c) {
                    std::uint32_t pixel = 0;
                    for (int i = 0; i < xStep; ++i) {
                        pixel += sums[(xx + static_cast<std::size_t>(i)) * static_cast<std::size_t>(FComponents) +
                                      static_cast<std::size_t>(c)];
                    }
                    // Example: a 2 x 3 box of 200s sums to 1200; d = 8388608 / 6 = 1398101, and
                    // (1200 * 1398101) >> 23 gives 199, since the reciprocal is rounded down.
                    out[At(x, y) + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
                        (static_cast<std::uint64_t>(pixel) * d) >> 23);
                }
                xx += static_cast<std::size_t>(xStep);
            }
        }
        return true;
    }

    // Shrinks rows and grows columns: each source column is averaged down its box of rows, then
    // repeated xStep times across.
    bool DownUp(std::vector<std::uint8_t>& out) {
        const int yp = FHeight / FScaledHeight;
        const int yq = FHeight % FScaledHeight;
        const int xp = FScaledWidth / FWidth;
        const int xq = FScaledWidth % FWidth;
        const std::size_t rowLength = static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FComponents);
        std::vector<std::uint8_t> line(rowLength);
        std::vector<std::uint32_t> sums(rowLength);
        int yt = 0;
        for (int y = 0; y < FScaledHeight; ++y) {
            if (Stopped(y)) {
                return false;
            }
            int yStep = yp;
            if ((yt += yq) >= FScaledHeight) {
                yt -= FScaledHeight;
                yStep = yp + 1;
            }
            std::fill(sums.begin(), sums.end(), 0U);
            for (int i = 0; i < yStep; ++i) {
                FSource.NextRow(line.data());
                for (std::size_t j = 0; j < rowLength; ++j) {
                    sums[j] += line[j];
                }
            }
            // Only rows are averaged here, so the divisor is the row count alone.
            const std::uint32_t d = (1U << 23) / static_cast<std::uint32_t>(yStep);
            int xt = 0;
            int xx = 0;
            for (int x = 0; x < FWidth; ++x) {
                int xStep = xp;
                if ((xt += xq) >= FWidth) {
                    xt -= FWidth;
                    xStep = xp + 1;
                }
                for (int c = 0; c < FComponents; ++c) {
                    const auto value = static_cast<std::uint8_t>(
                        (static_cast<std::uint64_t>(sums[static_cast<std::size_t>(x * FComponents + c)]) * d) >> 23);
                    // The bound guards against the last column running past the scaled width.
                    for (int i = 0; i < xStep && xx + i < FScaledWidth; ++i) {
                        out[At(xx + i, y) + static_cast<std::size_t>(c)] = value;
                    }
                }
                xx += xStep;
            }
        }
        return true;
    }

    // Grows rows and shrinks columns: each source row is averaged across boxes of columns, then
    // written into yStep output rows.
    bool UpDown(std::vector<std::uint8_t>& out) {
        const int yp = FScaledHeight / FHeight;
        const int yq = FScaledHeight % FHeight;
        const int xp = FWidth / FScaledWidth;
        const int xq = FWidth % FScaledWidth;
        std::vector<std::uint8_t> line(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FComponents));
        int yt = 0;
        int row = 0;
        for (int y = 0; y < FHeight; ++y) {
            if (Stopped(y)) {
                return false;
            }
            int yStep = yp;
            if ((yt += yq) >= FHeight) {
                yt -= FHeight;
                yStep = yp + 1;
            }
            FSource.NextRow(line.data());
            // Fixed-point reciprocals for the two box widths, as in DownDown.
            const std::uint32_t d0 = (1U << 23) / static_cast<std::uint32_t>(xp);
            const std::uint32_t d1 = (1U << 23) / static_cast<std::uint32_t>(xp + 1);
            int xt = 0;
            std::size_t xx = 0;
            for (int x = 0; x < FScaledWidth; ++x) {
                int xStep = xp;
                std::uint32_t d = d0;
                if ((xt += xq) >= FScaledWidth) {
                    xt -= FScaledWidth;
                    xStep = xp + 1;
                    d = d1;
                }
                for (int c = 0; c < FComponents; ++c) {
                    std::uint32_t pixel = 0;
                    for (int i = 0; i < xStep; ++i) {
                        pixel += line[(xx + static_cast<std::size_t>(i)) * static_cast<std::size_t>(FComponents) +
                                      static_cast<std::size_t>(c)];
                    }
                    const auto value = static_cast<std::uint8_t>((static_cast<std::uint64_t>(pixel) * d) >> 23);
                    // Each averaged value is repeated down yStep rows, cut at the bottom edge.
                    for (int i = 0; i < yStep && row + i < FScaledHeight; ++i) {
                        out[At(x, row + i) + static_cast<std::size_t>(c)] = value;
                    }
                }
                xx += static_cast<std::size_t>(xStep);
            }
            row += yStep;
        }
        return true;
    }

    // Grows both axes by repeating each source pixel over an xStep by yStep block.
    bool UpUp(std::vector<std::uint8_t>& out) {
        // Example: 3 columns to 8 gives xp 2 and xq 2, and xt runs 2, 1, 0, so the blocks are 2, 3
        // and 3 wide.
        const int yp = FScaledHeight / FHeight;
        const int yq = FScaledHeight % FHeight;
        const int xp = FScaledWidth / FWidth;
        const int xq = FScaledWidth % FWidth;
        std::vector<std::uint8_t> line(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FComponents));
        int yt = 0;
        int row = 0;
        for (int y = 0; y < FHeight; ++y) {
            if (Stopped(y)) {
                return false;
            }
            int yStep = yp;
            if ((yt += yq) >= FHeight) {
                yt -= FHeight;
                yStep = yp + 1;
            }
            FSource.NextRow(line.data());
            int xt = 0;
            int xx = 0;
            for (int x = 0; x < FWidth; ++x) {
                int xStep = xp;
                if ((xt += xq) >= FWidth) {
                    xt -= FWidth;
                    xStep = xp + 1;
                }
                // Copies whole pixels, all components at once.
                for (int i = 0; i < yStep && row + i < FScaledHeight; ++i) {
                    for (int j = 0; j < xStep && xx + j < FScaledWidth; ++j) {
                        std::memcpy(&out[At(xx + j, row + i)], &line[static_cast<std::size_t>(x * FComponents)],
                                    static_cast<std::size_t>(FComponents));
                    }
                }
                xx += xStep;
            }
            row += yStep;
        }
        return true;
    }

    // One row stretched across scaledWidth by linear interpolation, the last
    // source pixel repeated past the end.
    void Stretch(std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& stretched) const {
        // source must hold one pixel more than FWidth; the last pixel is copied there so p + 1
        // below always reads inside the buffer.
        const auto components = static_cast<std::size_t>(FComponents);
        for (std::size_t c = 0; c < components; ++c) {
            source[static_cast<std::size_t>(FWidth) * components + c] =
                source[static_cast<std::size_t>(FWidth - 1) * components + c];
        }
        // Example: 2 pixels across 5 gives a step of 0.4 and positions 0, 0.4, 0.8, 1.2, 1.6; the
        // last reads pixels 1 and 2, the copy.
        const double step = static_cast<double>(FWidth) / FScaledWidth;
        double position = 0.0;
        for (int x = 0; x < FScaledWidth; ++x) {
            double whole = 0.0;
            const double fraction = std::modf(position, &whole);
            // The blend is truncated when stored, as in the rows below.
            const auto p = static_cast<std::size_t>(whole);
            for (std::size_t c = 0; c < components; ++c) {
                stretched[static_cast<std::size_t>(x) * components + c] = static_cast<std::uint8_t>(
                    source[p * components + c] * (1.0 - fraction) + source[(p + 1) * components + c] * fraction);
            }
            position += step;
        }
    }

    // Blends two stretched rows, upper and lower, by the fraction of the source position between
    // them; only used when growing both axes, so the position advances by at most one row per
    // output row.
    bool Bilinear(std::vector<std::uint8_t>& out) {
        const auto components = static_cast<std::size_t>(FComponents);
        // One spare pixel for Stretch's copy of the last pixel.
        std::vector<std::uint8_t> source((static_cast<std::size_t>(FWidth) + 1) * components);
        std::vector<std::uint8_t> upper(static_cast<std::size_t>(FScaledWidth) * components);
        std::vector<std::uint8_t> lower(upper.size());
        const double step = static_cast<double>(FHeight) / FScaledHeight;
        double position = 0.0;
        // The index of the source row held in upper; -1 before the first output row.
        int current = -1;
        FSource.NextRow(source.data());
        Stretch(source, lower);
        for (int y = 0; y < FScaledHeight; ++y) {
            if (Stopped(y)) {
                return false;
            }
            double whole = 0.0;
            const double fraction = std::modf(position, &whole);
            // On crossing into a new source row, the old lower becomes upper and the next source
            // row is stretched into lower.
            if (static_cast<int>(whole) > current) {
                ++current;
                upper = lower;
                // Past the last source row, lower is not refreshed, so upper and lower match and
                // the bottom rows repeat the last row.
                if (current < FHeight - 1) {
                    FSource.NextRow(source.data());
                    Stretch(source, lower);
                }
            }
            // The whole output row is written at once, starting at its first pixel.
            for (std::size_t i = 0; i < upper.size(); ++i) {
                out[At(0, y) + i] = static_cast<std::uint8_t>(upper[i] * (1.0 - fraction) + lower[i] * fraction);
            }
            position += step;
        }
        return true;
    }

    TRowSource& FSource;
    int FWidth;
    int FHeight;
    int FComponents;
    int FScaledWidth;
    int FScaledHeight;
};

// ---------------------------------------------------------------- placing

// The page's transform from PDF points to the pixels of the picture, rows
// downward, for the page's crop box and turn, as the renderer sets it up.
TMatrix PageTransform(const std::array<double, 4>& box, int rotate) {
    // Pixels per point on each axis.
    const double kx = kPdfRasterDpi / kPointsPerInch;
    const double ky = kPdfRasterDpi / kPointsPerInch;
    switch (rotate) {
    case 90:
        return {0, ky, kx, 0, -kx * box[1], -ky * box[0]};
    case 180:
        return {-kx, 0, 0, ky, kx * box[2], -ky * box[1]};
    case 270:
        return {0, -ky, -kx, 0, kx * box[3], ky * box[2]};
    default:
        // No turn: the crop box's top-left corner (x1, y2) goes to pixel (0, 0), with y growing
        // downward.
        return {kx, 0, 0, -ky, -kx * box[0], ky * box[3]};
    }
}

// m applied before the transform in force, in the renderer's order of operations.
void Concatenate(TMatrix& transform, const TMatrix& m) {
    // Replaces transform with m times transform, the order the cm operator uses, so the outermost
    // cm must be applied first.
    const double a1 = transform[0];
    const double b1 = transform[1];
    const double c1 = transform[2];
    const double d1 = transform[3];
    transform[0] = m[0] * a1 + m[1] * c1;
    transform[1] = m[0] * b1 + m[1] * d1;
    transform[2] = m[2] * a1 + m[3] * c1;
    transform[3] = m[2] * b1 + m[3] * d1;
    // The translation goes through the old linear part, then the old translation is added.
    transform[4] = m[4] * a1 + m[5] * c1 + transform[4];
    transform[5] = m[4] * b1 + m[5] * d1 + transform[5];
}

// Rounds toward negative infinity, so -0.5 gives -1 where a cast would give 0.
int Floor(double value) { return static_cast<int>(std::floor(value)); }
// The last pixel an edge at value still touches, plus one.
int Upper(double value) { return Floor(value) + 1; }

// Writes one pixel in the layout used by the page fill: red, green and blue in the three high
// bytes, the low byte 0; gray is copied into all three.
void PutPixel(Pix* page, int x, int y, const std::uint8_t* value, int components) {
    l_uint32* line = pixGetData(page) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(page);
    const l_uint32 red = value[0];
    const l_uint32 green = components == 3 ? value[1] : value[0];
    const l_uint32 blue = components == 3 ? value[2] : value[0];
    line[x] = (red << 24) | (green << 16) | (blue << 8);
}

// The scaled picture copied onto the page at (left, top), turned upside
// down when asked, whatever lies outside the page left out.
bool Blit(Pix* page, const std::vector<std::uint8_t>& scaled, int width, int height, int components, int left,
          int top, bool flip) {
    // Rows above or left of the page are skipped by starting at -top or -left; rows and columns
    // past the far edge end the loops.
    const int pageWidth = static_cast<int>(pixGetWidth(page));
    const int pageHeight = static_cast<int>(pixGetHeight(page));
    for (int y = std::max(0, -top); y < height && top + y < pageHeight; ++y) {
        if (y % (kRowsBetweenStopChecks * 4) == 0 && DecodeStopped()) {
            return false;
        }
        // When flipped, page row y takes the picture's row height - 1 - y.
        const int sourceRow = flip ? height - 1 - y : y;
        const std::uint8_t* row = scaled.data() + static_cast<std::size_t>(sourceRow) * static_cast<std::size_t>(width) *
                                                      static_cast<std::size_t>(components);
        for (int x = std::max(0, -left); x < width && left + x < pageWidth; ++x) {
            PutPixel(page, left + x, top + y, row + static_cast<std::size_t>(x * components), components);
        }
    }
    return true;
}

// What the page draws, ready to scale: the picture's rows and its kind.
struct TPicture {
    TSamples Samples;  // gray or RGB samples
    TBitmap Bits;      // or a fax page, 1 = black
    int WhiteBit = 0;  // for one-bit pictures: the bit shown white
    bool OneBit = false;
};

// Picks how the picture will be read by DrawPicture and frees what is no longer needed;
// layout.Data is cleared only where its contents have been copied or moved elsewhere.
TStep DecodePicture(TPdfScannedLayout& layout, TPicture& picture) {
    if (layout.Encoding == TPdfScannedLayout::TEncoding::Jpeg) {
        TSamples& samples = picture.Samples;
        int components = 0;
        const TStep decoded = DecodeJpeg(layout, samples.Decoded, components);
        if (decoded != TStep::Done) {
            return decoded;
        }
        // The JPEG bytes are not read again once decoded.
        layout.Data = {};
        samples.Width = layout.Width;
        samples.Height = layout.Height;
        samples.Components = ToShownColours(layout, samples.Decoded.data(), components);
        return samples.Components == 0 ? TStep::Stopped : TStep::Done;
    }
    if (layout.Encoding == TPdfScannedLayout::TEncoding::Fax) {
        const TStep decoded = DecodeFax(layout, picture.Bits);
        if (decoded != TStep::Done) {
            return decoded;
        }
        // libtiff gives the fax's black as 1. The samples are 0 for black
        // unless BlackIs1, and a sample of 1 shows white unless the decode
        // array turns it round.
        const int blackSample = layout.BlackIs1 ? 1 : 0;
        // Example: BlackIs1 false and no inversion give blackSample 0 and whiteSample 1; they
        // differ, so WhiteBit is 0 and libtiff's bit 0 shows white.
        const int whiteSample = layout.Inverted ? 0 : 1;
        // A fax-black pixel (bit 1) has the sample blackSample.
        picture.WhiteBit = blackSample == whiteSample ? 1 : 0;
        picture.OneBit = true;
        return TStep::Done;
    }
    // One-bit samples stay packed in layout.Data, which TBitRows in DrawPicture reads, so layout
    // must outlive the drawing.
    if (layout.BitsPerComponent == 1) {
        // A sample of 1 shows white (gray) or leaves the page white (a
        // stencil) unless the decode array turns it round.
        picture.WhiteBit = layout.Inverted ? 0 : 1;
        picture.OneBit = true;
        return TStep::Done;
    }
    // Remaining case: inflated samples, 8 bits per component.
    TSamples& samples = picture.Samples;
    // Moved, not copied; the empty assignment then leaves layout.Data in a known empty state.
    samples.Inflated = std::move(layout.Data);
    layout.Data = {};
    samples.Width = layout.Width;
    samples.Height = layout.Height;
    samples.Components = ToShownColours(layout, samples.Inflated.data(), layout.Components);
    return samples.Components == 0 ? TStep::Stopped : TStep::Done;
}

// mat maps the picture's unit square, first row at 0, to page pixels; the picture is scaled to the
// pixels it covers and then placed.
TStep DrawPicture(const TPdfScannedLayout& layout, const TPicture& picture, const TMatrix& mat, Pix* page) {
    TSampleRows sampleRows(picture.Samples);
    // Always built, though read only for packed one-bit samples; it holds only a pointer to
    // layout.Data.
    TBitRows packedRows(layout.Data, layout.Width, layout.Height, picture.WhiteBit);
    std::unique_ptr<TBitRows> faxRows;
    TRowSource* rows = &sampleRows;
    int components = picture.Samples.Components;
    // One-bit pictures become one 8-bit gray component through TBitRows; a non-empty Bits means a
    // fax page.
    if (picture.OneBit) {
        components = 1;
        if (!picture.Bits.IsEmpty()) {
            faxRows = std::make_unique<TBitRows>(picture.Bits.Get(), picture.WhiteBit);
            rows = faxRows.get();
        } else {
            rows = &packedRows;
        }
    }
    // Scaled pictures larger than four times the page plus 1,000,000 pixels are left to the
    // renderer.
    const std::int64_t pagePixels = std::int64_t{pixGetWidth(page)} * pixGetHeight(page);
    const bool minorAxisZero = mat[1] == 0 && mat[2] == 0;
    const bool majorAxisZero = mat[0] == 0 && mat[3] == 0;
    std::vector<std::uint8_t> scaled;
    // An upright picture, possibly flipped top to bottom: scaled to its bounding pixels and copied
    // straight in.
    if (mat[0] > 0 && minorAxisZero && mat[3] != 0) {
        // A negative mat[3] means the picture's rows run upward on the page.
        const bool flip = mat[3] < 0;
        // Example: mat[4] 10.2 and mat[0] 100.3 give x0 10 and x1 Upper(110.5) = 111, 101 pixels
        // across.
        const int x0 = Floor(mat[4]);
        const int x1 = Upper(mat[0] + mat[4]);
        const int y0 = flip ? Floor(mat[3] + mat[5]) : Floor(mat[5]);
        const int y1 = flip ? Upper(mat[5]) : Upper(mat[3] + mat[5]);
        const int scaledWidth = x1 - x0;
        const int scaledHeight = y1 - y0;
        // A picture covering one pixel or less on either axis is not handled here.
        if (scaledWidth <= 1 || scaledHeight <= 1 ||
            std::int64_t{scaledWidth} * scaledHeight > 4 * pagePixels + 1000000) {
            return TStep::NotHandled;
        }
        TScaler scaler(*rows, layout.Width, layout.Height, components, scaledWidth, scaledHeight);
        if (!scaler.Scale(layout.Interpolate, layout.ImageMask, scaled)) {
            return TStep::Stopped;
        }
        return Blit(page, scaled, scaledWidth, scaledHeight, components, x0, y0, flip) ? TStep::Done
                                                                                         : TStep::Stopped;
    }
    // Whatever remains is a quarter turn: the diagonal entries are zero.
    if (!minorAxisZero && !majorAxisZero) {
        return TStep::NotHandled;  // turned by other than quarter turns, or sheared
    }
    // The renderer's general case: the picture scaled to the size it covers,
    // then every pixel of the covered rectangle mapped back into it.
    const std::array<double, 4> vx{mat[4], mat[2] + mat[4], mat[0] + mat[2] + mat[4], mat[0] + mat[4]};
    // The four corners of the unit square on the page, taken in the order (0,0), (0,1), (1,1),
    // (1,0).
    const std::array<double, 4> vy{mat[5], mat[3] + mat[5], mat[1] + mat[3] + mat[5], mat[1] + mat[5]};
    // The bounding pixels of all four corners, found as in the upright case.
    int xMin = Floor(vx[0]);
    int xMax = Upper(vx[0]);
    int yMin = Floor(vy[0]);
    int yMax = Upper(vy[0]);
    for (std::size_t i = 1; i < 4; ++i) {
        xMin = std::min(xMin, Floor(vx[i]));
        xMax = std::max(xMax, Upper(vx[i]));
        yMin = std::min(yMin, Floor(vy[i]));
        yMax = std::max(yMax, Upper(vy[i]));
    }
    // When the picture's x runs along the page's x, the scaled picture takes the box as it is;
    // after a quarter turn the two sides swap.
    const bool across = std::abs(mat[0]) >= std::abs(mat[1]);
    const int scaledWidth = across ? xMax - xMin : yMax - yMin;
    const int scaledHeight = across ? yMax - yMin : xMax - xMin;
    if (scaledWidth <= 1 || scaledHeight <= 1 || std::int64_t{scaledWidth} * scaledHeight > 4 * pagePixels + 1000000) {
        return TStep::NotHandled;
    }
    // The matrix from scaled-picture pixels to page pixels; its inverse, below, maps page pixel
    // centres back into the scaled picture.
    const double r00 = mat[0] / scaledWidth;
    const double r01 = mat[1] / scaledWidth;
    const double r10 = mat[2] / scaledHeight;
    const double r11 = mat[3] / scaledHeight;
    const double det = r00 * r11 - r01 * r10;
    // A near-flat mapping could not be inverted usefully.
    if (std::abs(det) < 1e-6) {
        return TStep::NotHandled;
    }
    // Inverse of the 2 x 2 part; the translation is taken out of dx and dy below.
    const double ir00 = r11 / det;
    const double ir01 = -r01 / det;
    const double ir10 = -r10 / det;
    const double ir11 = r00 / det;
    TScaler scaler(*rows, layout.Width, layout.Height, components, scaledWidth, scaledHeight);
    if (!scaler.Scale(layout.Interpolate, layout.ImageMask, scaled)) {
        return TStep::Stopped;
    }
    // The page area walked below is the corners' bounding box, clipped to the page.
    const double left = *std::min_element(vx.begin(), vx.end());
    const double right = *std::max_element(vx.begin(), vx.end());
    const double topEdge = *std::min_element(vy.begin(), vy.end());
    const double bottomEdge = *std::max_element(vy.begin(), vy.end());
    const int pageWidth = static_cast<int>(pixGetWidth(page));
    const int pageHeight = static_cast<int>(pixGetHeight(page));
    // Rows run from the top edge's pixel to the one the bottom edge still touches, inclusive.
    const int firstRow = std::max(0, Floor(topEdge));
    const int lastRow = std::min(pageHeight - 1, Upper(bottomEdge) - 1);
    const int firstColumn = std::max(0, Floor(left));
    const int endColumn = std::min(pageWidth, Upper(right));
    for (int y = firstRow; y <= lastRow; ++y) {
        if ((y - firstRow) % (kRowsBetweenStopChecks * 4) == 0 && DecodeStopped()) {
            return TStep::Stopped;
        }
        for (int x = firstColumn; x < endColumn; ++x) {
            // Each page pixel is sampled at its centre.
            const double dx = static_cast<double>(x) + 0.5 - mat[4];
            const double dy = static_cast<double>(y) + 0.5 - mat[5];
            // Pixels of the bounding box that fall just outside the picture take its nearest edge
            // pixel.
            const int xx = std::clamp(Floor(dx * ir00 + dy * ir10), 0, scaledWidth - 1);
            const int yy = std::clamp(Floor(dx * ir01 + dy * ir11), 0, scaledHeight - 1);
            PutPixel(page, x, y,
                     scaled.data() + (static_cast<std::size_t>(yy) * static_cast<std::size_t>(scaledWidth) +
                                      static_cast<std::size_t>(xx)) *
                                         static_cast<std::size_t>(components),
                     components);
        }
    }
    return TStep::Done;
}

// Side length in pixels, capped at 1e9 before rounding so lround gets a value an int can hold.
int SideInPixels(double points) {
    return static_cast<int>(std::lround(std::min(std::abs(points) * kPdfRasterDpi / kPointsPerInch, 1e9)));
}

}  // namespace

// pageNo counts from 1; 0 or less reads the first page. On success bitmap holds the page and info,
// when given, describes it.
int PdfLoadScannedPage(std::span<const std::uint8_t> data, int pageNo, TBitmap& bitmap, TImageFileInfo* info) {
    if (DecodeStopped()) {
        return kImagingFailure;
    }
    TPdfScannedLayout layout;
    // ReadPdfScannedLayout takes a 0-based index.
    const TPdfScannedResult read = ReadPdfScannedLayout(data.data(), data.size(), pageNo <= 0 ? 0 : pageNo - 1, layout);
    if (read == TPdfScannedResult::Stopped) {
        return kImagingFailure;
    }
    // Files with more pages than kMaxPageCount are left to the renderer too.
    if (read != TPdfScannedResult::Ready || layout.PageCount > kMaxPageCount) {
        return kPdfPageNotScanned;
    }
    // A quarter turn swaps the page's width and height.
    const bool turned = layout.Rotate == 90 || layout.Rotate == 270;
    TImageFileInfo pageInfo;
    pageInfo.Format = kFormatPdf;
    pageInfo.TotalPages = layout.PageCount;
    // The reported size comes from the media box, while the bitmap below is sized from the crop
    // box.
    const int mediaWidth = SideInPixels(layout.MediaBox[2] - layout.MediaBox[0]);
    const int mediaHeight = SideInPixels(layout.MediaBox[3] - layout.MediaBox[1]);
    pageInfo.Width = turned ? mediaHeight : mediaWidth;
    pageInfo.Height = turned ? mediaWidth : mediaHeight;
    pageInfo.BitsPerPixel = 24;
    pageInfo.XResolution = kPdfRasterDpi;
    pageInfo.YResolution = kPdfRasterDpi;
    if (!ImageSizeAcceptable(pageInfo.Width, pageInfo.Height, 32)) {
        return kPdfPageNotScanned;
    }
    // The picture's size: the crop box at the resolution, rounded half up.
    const double scale = kPdfRasterDpi / kPointsPerInch;
    // across and down are the crop box's sides in pixels, swapped under a quarter turn.
    const double across = scale * ((turned ? layout.CropBox[3] - layout.CropBox[1] : layout.CropBox[2] - layout.CropBox[0]));
    const double down = scale * ((turned ? layout.CropBox[2] - layout.CropBox[0] : layout.CropBox[3] - layout.CropBox[1]));
    // Example: 2549.5 pixels across becomes 2550; the boxes are ordered, so the value is never
    // negative.
    const auto width = static_cast<int>(across + 0.5);
    const auto height = static_cast<int>(down + 0.5);
    if (!ImageSizeAcceptable(width, height, 32)) {
        return kPdfPageNotScanned;
    }
    // The page transform first, then each cm in order from the outermost, as the content stream
    // applies them.
    TMatrix transform = PageTransform(layout.CropBox, layout.Rotate);
    for (const std::array<double, 6>& m : layout.Transforms) {
        Concatenate(transform, m);
    }
    // The unit square of the picture, its first row at 0, onto the page.
    const TMatrix mat{transform[0], transform[1], -transform[2], -transform[3], transform[2] + transform[4],
                      transform[3] + transform[5]};
    // A transform with infinities or NaNs from extreme cm operands is left to the renderer.
    for (double value : mat) {
        if (!std::isfinite(value)) {
            return kPdfPageNotScanned;
        }
    }
    // A picture squashed to a line or a point covers no area.
    if (std::abs(mat[0] * mat[3] - mat[1] * mat[2]) < 0.000001) {
        return kPdfPageNotScanned;
    }

    // Decoding happens only after every size and matrix check has passed, so rejected pages cost
    // no decode.
    TPicture picture;
    const TStep decoded = DecodePicture(layout, picture);
    if (decoded != TStep::Done) {
        return decoded == TStep::Stopped ? kImagingFailure : kPdfPageNotScanned;
    }
    // 32 bits per pixel, of which three samples are used.
    TBitmap page(pixCreate(width, height, 32));
    if (page.IsEmpty()) {
        return kPdfPageNotScanned;
    }
    pixSetSpp(page.Get(), 3);
    // White in the same byte layout PutPixel writes; pixels the picture does not cover stay white.
    pixSetAllArbitrary(page.Get(), 0xFFFFFF00);
    // layout is still needed here, since packed one-bit pictures are read from layout.Data.
    const TStep drawn = DrawPicture(layout, picture, mat, page.Get());
    if (drawn != TStep::Done) {
        return drawn == TStep::Stopped ? kImagingFailure : kPdfPageNotScanned;
    }
    page.SetResolution(kPdfRasterDpi, kPdfRasterDpi);
    // info is written only on success, with the file's size added.
    if (info != nullptr) {
        *info = pageInfo;
        info->SizeDisk = static_cast<std::int64_t>(data.size());
    }
    // The bitmap is replaced only on success; every earlier return leaves it as it was.
    bitmap = std::move(page);
    return kImagingSuccess;
}

}  // namespace paxid
