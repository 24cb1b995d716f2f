/*
 * Decodes PNG, JPEG and JBIG files that arrive in pieces. Each Feed passes the new bytes to the
 * format's library and records header facts, rows done and completion. After completion,
 * TakeBitmap builds the page; before that it returns an empty bitmap. Once a decoder is marked
 * broken, each later Feed returns false and does nothing. The PNG and JPEG decoders fill a white
 * byte buffer, sized when the header is read, with rows as the library delivers them, and convert
 * it with RowsToBitmap. Errors from libpng and libjpeg come back through a longjmp to a setjmp
 * inside Feed. JBIG-KIT keeps its own image until it is taken.
 */
#include "platform/imaging/IncrementalDecoder.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/JbigCodec.h"
#include "platform/imaging/JpegErrors.h"

#include <leptonica/allheaders.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

extern "C" {
#include <jbig.h>
}

namespace paxid {

namespace {

// Rows are kept as the library delivers them (gray or RGB bytes) and turned
// into a Leptonica bitmap at the end.
TBitmap RowsToBitmap(const std::vector<std::uint8_t>& rows, int width, int height, int channels, bool bitonal,
                     int xResolution, int yResolution) {
    // Two and four channels carry alpha: composited on white here.
    const bool colour = channels >= 3;
    // The 32-bit depth is used for three and four channels, 8-bit for one and two; when pixCreate
    // fails, an empty bitmap is returned.
    TBitmap bitmap(pixCreate(width, height, colour ? 32 : 8));
    if (bitmap.IsEmpty()) {
        return {};
    }
    l_uint32* lines = pixGetData(bitmap.Get());
    const int wordsPerLine = pixGetWpl(bitmap.Get());
    // Source rows are packed tightly at width times channels bytes. Leptonica lines are padded to
    // wordsPerLine words, so each row and each line is addressed on its own.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * rowBytes;
        l_uint32* line = lines + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
            switch (channels) {
            case 1:
                // SET_DATA_BYTE puts the gray byte where Leptonica's word order expects it;
                // writing the byte directly would swap pixels within each word on little-endian
                // machines.
                SET_DATA_BYTE(line, x, pixel[0]);
                break;
            case 2:
                SET_DATA_BYTE(line, x, CompositeOverWhite(pixel[0], pixel[1]));
                break;
            case 3:
                // Red goes in the high byte, then green and blue; the low byte stays zero.
                line[x] = (l_uint32{pixel[0]} << 24) | (l_uint32{pixel[1]} << 16) | (l_uint32{pixel[2]} << 8);
                break;
            default:
                // Each colour is composited over white with the fourth byte as alpha, and the
                // alpha itself is dropped from the result.
                line[x] = (CompositeOverWhite(pixel[0], pixel[3]) << 24) | (CompositeOverWhite(pixel[1], pixel[3]) << 16) |
                          (CompositeOverWhite(pixel[2], pixel[3]) << 8);
                break;
            }
        }
    }
    if (colour) {
        // Three samples per pixel mark the 32-bit words as carrying no alpha.
        pixSetSpp(bitmap.Get(), 3);
    } else if (bitonal) {
        // A one-bit source, expanded to 8-bit gray on decoding, is thresholded back to 1 bpp; the
        // 8-bit bitmap is released when it is replaced.
        bitmap = TBitmap(pixThresholdToBinary(bitmap.Get(), 128));
    }
    bitmap.SetResolution(xResolution, yResolution);
    return bitmap;
}

// ---------------------------------------------------------------- PNG

class TPngDecoder final : public TIncrementalDecoder {
public:
    TPngDecoder() {
        // The decoder itself is passed as libpng's error pointer; the error and warning callbacks
        // are static.
        FPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &TPngDecoder::Error, &TPngDecoder::Warning);
        if (FPng != nullptr) {
            FInfoStruct = png_create_info_struct(FPng);
        }
        if (FPng == nullptr || FInfoStruct == nullptr) {
            FBroken = true;
            return;
        }
        // libpng calls these three callbacks from inside png_process_data, so they always run
        // within a Feed call.
        png_set_progressive_read_fn(FPng, this, &TPngDecoder::InfoReady, &TPngDecoder::RowReady,
                                    &TPngDecoder::EndReached);
    }
    ~TPngDecoder() override { png_destroy_read_struct(&FPng, &FInfoStruct, nullptr); }
    TPngDecoder(const TPngDecoder&) = delete;
    TPngDecoder& operator=(const TPngDecoder&) = delete;

    bool Feed(std::span<const std::uint8_t> bytes) override {
        // An empty piece on a healthy decoder returns true without reaching libpng.
        if (FBroken || FComplete || bytes.empty()) {
            return !FBroken;
        }
        // libpng reports errors by jumping back here; the callbacks it runs
        // hold no C++ objects with destructors across that jump.
        if (setjmp(png_jmpbuf(FPng)) != 0) {
            FBroken = true;
            return false;
        }
        // libpng may hold back a partial chunk internally, so pieces can be cut anywhere.
        png_process_data(FPng, FInfoStruct, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
        return !FBroken;
    }
    bool HeaderKnown() const override { return FHeaderKnown; }
    const TImageFileInfo& Info() const override { return FInfo; }
    bool Complete() const override { return FComplete; }
    int RowsDone() const override { return FRowsDone; }
    TBitmap TakeBitmap() override {
        if (!FComplete) {
            return {};
        }
        // Only an image recorded as 1 bit per pixel is returned bitonal.
        return RowsToBitmap(FRows, FInfo.Width, FInfo.Height, FChannels, FInfo.BitsPerPixel == 1, FInfo.XResolution,
                            FInfo.YResolution);
    }

private:
    static TPngDecoder* Self(png_structp png) { return static_cast<TPngDecoder*>(png_get_progressive_ptr(png)); }

    static void Error(png_structp png, png_const_charp message) {
        PlatformLog("libpng", message == nullptr ? "error" : message);
        // This jumps to the setjmp in Feed, which marks the decoder broken; it never returns here.
        png_longjmp(png, 1);
    }
    static void Warning(png_structp, png_const_charp message) {
        PlatformLog("libpng", message == nullptr ? "warning" : message);
    }

    static void InfoReady(png_structp png, png_infop info) {
        TPngDecoder* self = Self(png);
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int bitDepth = 0;
        int colourType = 0;
        png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
        // The size is checked before the row buffer is allocated; png_error jumps back to Feed.
        if (!ImageSizeAcceptable(width, height, 32)) {
            png_error(png, "image size beyond the limits");
        }
        const bool colour = (colourType & PNG_COLOR_MASK_COLOR) != 0;
        // Transparency becomes an alpha channel (a colour key too), composited
        // on white when the page is taken, as the whole-file decoder does.
        const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        // Palettes expand to RGB, gray below 8 bits to 8 bits, and tRNS to an alpha channel.
        // Sixteen-bit samples are cut to 8, and interlaced passes are handled by libpng.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_interlace_handling(png);
        // After this update, png_get_channels reports the count after the transforms above.
        png_read_update_info(png, info);
        // For example, gray with alpha gives 2 channels, and a palette with tRNS gives 4, since
        // the palette colour type carries the colour bit.
        self->FChannels = (colour ? 3 : 1) + (alpha ? 1 : 0);
        // The row stride used by RowReady must match the rows libpng delivers, or the copies would
        // overrun FRows.
        if (png_get_channels(png, info) != self->FChannels) {
            png_error(png, "unexpected channel count");
        }
        self->FInfo.Format = kFormatPng;
        self->FInfo.TotalPages = 1;
        self->FInfo.Width = static_cast<int>(width);
        self->FInfo.Height = static_cast<int>(height);
        // Only plain gray at 1 bit counts as bitonal; a palette image counts as 24 even when it
        // has two entries.
        self->FInfo.BitsPerPixel = colour ? 24 : ((bitDepth == 1 && colourType == PNG_COLOR_TYPE_GRAY) ? 1 : 8);
        png_uint_32 xPerMetre = 0;
        png_uint_32 yPerMetre = 0;
        int unit = 0;
        if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
            // pHYs is in pixels per metre: 11811 times 0.0254 is 299.99, and adding 0.5 before
            // truncation gives 300 dpi.
            self->FInfo.XResolution = static_cast<int>(xPerMetre * 0.0254 + 0.5);
            self->FInfo.YResolution = static_cast<int>(yPerMetre * 0.0254 + 0.5);
        }
        // The only allocation inside a libpng callback; an exception must not cross it.
        bool allocated = true;
        try {
            // Filling with 255 keeps rows that never arrive white in the taken page.
            self->FRows.assign(static_cast<std::size_t>(width) * height * static_cast<std::size_t>(self->FChannels),
                               255);
        } catch (...) {
            allocated = false;
        }
        // png_error is called only after the catch block is left, so the longjmp does not cross an
        // active handler.
        if (!allocated) {
            png_error(png, "out of memory");
        }
        self->FHeaderKnown = true;
    }

    static void RowReady(png_structp png, png_bytep row, png_uint_32 rowNumber, int /*pass*/) {
        TPngDecoder* self = Self(png);
        // libpng may pass a null row when a pass brings no new data for that row; out-of-range
        // rows are ignored too.
        if (row == nullptr || rowNumber >= static_cast<png_uint_32>(self->FInfo.Height)) {
            return;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(self->FInfo.Width) * self->FChannels;
        // For interlaced images this merges the pass's pixels into what earlier passes left; for
        // others it copies the row.
        png_progressive_combine_row(png, self->FRows.data() + rowNumber * rowBytes, row);
        // Later interlace passes start again at row 0, so the count keeps the highest row reached.
        // It is not a count of finished rows.
        self->FRowsDone = std::max(self->FRowsDone, static_cast<int>(rowNumber) + 1);
    }

    // Feed ignores any bytes that arrive after this.
    static void EndReached(png_structp png, png_infop) { Self(png)->FComplete = true; }

    png_structp FPng = nullptr;
    png_infop FInfoStruct = nullptr;
    TImageFileInfo FInfo;
    std::vector<std::uint8_t> FRows;
    int FChannels = 1;
    int FRowsDone = 0;
    bool FHeaderKnown = false;
    bool FComplete = false;
    bool FBroken = false;
};

// ---------------------------------------------------------------- JPEG

// libjpeg reads from this source; when it runs dry the decoder suspends and
// resumes with the next bytes.
struct TSuspendingSource {
    // The skip callback casts decoder->src back to this struct, which only works because Manager
    // is the first member.
    jpeg_source_mgr Manager{};
    std::vector<std::uint8_t> Bytes;
    // Holds the bytes libjpeg asked to skip that had not arrived yet; Append drops them from the
    // next pieces.
    std::size_t SkipPending = 0;
};

void SourceInit(j_decompress_ptr) {}
// Returning FALSE makes the libjpeg call in progress return as suspended, and Advance retries it
// after the next Feed.
boolean SourceFill(j_decompress_ptr) { return FALSE; }  // suspend until more data arrives
void SourceTerm(j_decompress_ptr) {}

void SourceSkip(j_decompress_ptr decoder, long count) {
    auto* source = reinterpret_cast<TSuspendingSource*>(decoder->src);
    if (count <= 0) {
        return;
    }
    const auto wanted = static_cast<std::size_t>(count);
    if (wanted <= source->Manager.bytes_in_buffer) {
        source->Manager.next_input_byte += wanted;
        source->Manager.bytes_in_buffer -= wanted;
    } else {
        // For example, skipping 100 with 30 bytes buffered empties the buffer and leaves 70
        // pending.
        source->SkipPending += wanted - source->Manager.bytes_in_buffer;
        source->Manager.next_input_byte += source->Manager.bytes_in_buffer;
        source->Manager.bytes_in_buffer = 0;
    }
}

class TJpegDecoder final : public TIncrementalDecoder {
public:
    TJpegDecoder() {
        // The error manager is set before jpeg_create_decompress, because creation itself can
        // report errors through it.
        FDecoder.err = UseJpegErrors(FErrors);
        jpeg_create_decompress(&FDecoder);
        FSource.Manager.init_source = &SourceInit;
        FSource.Manager.fill_input_buffer = &SourceFill;
        FSource.Manager.skip_input_data = &SourceSkip;
        // libjpeg's own resynchronisation handles corrupt restart markers.
        FSource.Manager.resync_to_restart = &jpeg_resync_to_restart;
        FSource.Manager.term_source = &SourceTerm;
        FDecoder.src = &FSource.Manager;
    }
    ~TJpegDecoder() override { jpeg_destroy_decompress(&FDecoder); }
    TJpegDecoder(const TJpegDecoder&) = delete;
    TJpegDecoder& operator=(const TJpegDecoder&) = delete;

    bool Feed(std::span<const std::uint8_t> bytes) override {
        // Bytes that arrive after the decode finishes are ignored.
        if (FBroken || FStage == TStage::Done) {
            return !FBroken;
        }
        Append(bytes);
        // Append runs before this setjmp, so a libjpeg error jumps back here with the new bytes
        // already buffered.
        if (setjmp(FErrors.Return) != 0) {
            FBroken = true;
            return false;
        }
        Advance();
        return true;
    }
    // The stage leaves Header only when jpeg_read_header succeeds and the size is accepted.
    bool HeaderKnown() const override { return FStage != TStage::Header; }
    const TImageFileInfo& Info() const override { return FInfo; }
    bool Complete() const override { return FStage == TStage::Done; }
    int RowsDone() const override { return FRowsDone; }
    TBitmap TakeBitmap() override {
        if (FStage != TStage::Done) {
            return {};
        }
        // JPEG output is only ever 8-bit gray or RGB, so no bitonal reduction applies.
        return RowsToBitmap(FRows, FInfo.Width, FInfo.Height, FChannels, false, FInfo.XResolution, FInfo.YResolution);
    }

private:
    // Each stage matches one libjpeg call that may suspend. The stage advances only when its call
    // succeeds, so the next Feed retries the same call.
    enum class TStage { Header, Start, Rows, Finish, Done };

    // Keeps the bytes libjpeg has not consumed yet and adds the new ones.
    void Append(std::span<const std::uint8_t> bytes) {
        // For example, with 70 bytes pending and a 50-byte piece, the whole piece is dropped and
        // 20 stay pending.
        std::size_t skip = std::min(FSource.SkipPending, bytes.size());
        FSource.SkipPending -= skip;
        bytes = bytes.subspan(skip);
        std::vector<std::uint8_t>& buffer = FSource.Bytes;
        const std::size_t unread = FSource.Manager.bytes_in_buffer;
        if (unread > 0 && FSource.Manager.next_input_byte != buffer.data()) {
            // Unread bytes are moved to the front of the buffer; memmove is needed because the
            // ranges can overlap.
            std::memmove(buffer.data(), FSource.Manager.next_input_byte, unread);
        }
        buffer.resize(unread);
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        // Inserting may reallocate the vector, so the read pointer is reset afterwards.
        FSource.Manager.next_input_byte = buffer.data();
        FSource.Manager.bytes_in_buffer = buffer.size();
    }

    // Runs libjpeg as far as the bytes go; every call may suspend.
    void Advance() {
        if (FStage == TStage::Header) {
            // On suspension, libjpeg leaves the bytes it has not consumed in the buffer, Append
            // keeps them, and the header read restarts on the next Feed.
            if (jpeg_read_header(&FDecoder, TRUE) != JPEG_HEADER_OK) {
                return;
            }
            FInfo.Format = kFormatJpeg;
            FInfo.TotalPages = 1;
            FInfo.Width = static_cast<int>(FDecoder.image_width);
            FInfo.Height = static_cast<int>(FDecoder.image_height);
            // Any image with more than one component is asked for as RGB output.
            FChannels = FDecoder.num_components == 1 ? 1 : 3;
            FInfo.BitsPerPixel = FChannels == 1 ? 8 : 24;
            // A density unit of 1 means dots per inch; otherwise the resolution keeps its default.
            if (FDecoder.saw_JFIF_marker && FDecoder.density_unit == 1) {
                FInfo.XResolution = FDecoder.X_density;
                FInfo.YResolution = FDecoder.Y_density;
            }
            if (!ImageSizeAcceptable(FInfo.Width, FInfo.Height, 32)) {
                PlatformLog("TIncrementalDecoder", "JPEG refused: size beyond the limits");
                FBroken = true;
                return;
            }
            FDecoder.out_color_space = FChannels == 1 ? JCS_GRAYSCALE : JCS_RGB;
            // The buffer is white-filled so that rows not yet decoded show white in the taken
            // page.
            FRows.assign(static_cast<std::size_t>(FInfo.Width) * static_cast<std::size_t>(FInfo.Height) *
                             static_cast<std::size_t>(FChannels),
                         255);
            FStage = TStage::Start;
        }
        if (FStage == TStage::Start) {
            // For multi-scan files, libjpeg reads all scans during this call, so it may suspend
            // many times.
            if (jpeg_start_decompress(&FDecoder) == FALSE) {
                return;
            }
            FStage = TStage::Rows;
        }
        if (FStage == TStage::Rows) {
            const std::size_t rowBytes = static_cast<std::size_t>(FInfo.Width) * static_cast<std::size_t>(FChannels);
            while (FDecoder.output_scanline < FDecoder.output_height) {
                // Each scanline is decoded straight into its own place in FRows.
                JSAMPROW row = FRows.data() + static_cast<std::size_t>(FDecoder.output_scanline) * rowBytes;
                // Zero lines means libjpeg suspended for more input; the loop resumes at
                // output_scanline on the next Feed.
                if (jpeg_read_scanlines(&FDecoder, &row, 1) != 1) {
                    return;
                }
                FRowsDone = static_cast<int>(FDecoder.output_scanline);
            }
            FStage = TStage::Finish;
        }
        if (FStage == TStage::Finish) {
            // Finishing reads through to the end marker and can also suspend.
            if (jpeg_finish_decompress(&FDecoder) == FALSE) {
                return;
            }
            FStage = TStage::Done;
        }
    }

    jpeg_decompress_struct FDecoder{};
    TJpegErrors FErrors;
    TSuspendingSource FSource;
    TImageFileInfo FInfo;
    std::vector<std::uint8_t> FRows;
    int FChannels = 3;
    int FRowsDone = 0;
    TStage FStage = TStage::Header;
    bool FBroken = false;
};

// ---------------------------------------------------------------- JBIG

// JBIG-KIT takes its input in pieces of any size by itself.
class TJbigDecoder final : public TIncrementalDecoder {
public:
    TJbigDecoder() {
        jbg_dec_init(&FState);
        // JBIG-KIT refuses images larger than kMaxImageSide on either side.
        jbg_dec_maxsize(&FState, kMaxImageSide, kMaxImageSide);
    }
    ~TJbigDecoder() override { jbg_dec_free(&FState); }
    TJbigDecoder(const TJbigDecoder&) = delete;
    TJbigDecoder& operator=(const TJbigDecoder&) = delete;

    bool Feed(std::span<const std::uint8_t> bytes) override {
        if (FBroken || FComplete) {
            return !FBroken;
        }
        if (!FHeaderKnown) {
            // Bytes are collected until the whole 20-byte header can be checked, before JBIG-KIT
            // sees any of them.
            FHead.insert(FHead.end(), bytes.begin(), bytes.end());
            if (FHead.size() < kHeaderBytes) {
                return true;
            }
            // A JBIG page is 1 bit per pixel, so the size check uses that depth.
            if (!JbigHeaderInfo(FHead, FInfo) || !ImageSizeAcceptable(FInfo.Width, FInfo.Height, 1)) {
                PlatformLog("TIncrementalDecoder", "JBIG refused: no readable header or size beyond the limits");
                FBroken = true;
                return false;
            }
            FHeaderKnown = true;
            std::vector<std::uint8_t> head;
            // Swapping empties FHead and hands its buffered bytes to the first Decode call.
            head.swap(FHead);
            return Decode(head);
        }
        return Decode(bytes);
    }
    bool HeaderKnown() const override { return FHeaderKnown; }
    const TImageFileInfo& Info() const override { return FInfo; }
    bool Complete() const override { return FComplete; }
    // JBIG-KIT gives no row progress here, so the count goes from 0 straight to the height.
    int RowsDone() const override { return FComplete ? FInfo.Height : 0; }
    TBitmap TakeBitmap() override {
        if (!FComplete) {
            return {};
        }
        // Only plane 0 is taken, with the width and height the decoder ended with.
        return JbigPlaneToBitmap(jbg_dec_getimage(&FState, 0), static_cast<int>(jbg_dec_getwidth(&FState)),
                                 static_cast<int>(jbg_dec_getheight(&FState)));
    }

private:
    static constexpr std::size_t kHeaderBytes = 20;

    bool Decode(std::span<const std::uint8_t> bytes) {
        std::size_t consumed = 0;
        // JBIG-KIT reads the buffer only; its interface lacks the const.
        const int result = jbg_dec_in(&FState, const_cast<unsigned char*>(bytes.data()), bytes.size(), &consumed);
        // JBG_EOK means the whole image is decoded; JBG_EAGAIN means more bytes are needed; any
        // other code marks the decoder broken.
        if (result == JBG_EOK) {
            FComplete = true;
            FInfo.Width = static_cast<int>(jbg_dec_getwidth(&FState));
            FInfo.Height = static_cast<int>(jbg_dec_getheight(&FState));
        } else if (result != JBG_EAGAIN) {
            PlatformLog("TIncrementalDecoder", std::string("JBIG decoding failed: ") + jbg_strerror(result));
            FBroken = true;
        }
        return !FBroken;
    }

    jbg_dec_state FState{};
    std::vector<std::uint8_t> FHead;
    TImageFileInfo FInfo;
    bool FHeaderKnown = false;
    bool FComplete = false;
    bool FBroken = false;
};

}  // namespace

// A format other than PNG, JPEG or JBIG gets a null pointer.
std::unique_ptr<TIncrementalDecoder> TIncrementalDecoder::Create(int format) {
    if (format == kFormatPng) {
        return std::make_unique<TPngDecoder>();
    }
    if (format == kFormatJpeg) {
        return std::make_unique<TJpegDecoder>();
    }
    if (format == kFormatJbig) {
        return std::make_unique<TJbigDecoder>();
    }
    return nullptr;
}

}  // namespace paxid
