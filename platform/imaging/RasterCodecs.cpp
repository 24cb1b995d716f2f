/*
 * Reads the headers of JPEG, PNG and 32-bit BMP images held in memory, and decodes them into
 * Leptonica bitmaps. Each header function fills a TImageFileInfo without touching pixels. Each
 * decoder checks ImageSizeAcceptable before it allocates, fills a local bitmap and moves it into
 * the caller's only on success. Colour comes out as 32-bit words with red in the top byte and
 * three samples per pixel; gray comes out as 8 bits. Resolutions are converted to dots per inch.
 */
#include "platform/imaging/RasterCodecs.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/JpegErrors.h"

#include <leptonica/allheaders.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace paxid {

namespace {

// Reads the header and, when pixels is given, the whole image into it.
bool JpegRun(std::span<const std::uint8_t> data, TImageFileInfo& info, TBitmap* pixels) {
    // Fewer than 4 bytes are refused before any libjpeg state is set up.
    if (data.size() < 4) {
        return false;
    }
    jpeg_decompress_struct decoder{};
    TJpegErrors errors;
    // libjpeg's errors go through errors, whose Return buffer the setjmp below fills; an error in
    // any later libjpeg call lands in that branch, which destroys the decoder and frees the
    // raster.
    decoder.err = UseJpegErrors(errors);
    // Everything the jump may leave behind is declared before setjmp: the row
    // buffer is destroyed normally, the raster freed here.
    std::vector<JSAMPLE> row;
    // volatile so the pointer assigned after setjmp is still read correctly once the jump has come
    // back.
    Pix* volatile raster = nullptr;
    if (setjmp(errors.Return) != 0) {
        jpeg_destroy_decompress(&decoder);
        // pixDestroy needs the address of a plain pointer, so the volatile one is copied first; a
        // null raster (jump before allocation) is left as it is.
        Pix* owned = raster;
        pixDestroy(&owned);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, data.data(), static_cast<unsigned long>(data.size()));
    // With TRUE a stream that holds only tables, or no image at all, raises an error and takes the
    // jump.
    jpeg_read_header(&decoder, TRUE);
    const bool gray = decoder.num_components == 1;
    info.Format = kFormatJpeg;
    info.TotalPages = 1;
    info.Width = static_cast<int>(decoder.image_width);
    info.Height = static_cast<int>(decoder.image_height);
    // Any component count other than one is reported as 24 bits.
    info.BitsPerPixel = gray ? 8 : 24;
    info.XResolution = 0;
    info.YResolution = 0;
    // Density counts only from a JFIF header with both values positive. Unit 1 is dots per inch,
    // unit 2 dots per centimetre, and unit 0 (aspect ratio only) leaves 0. Example: 118 dots/cm
    // gives 118 * 2.54 + 0.5 = 300.2, stored as 300.
    if (decoder.saw_JFIF_marker && decoder.X_density > 0 && decoder.Y_density > 0) {
        if (decoder.density_unit == 1) {
            info.XResolution = decoder.X_density;
            info.YResolution = decoder.Y_density;
        } else if (decoder.density_unit == 2) {
            info.XResolution = static_cast<int>(decoder.X_density * 2.54 + 0.5);
            info.YResolution = static_cast<int>(decoder.Y_density * 2.54 + 0.5);
        }
    }
    // A header-only call stops here, before the size check and before any allocation.
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&decoder);
        return true;
    }
    // The limit is checked at 32 bits per pixel even for gray output.
    if (!ImageSizeAcceptable(info.Width, info.Height, 32)) {
        PlatformLog("RasterCodecs", "JPEG refused: size beyond the limits");
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    // Output is asked for as gray or RGB, so each scanline holds 1 or 3 bytes per pixel: the sizes
    // the row buffer and the copy loop below assume.
    decoder.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // Assigned before jpeg_start_decompress so that an error jump from here on frees it.
    raster = pixCreate(info.Width, info.Height, gray ? 8 : 32);
    if (raster == nullptr) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_start_decompress(&decoder);
    row.resize(static_cast<std::size_t>(info.Width) * (gray ? 1 : 3));
    l_uint32* lines = pixGetData(raster);
    const int wordsPerLine = pixGetWpl(raster);
    // A read that returns no line ends the loop early; the rows not reached stay as pixCreate left
    // them.
    while (decoder.output_scanline < decoder.output_height) {
        const int y = static_cast<int>(decoder.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&decoder, rows, 1) != 1) {
            break;
        }
        l_uint32* line = lines + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < info.Width; ++x) {
            if (gray) {
                SET_DATA_BYTE(line, x, row[static_cast<std::size_t>(x)]);
            } else {
                const JSAMPLE* rgb = row.data() + static_cast<std::ptrdiff_t>(x) * 3;
                // Leptonica's colour word: red, green, blue from the top byte down, the low byte
                // 0. Example: (10, 20, 30) becomes 0x0A141E00.
                line[x] = (l_uint32{rgb[0]} << 24) | (l_uint32{rgb[1]} << 16) | (l_uint32{rgb[2]} << 8);
            }
        }
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    *pixels = TBitmap(raster);
    if (!gray) {
        // Three samples per pixel mark the low byte of each word as carrying no alpha.
        pixSetSpp(pixels->Get(), 3);
    }
    pixels->SetResolution(info.XResolution, info.YResolution);
    return true;
}

// Most significant byte first, as PNG stores its chunk lengths and IHDR fields.
std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// The pHYs chunk, when present before the image data, in dots per inch.
void PngResolution(std::span<const std::uint8_t> data, TImageFileInfo& info) {
    // Starts after the 8-byte PNG signature. Each chunk is a 4-byte length, a 4-byte type, the
    // body and a 4-byte CRC, so the next chunk begins at at + 12 + length.
    std::size_t at = 8;
    while (at + 12 <= data.size()) {
        const std::uint32_t length = BigEndian32(data.data() + at);
        const std::string_view type(reinterpret_cast<const char*>(data.data() + at + 4), 4);
        // pHYs only counts before the first IDAT; a length larger than the whole data also ends
        // the search.
        if (type == "IDAT" || length > data.size()) {
            return;
        }
        // The pHYs body is 9 bytes: X and Y pixels per unit, then a unit byte where 1 means metre.
        // Example: 11811 px/m * 0.0254 + 0.5 = 300.5, stored as 300.
        if (type == "pHYs" && length == 9 && at + 8 + 9 <= data.size()) {
            const std::uint8_t* body = data.data() + at + 8;
            if (body[8] == 1) {
                info.XResolution = static_cast<int>(BigEndian32(body) * 0.0254 + 0.5);
                info.YResolution = static_cast<int>(BigEndian32(body + 4) * 0.0254 + 0.5);
            }
            // Any other unit leaves both resolutions at 0.
            return;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
}

// Least significant byte first, as BMP stores its header fields and pixels.
std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}

// One colour channel of a 32-bit bitmap pixel through its mask.
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask) {
    // An empty mask gives 0 for that channel, and it also keeps __builtin_ctz from being called
    // with 0, whose result is undefined.
    if (mask == 0) {
        return 0;
    }
    const int shift = __builtin_ctz(mask);
    const std::uint32_t maximum = mask >> shift;
    const std::uint32_t value = (pixel & mask) >> shift;
    // The field is shifted down and scaled to 0..255. Example: mask 0x3ff gives maximum 1023; a
    // value of 512 becomes 512 * 255 / 1023 = 127.
    return maximum == 255 ? value : value * 255 / maximum;
}

// The info header follows the 14-byte file header.
constexpr std::size_t kBmpInfoOffset = 14;

}  // namespace

bool IsBmp32(std::span<const std::uint8_t> data) {
    // 54 bytes cover the file header and a 40-byte info header; the file must start with "BM".
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const std::uint32_t headerSize = LittleEndian32(data.data() + kBmpInfoOffset);
    // The bit count sits at byte 28. A header size below 40 (the short core header) is refused.
    const int bitCount = data[28] | (data[29] << 8);
    return headerSize >= 40 && bitCount == 32;
}

bool Bmp32HeaderInfo(std::span<const std::uint8_t> data, TImageFileInfo& info) {
    if (!IsBmp32(data)) {
        return false;
    }
    const auto width = static_cast<std::int32_t>(LittleEndian32(data.data() + 18));
    const auto height = static_cast<std::int32_t>(LittleEndian32(data.data() + 22));
    // A negative height means the rows are stored top-down. INT32_MIN is refused because negating
    // it overflows.
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        return false;
    }
    info.Format = kFormatBmp;
    info.TotalPages = 1;
    info.Width = width;
    info.Height = height < 0 ? -height : height;
    // Reported as 24 bits because the decoder keeps three colour channels and no alpha.
    info.BitsPerPixel = 24;
    info.XResolution = 0;
    info.YResolution = 0;
    return true;
}

int Bmp32Decode(std::span<const std::uint8_t> data, TBitmap& bitmap) {
    if (!IsBmp32(data)) {
        return kImagingFailure;
    }
    const std::uint8_t* header = data.data();
    // The pixel data starts at the offset stored at byte 10, which may leave a gap after the
    // headers.
    const std::uint32_t pixelOffset = LittleEndian32(header + 10);
    const std::uint32_t headerSize = LittleEndian32(header + kBmpInfoOffset);
    const auto width = static_cast<std::int32_t>(LittleEndian32(header + 18));
    const auto signedHeight = static_cast<std::int32_t>(LittleEndian32(header + 22));
    // Compression 0 uses the default masks below. Compression 3 reads three masks at byte 54, but
    // only when the data reaches past them; any other value is refused.
    const std::uint32_t compression = LittleEndian32(header + 30);
    const bool topDown = signedHeight < 0;
    // Computed in 64 bits so that negating the height stays exact.
    const std::int64_t height = topDown ? -std::int64_t{signedHeight} : signedHeight;
    // Default layout of a 32-bit pixel read as a little-endian word: blue in the low byte, then
    // green, then red, with the top byte unused.
    std::uint32_t red = 0x00ff0000;
    std::uint32_t green = 0x0000ff00;
    std::uint32_t blue = 0x000000ff;
    if (compression == 3 && data.size() >= kBmpInfoOffset + std::max<std::uint32_t>(headerSize, 40) + 12) {
        red = LittleEndian32(header + 54);
        green = LittleEndian32(header + 58);
        blue = LittleEndian32(header + 62);
    } else if (compression != 0) {
        return kImagingFailure;
    }
    // The pixel area is checked in 64 bits against the data length. Example: 100 x 50 pixels at
    // offset 54 need 54 + 100 * 4 * 50 = 20054 bytes.
    if (!ImageSizeAcceptable(width, height, 32) ||
        std::uint64_t{pixelOffset} + std::uint64_t(width) * 4 * std::uint64_t(height) > data.size()) {
        PlatformLog("RasterCodecs", "BMP refused: size beyond the limits or the data");
        return kImagingFailure;
    }
    TBitmap decoded(pixCreate(width, static_cast<int>(height), 32));
    if (decoded.IsEmpty()) {
        return kImagingFailure;
    }
    pixSetSpp(decoded.Get(), 3);
    l_uint32* lines = pixGetData(decoded.Get());
    const int wordsPerLine = pixGetWpl(decoded.Get());
    for (std::int64_t row = 0; row < height; ++row) {
        // Bottom-up files fill the bitmap from its last line upwards.
        const std::int64_t y = topDown ? row : height - 1 - row;
        // Rows of 4-byte pixels are already whole words, so no padding is skipped between them.
        const std::uint8_t* source = header + pixelOffset + row * std::int64_t{width} * 4;
        l_uint32* line = lines + y * wordsPerLine;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = LittleEndian32(source + static_cast<std::ptrdiff_t>(x) * 4);
            line[x] = (Channel(pixel, red) << 24) | (Channel(pixel, green) << 16) | (Channel(pixel, blue) << 8);
        }
    }
    // Pixels per metre sit at bytes 38 and 42. Example: 3780 * 0.0254 + 0.5 = 96.5, stored as 96.
    const auto toDpi = [](std::uint32_t pixelsPerMetre) { return static_cast<int>(pixelsPerMetre * 0.0254 + 0.5); };
    decoded.SetResolution(toDpi(LittleEndian32(header + 38)), toDpi(LittleEndian32(header + 42)));
    bitmap = std::move(decoded);
    return kImagingSuccess;
}

// A header-only pass of the same reader, so header and decode agree on size and resolution.
bool JpegHeaderInfo(std::span<const std::uint8_t> data, TImageFileInfo& info) { return JpegRun(data, info, nullptr); }

int JpegDecode(std::span<const std::uint8_t> data, TBitmap& bitmap) {
    TImageFileInfo info;
    TBitmap decoded;
    // Decoded into a local so that the caller's bitmap is left untouched on failure.
    if (!JpegRun(data, info, &decoded) || decoded.IsEmpty()) {
        return kImagingFailure;
    }
    bitmap = std::move(decoded);
    return kImagingSuccess;
}

bool PngHeaderInfo(std::span<const std::uint8_t> data, TImageFileInfo& info) {
    // IHDR must be the first chunk, at byte 12 after the signature and its length. 33 bytes cover
    // the signature, length, type, 13-byte body and CRC.
    if (data.size() < 33 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    const std::uint32_t width = BigEndian32(data.data() + 16);
    const std::uint32_t height = BigEndian32(data.data() + 20);
    const int bitDepth = data[24];
    const int colourType = data[25];
    // Widths and heights of 0, or above 2^31 - 1, are refused.
    if (width == 0 || height == 0 || width > 0x7fffffffU || height > 0x7fffffffU) {
        return false;
    }
    info.Format = kFormatPng;
    info.TotalPages = 1;
    info.Width = static_cast<int>(width);
    info.Height = static_cast<int>(height);
    // 1-bit gray gives 1; gray and gray with alpha give 8; every other type gives 24 before the
    // palette case below.
    info.BitsPerPixel = (colourType == 0 && bitDepth == 1) ? 1 : ((colourType == 0 || colourType == 4) ? 8 : 24);
    if (colourType == 3) {
        info.BitsPerPixel = 8;  // palette pages are shown as gray or colour after decoding
    }
    info.XResolution = 0;
    info.YResolution = 0;
    PngResolution(data, info);
    return true;
}

int PngDecode(std::span<const std::uint8_t> data, TBitmap& bitmap) {
    TImageFileInfo info;
    // The size is checked before libpng is asked for the full-size buffer.
    if (!PngHeaderInfo(data, info) || !ImageSizeAcceptable(info.Width, info.Height, 32)) {
        PlatformLog("RasterCodecs", "PNG refused: no readable header or size beyond the limits");
        return kImagingFailure;
    }
    // The simplified reader keeps its warnings in image.message, never on the terminal.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
        PlatformLog("libpng", image.message);
        return kImagingFailure;
    }
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    // Alpha is dropped by the format asked for; libpng turns palette, 16-bit and alpha images into
    // 8-bit gray or RGB.
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // The background that libpng composites onto when it removes alpha, so transparent parts come
    // out white.
    const png_color white{255, 255, 255};
    const std::size_t stride = PNG_IMAGE_ROW_STRIDE(image);
    // The buffer size comes from libpng's own macro for the chosen format and stride.
    std::vector<std::uint8_t> buffer(PNG_IMAGE_BUFFER_SIZE(image, stride));
    if (png_image_finish_read(&image, &white, buffer.data(), static_cast<png_int_32>(stride), nullptr) == 0) {
        PlatformLog("libpng", image.message);
        png_image_free(&image);
        return kImagingFailure;
    }
    // Warnings are logged but the image is kept.
    if ((image.warning_or_error & PNG_IMAGE_WARNING) != 0) {
        PlatformLog("libpng", image.message);
    }
    const auto width = static_cast<int>(image.width);
    const auto height = static_cast<int>(image.height);
    // Gray pages are built as 8 bits first; 1-bit pages are thresholded below.
    TBitmap decoded(pixCreate(width, height, colour ? 32 : 8));
    if (decoded.IsEmpty()) {
        return kImagingFailure;
    }
    l_uint32* lines = pixGetData(decoded.Get());
    const int wordsPerLine = pixGetWpl(decoded.Get());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = buffer.data() + static_cast<std::size_t>(y) * stride;
        l_uint32* line = lines + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < width; ++x) {
            if (colour) {
                const std::uint8_t* rgb = row + static_cast<std::ptrdiff_t>(x) * 3;
                line[x] = (l_uint32{rgb[0]} << 24) | (l_uint32{rgb[1]} << 16) | (l_uint32{rgb[2]} << 8);
            } else {
                SET_DATA_BYTE(line, x, row[x]);
            }
        }
    }
    // A 1-bit gray file is expanded to 8-bit gray by libpng and brought back to 1 bit here. With a
    // threshold of 128, values below it become black.
    if (colour) {
        pixSetSpp(decoded.Get(), 3);
    } else if (info.BitsPerPixel == 1) {
        decoded = TBitmap(pixThresholdToBinary(decoded.Get(), 128));
        if (decoded.IsEmpty()) {
            return kImagingFailure;
        }
    }
    // The resolution comes from the pHYs chunk found by PngHeaderInfo, or stays 0.
    decoded.SetResolution(info.XResolution, info.YResolution);
    bitmap = std::move(decoded);
    return kImagingSuccess;
}

}  // namespace paxid
