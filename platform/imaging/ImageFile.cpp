/*
 * Detects the format of an image file or buffer from its first bytes and sends it to the decoder
 * for that format. TIFF goes through libtiff handles, PDF through its rasteriser, and JBIG through
 * its own codec. The common formats go through libvips with Leptonica as a fallback, and the rest
 * through Leptonica alone. Each public entry clears the pending error, installs the message
 * handlers, runs its work inside Guarded so that exceptions become failures, and passes the result
 * through Reported. Page loads also open a stop scope and drop any page finished after a stop.
 * Files other than TIFF are read whole, up to 1 GiB, and share the memory path used for buffers;
 * buffers are read strictly, as downloads that may be cut short.
 */
#include "platform/imaging/ImageFile.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/JbigCodec.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/PdfRaster.h"
#include "platform/imaging/RasterCodecs.h"
#include "platform/imaging/TiffCodec.h"
#include "platform/imaging/VipsCodec.h"

#include <leptonica/allheaders.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace paxid {

namespace {

// Files of the single-page formats and PDF are read whole; larger ones are refused.
constexpr std::int64_t kMaxWholeFileBytes = std::int64_t{1} << 30;
// This is enough bytes for every signature test, including a "%PDF-" header that does not start at
// offset 0.
constexpr std::size_t kSignatureBytes = 1024;

bool StartsWith(std::span<const std::uint8_t> data, std::string_view prefix) {
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

enum class TReadExtent { Head, Whole };

// Reads the first kSignatureBytes of fileName, or all of it up to
// kMaxWholeFileBytes; false when it cannot be opened or is too large to read whole.
bool ReadFileBytes(const std::string& fileName, TReadExtent extent, std::vector<std::uint8_t>& bytes) {
    // Head reads a longer file only up to the limit, while Whole refuses a file over the limit
    // rather than read part of it. Anything that is not a regular file is refused. A short read
    // stops the loop and trims the vector to what arrived, and the call still returns true.
    const std::int64_t limit =
        extent == TReadExtent::Head ? static_cast<std::int64_t>(kSignatureBytes) : kMaxWholeFileBytes;
    const int descriptor = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat status {};
    bool ok = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (ok) {
        const std::int64_t size = status.st_size;
        const std::int64_t wanted = std::min(size, limit);
        ok = size <= limit || extent == TReadExtent::Head;
        if (ok) {
            bytes.resize(static_cast<std::size_t>(wanted));
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
                if (got <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(got);
            }
            bytes.resize(done);
        }
    }
    ::close(descriptor);
    return ok;
}

std::int64_t SizeOfFile(const std::string& fileName) {
    struct stat status {};
    // Gives 0 when stat fails, so callers cannot tell an unreadable file from an empty one.
    return ::stat(fileName.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
}

bool IsTiffSignature(std::span<const std::uint8_t> head) {
    // These are classic TIFF and BigTIFF signatures, each in both byte orders.
    return StartsWith(head, std::string_view("II*\0", 4)) || StartsWith(head, std::string_view("MM\0*", 4)) ||
           StartsWith(head, std::string_view("II+\0", 4)) || StartsWith(head, std::string_view("MM\0+", 4));
}

bool IsPdfSignature(std::span<const std::uint8_t> head) {
    // The header may sit anywhere in the head, not only at its start; min keeps the view inside a
    // head that is shorter than kSignatureBytes.
    const std::string_view text(reinterpret_cast<const char*>(head.data()), std::min(head.size(), kSignatureBytes));
    return text.find("%PDF-") != std::string_view::npos;
}

// Leptonica formats: header first, so that an absurd size is refused before decoding.
int RasterFileInfo(std::span<const std::uint8_t> data, int format, int pageNo, TImageFileInfo& info) {
    // These formats hold one page, so only pageNo 0 or 1 succeeds.
    if (pageNo > 1) {
        return kImagingFailure;
    }
    if (format == kFormatJpeg) {
        return JpegHeaderInfo(data, info) ? kImagingSuccess : kImagingFailure;
    }
    if (format == kFormatPng) {
        return PngHeaderInfo(data, info) ? kImagingSuccess : kImagingFailure;
    }
    if (format == kFormatBmp && IsBmp32(data)) {
        return Bmp32HeaderInfo(data, info) ? kImagingSuccess : kImagingFailure;
    }
    l_int32 leptonicaFormat = 0;
    l_int32 width = 0;
    l_int32 height = 0;
    l_int32 bitsPerSample = 0;
    l_int32 samplesPerPixel = 0;
    l_int32 colormapped = 0;
    if (pixReadHeaderMem(data.data(), data.size(), &leptonicaFormat, &width, &height, &bitsPerSample,
                         &samplesPerPixel, &colormapped) != 0 ||
        width <= 0 || height <= 0) {
        return kImagingFailure;
    }
    info.Format = format;
    info.TotalPages = 1;
    info.Width = width;
    info.Height = height;
    // One bit without a colormap gives 1, other gray without a colormap gives 8, and everything
    // else, colormapped images included, gives 24.
    info.BitsPerPixel = (bitsPerSample == 1 && samplesPerPixel == 1 && colormapped == 0) ? 1
                        : (samplesPerPixel == 1 && colormapped == 0)                     ? 8
                                                                                         : 24;
    // The header reader states no resolution, so it stays 0 here.
    info.XResolution = 0;
    info.YResolution = 0;
    return kImagingSuccess;
}

int RasterLoadPage(std::span<const std::uint8_t> data, int format, int pageNo, TBitmap& bitmap, TImageFileInfo* info) {
    TImageFileInfo header;
    // The size is checked at 32 bits per pixel before any decoding, so an absurd header is refused
    // without allocating a page.
    if (RasterFileInfo(data, format, pageNo, header) != kImagingSuccess ||
        !ImageSizeAcceptable(header.Width, header.Height, 32)) {
        PlatformLog("ImageFile", "page refused: no readable header or size beyond the limits");
        return kImagingFailure;
    }
    TBitmap decoded;
    if (format == kFormatJpeg) {
        JpegDecode(data, decoded);
    } else if (format == kFormatPng) {
        PngDecode(data, decoded);
    } else if (format == kFormatBmp && IsBmp32(data)) {
        Bmp32Decode(data, decoded);
    } else {
        decoded = NormalizeDecodedPix(pixReadMem(data.data(), data.size()));
    }
    if (decoded.IsEmpty()) {
        return kImagingFailure;
    }
    // The header only fills Format and TotalPages; size, depth and resolution come from the
    // decoded bitmap, which may differ from what the header said.
    if (info != nullptr) {
        *info = header;
        info->Width = decoded.Width();
        info->Height = decoded.Height();
        info->BitsPerPixel = decoded.BitsPerPixel();
        info->XResolution = decoded.XResolution();
        info->YResolution = decoded.YResolution();
    }
    bitmap = std::move(decoded);
    return kImagingSuccess;
}

// 1-bit pages the general decoder would widen to gray: Windows bitmaps of one
// bit without compression, which Leptonica reads as they are.
bool IsPlainBitonalBmp(std::span<const std::uint8_t> data) {
    if (data.size() < 34) {
        return false;
    }
    // Reads a little-endian 32-bit value. Offset 14 holds the info header size, 28 the bit count
    // and 30 the compression, so 34 bytes cover them all.
    const auto little32 = [&data](std::size_t at) {
        return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
               (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
    };
    const std::uint32_t headerSize = little32(14);
    const int bitCount = data[28] | (data[29] << 8);
    // Info header sizes from 40 to 124 span the Windows variants that carry these fields at these
    // offsets.
    return headerSize >= 40 && headerSize <= 124 && bitCount == 1 && little32(30) == 0;
}

// Formats read by libvips: JPEG, PNG, GIF, WebP, HEIF and Windows bitmaps
// other than the plain 1-bit ones.
bool ReadByVips(std::span<const std::uint8_t> data, int format) {
    switch (format) {
    case kFormatJpeg:
    case kFormatPng:
    case kFormatGif:
    case kFormatWebP:
    case kFormatHeif:
        return true;
    case kFormatBmp:
        return !IsPlainBitonalBmp(data);
    default:
        return false;
    }
}

// A GIF whose global colour table is black and white only.
bool IsBlackAndWhiteGif(std::span<const std::uint8_t> data) {
    // Byte 10 is the screen descriptor's packed field. Its top bit says a global table is present,
    // and low bits of 0 mean a table of two entries, found at offsets 13 and 16. Nineteen bytes
    // cover both entries.
    if (data.size() < 19 || (data[10] & 0x80) == 0 || (data[10] & 0x07) != 0) {
        return false;
    }
    const auto gray = [&data](std::size_t at) {
        // An entry counts only when it is pure black or pure white; the two entries must then
        // differ.
        return data[at] == data[at + 1] && data[at + 1] == data[at + 2] && (data[at] == 0 || data[at] == 255);
    };
    return gray(13) && gray(16) && data[13] != data[16];
}

// A PNG of one bit of gray and a two-colour black and white GIF stay bitonal.
bool StoredBitonal(std::span<const std::uint8_t> data, int format) {
    TImageFileInfo header;
    return (format == kFormatPng && PngHeaderInfo(data, header) && header.BitsPerPixel == 1) ||
           (format == kFormatGif && IsBlackAndWhiteGif(data));
}

// libvips gives a PNG without a pHYs chunk 72 dots per inch; this layer
// gives 0 for a resolution the file does not state, so PNG keeps its own.
void KeepStatedPngResolution(std::span<const std::uint8_t> data, TBitmap* bitmap, TImageFileInfo* info) {
    TImageFileInfo header;
    if (!PngHeaderInfo(data, header)) {
        return;
    }
    // The bitmap takes the stated resolution even when that is 0, overwriting whatever libvips
    // gave.
    if (bitmap != nullptr && !bitmap->IsEmpty()) {
        bitmap->SetResolution(header.XResolution, header.YResolution);
    }
    if (info != nullptr) {
        info->XResolution = header.XResolution;
        info->YResolution = header.YResolution;
    }
}

// A whole file read into memory, or the data of a download that may still be cut short.
enum class TDataKind { File, Feed };

// Feed makes libvips strict, so a download that is cut short fails instead of giving a partial
// page.
int MemoryInfo(std::span<const std::uint8_t> data, int pageNo, TImageFileInfo& info, TDataKind kind) {
    const int format = DetectImageFormat(data);
    switch (format) {
    case 0:
        NoteImagingError("not an image of a known format");
        return kImagingFailure;
    case kFormatTiff: {
        TTiffHandle handle = OpenTiffMemory(data);
        return TiffPageInfo(handle.get(), pageNo, info);
    }
    case kFormatPdf:
        return PdfFileInfo(data, pageNo, info);
    case kFormatJbig:
        return (pageNo <= 1 && JbigHeaderInfo(data, info)) ? kImagingSuccess : kImagingFailure;
    default:
        if (ReadByVips(data, format)) {
            const TVipsSource source{.FileName = nullptr, .Data = data, .Strict = kind == TDataKind::Feed};
            int result = VipsFileInfo(source, format, pageNo, info);
            // When Leptonica's header reader succeeds where libvips failed, the libvips reason is
            // taken away so that Reported does not turn a success into a failure.
            if (result != kImagingSuccess && RasterFileInfo(data, format, pageNo, info) == kImagingSuccess) {
                TakeImagingError();
                result = kImagingSuccess;
            }
            if (result == kImagingSuccess && StoredBitonal(data, format)) {
                // libvips reports these pages wider than they are stored, so their depth is set
                // back to 1.
                info.BitsPerPixel = 1;
            }
            if (result == kImagingSuccess && format == kFormatPng) {
                KeepStatedPngResolution(data, nullptr, &info);
            }
            return result;
        }
        return RasterFileInfo(data, format, pageNo, info);
    }
}

int MemoryLoad(std::span<const std::uint8_t> data, int pageNo, TBitmap& bitmap, TImageFileInfo* info, TDataKind kind) {
    const int format = DetectImageFormat(data);
    switch (format) {
    case 0:
        NoteImagingError("not an image of a known format");
        return kImagingFailure;
    case kFormatTiff: {
        TTiffHandle handle = OpenTiffMemory(data);
        return TiffLoadPage(handle.get(), pageNo, bitmap, info);
    }
    case kFormatPdf:
        return PdfLoadPage(data, pageNo, bitmap, info);
    case kFormatJbig: {
        if (pageNo > 1) {
            return kImagingFailure;
        }
        const int result = JbigDecode(data, bitmap);
        // JbigHeaderInfo fills the other fields; width and height are then taken from the decoded
        // bitmap.
        if (result == kImagingSuccess && info != nullptr) {
            JbigHeaderInfo(data, *info);
            info->Width = bitmap.Width();
            info->Height = bitmap.Height();
        }
        return result;
    }
    default:
        if (ReadByVips(data, format)) {
            const TVipsSource source{.FileName = nullptr, .Data = data, .Strict = kind == TDataKind::Feed};
            // StoredBitonal asks libvips to keep a one-bit PNG or a black and white GIF at one
            // bit.
            if (VipsLoadPage(source, format, pageNo, StoredBitonal(data, format), bitmap, info) == kImagingSuccess) {
                if (format == kFormatPng) {
                    KeepStatedPngResolution(data, &bitmap, info);
                }
                return kImagingSuccess;
            }
            // A stop requested by the caller is not masked by a second decode through Leptonica.
            if (DecodeStopped()) {
                return kImagingFailure;
            }
            // What libvips refuses Leptonica may still read (a Windows bitmap
            // whose header misstates the file size, for one).
            const std::string reason = TakeImagingError();
            if (RasterLoadPage(data, format, pageNo, bitmap, info) == kImagingSuccess) {
                return kImagingSuccess;
            }
            NoteImagingError(reason);
            return kImagingFailure;
        }
        return RasterLoadPage(data, format, pageNo, bitmap, info);
    }
}

}  // namespace

bool ImageSizeAcceptable(std::int64_t width, std::int64_t height, int bitsPerPixel) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        return false;
    }
    // Rows are rounded up to whole 32-bit words: width 1001 at 1 bit gives (1001 + 31) / 32 * 4 =
    // 128 bytes. A depth below 1 counts as 1. The side limit keeps the 64-bit product from
    // overflowing.
    const std::int64_t rowBytes = (width * std::max(bitsPerPixel, 1) + 31) / 32 * 4;
    return rowBytes * height <= kMaxImageBytes;
}

int DetectImageFileFormat(const std::string& fileName) {
    std::vector<std::uint8_t> head;
    return ReadFileBytes(fileName, TReadExtent::Head, head) ? DetectImageFormat(head) : 0;
}

// Returns 0 for an unknown format. The fixed signatures are tested first, and PDF comes after them
// because its header may sit anywhere in the head. JBIG is tried last, through its header parser.
int DetectImageFormat(std::span<const std::uint8_t> head) {
    if (IsTiffSignature(head)) {
        return kFormatTiff;
    }
    if (StartsWith(head, "\xFF\xD8\xFF")) {
        return kFormatJpeg;
    }
    if (StartsWith(head, "\x89PNG\r\n\x1A\n")) {
        return kFormatPng;
    }
    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) {
        return kFormatGif;
    }
    if (StartsWith(head, "BM")) {
        return kFormatBmp;
    }
    if (head.size() >= 12 && StartsWith(head, "RIFF") && std::memcmp(head.data() + 8, "WEBP", 4) == 0) {
        return kFormatWebP;
    }
    // HEIF and AVIF files start with an ftyp box whose major brand sits at offset 8.
    if (head.size() >= 12 && std::memcmp(head.data() + 4, "ftyp", 4) == 0) {
        const std::string_view brand(reinterpret_cast<const char*>(head.data()) + 8, 4);
        for (std::string_view heif : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"}) {
            if (brand == heif) {
                return kFormatHeif;
            }
        }
    }
    if (IsPdfSignature(head)) {
        return kFormatPdf;
    }
    TImageFileInfo jbig;
    if (JbigHeaderInfo(head, jbig)) {
        return kFormatJbig;
    }
    return 0;
}

namespace {

// The boundary of each entry point: what escapes a decoder (an allocation
// that failed) is logged and becomes a failed call.
template <typename TWork>
int Guarded(const char* operation, TWork&& work) noexcept {
    // The work may throw from inside a decoder; this function is noexcept, so every exception must
    // stop here.
    try {
        return work();
    } catch (const std::exception& error) {
        PlatformLog("ImageFile", std::string(operation) + " EXCEPTION " + error.what());
    } catch (...) {
        PlatformLog("ImageFile", std::string(operation) + " EXCEPTION");
    }
    // Noting the reason allocates and could throw again, and nothing may escape a noexcept
    // function.
    try {
        NoteImagingError(std::string(operation) + ": out of memory or an internal fault");
    } catch (...) {
        // the log line above tells it
    }
    return kImagingFailure;
}

// A failure always has a reason; a success none. A decode asked to stop
// reports that, whatever its decoder made of the stop.
int Reported(int result) {
    // A stop overrides any result, even a success, and replaces whatever reason the decoder left.
    if (DecodeWasStopped()) {
        TakeImagingError();
        NoteImagingError("stopped");
        return kImagingStopped;
    }
    if (result == kImagingSuccess) {
        TakeImagingError();
    } else {
        const std::string reason = TakeImagingError();
        // A failure without a reason gets a generic one, so the caller always finds text.
        NoteImagingError(reason.empty() ? "the file cannot be decoded" : reason);
    }
    return result;
}

// A stopped decode hands out no page, even one its decoder finished.
int Stopped(int result, TBitmap& bitmap) {
    // Only kImagingStopped empties the bitmap; any other failure leaves it as the decoder left it.
    if (result == kImagingStopped) {
        bitmap = TBitmap();
    }
    return result;
}

int FileInfoOfFile(const std::string& fileName, int pageNo, TImageFileInfo& info) {
    // Reset first, so a failure leaves zeroed fields. SizeDisk is set even on failure.
    info = TImageFileInfo{};
    std::vector<std::uint8_t> head;
    if (!ReadFileBytes(fileName, TReadExtent::Head, head)) {
        return kImagingFailure;
    }
    int result = kImagingFailure;
    if (IsTiffSignature(head)) {
        // TIFF pages are walked through the file itself, never read whole.
        TTiffHandle handle = OpenTiffFile(fileName, "r");
        result = TiffPageInfo(handle.get(), pageNo, info);
    } else {
        std::vector<std::uint8_t> data;
        if (ReadFileBytes(fileName, TReadExtent::Whole, data)) {
            result = MemoryInfo(data, pageNo, info, TDataKind::File);
        }
    }
    info.SizeDisk = SizeOfFile(fileName);
    return result;
}

// Unlike FileInfoOfFile, this sets SizeDisk only on success. A failed whole read notes nothing
// here, so Reported supplies the generic reason.
int LoadPageOfFile(const std::string& fileName, int pageNo, TBitmap& bitmap, TImageFileInfo* info) {
    std::vector<std::uint8_t> head;
    if (!ReadFileBytes(fileName, TReadExtent::Head, head)) {
        NoteImagingError("the file cannot be read");
        return kImagingFailure;
    }
    int result = kImagingFailure;
    if (IsTiffSignature(head)) {
        TTiffHandle handle = OpenTiffFile(fileName, "r");
        result = TiffLoadPage(handle.get(), pageNo, bitmap, info);
    } else {
        std::vector<std::uint8_t> data;
        if (ReadFileBytes(fileName, TReadExtent::Whole, data)) {
            result = MemoryLoad(data, pageNo, bitmap, info, TDataKind::File);
        }
    }
    if (result == kImagingSuccess && info != nullptr) {
        info->SizeDisk = SizeOfFile(fileName);
    }
    return result;
}

}  // namespace

int FileInfo(const std::string& fileName, int pageNo, TImageFileInfo& info) {
    InstallImagingMessageHandlers();
    // This drops a reason left over from an earlier call so that it cannot be reported as this
    // call's reason.
    TakeImagingError();
    return Reported(Guarded("FileInfo", [&] { return FileInfoOfFile(fileName, pageNo, info); }));
}

// Returns nothing for maxPages below 1, an unreadable head, an unknown format or a PDF. The
// pending error is cleared at the end, so this call leaves no reason behind.
std::vector<TImageFileInfo> FilePageInfos(const std::string& fileName, int maxPages) {
    InstallImagingMessageHandlers();
    std::vector<TImageFileInfo> pages;
    try {
        std::vector<std::uint8_t> head;
        if (maxPages < 1 || !ReadFileBytes(fileName, TReadExtent::Head, head)) {
            return pages;
        }
        if (IsTiffSignature(head)) {
            TTiffHandle handle = OpenTiffFile(fileName, "r");
            pages = TiffPageInfos(handle.get(), maxPages);
        } else if (const int format = DetectImageFormat(head); format != 0 && format != kFormatPdf) {
            std::vector<std::uint8_t> data;
            TImageFileInfo first;
            if (ReadFileBytes(fileName, TReadExtent::Whole, data) &&
                MemoryInfo(data, 1, first, TDataKind::File) == kImagingSuccess) {
                // With TotalPages 0, the first page is still kept. For a GIF of 5 frames and
                // maxPages 3, three copies of the first are stored and the loop below starts at
                // page 4, so it reads none.
                const int count = std::min(first.TotalPages, maxPages);
                pages.reserve(static_cast<std::size_t>(std::max(count, 1)));
                pages.push_back(first);
                // Every frame of a GIF is drawn on the image's one screen, so
                // all share the first one's size; asking the decoder frame by
                // frame would read the file again for each.
                if (format == kFormatGif) {
                    pages.resize(static_cast<std::size_t>(std::max(count, 1)), first);
                }
                for (int page = static_cast<int>(pages.size()) + 1; page <= count; ++page) {
                    TImageFileInfo info;
                    // For other formats the walk stops at the first page that fails, leaving the
                    // pages found so far.
                    if (MemoryInfo(data, page, info, TDataKind::File) != kImagingSuccess) {
                        break;
                    }
                    pages.push_back(info);
                }
            }
        }
    } catch (const std::exception& error) {
        // Sizes are a courtesy of the header walk: without them the pages keep 0.
        PlatformLog("ImageFile", std::string("FilePageInfos EXCEPTION ") + error.what());
        pages.clear();
    } catch (...) {
        PlatformLog("ImageFile", "FilePageInfos EXCEPTION");
        pages.clear();
    }
    TakeImagingError();
    return pages;
}

int LoadPage(const std::string& fileName, int pageNo, TBitmap& bitmap, TImageFileInfo* info,
             const TDecodeStop& stop) {
    InstallImagingMessageHandlers();
    TakeImagingError();
    // The scope lives through the whole decode. Stopped wraps Reported, so its kImagingStopped
    // empties the bitmap.
    const TDecodeStopScope scope(stop);
    return Stopped(Reported(Guarded("LoadPage", [&] { return LoadPageOfFile(fileName, pageNo, bitmap, info); })),
                   bitmap);
}

int LoadPageReduced(const std::string& fileName, int pageNo, int boxWidth, int boxHeight, TBitmap& bitmap,
                    const TDecodeStop& stop) {
    InstallImagingMessageHandlers();
    TakeImagingError();
    const TDecodeStopScope scope(stop);
    return Stopped(Reported(Guarded("LoadPageReduced", [&] {
        std::vector<std::uint8_t> head;
        // JPEG is read by libvips from the file name. TIFF has its own reduced load. Any other
        // format, or a head that could not be read, is loaded at full size, and boxWidth and
        // boxHeight go unused.
        if (ReadFileBytes(fileName, TReadExtent::Head, head) && DetectImageFormat(head) == kFormatJpeg) {
            const TVipsSource source{.FileName = &fileName, .Data = {}, .Strict = false};
            return VipsLoadPageReduced(source, kFormatJpeg, pageNo, boxWidth, boxHeight, bitmap);
        }
        if (IsTiffSignature(head)) {
            TTiffHandle handle = OpenTiffFile(fileName, "r");
            return TiffLoadPageReduced(handle.get(), pageNo, boxWidth, boxHeight, bitmap);
        }
        return LoadPageOfFile(fileName, pageNo, bitmap, nullptr);
    })), bitmap);
}

// Returns the pending reason and clears it.
std::string TakeLoadError() { return TakeImagingError(); }

int StoredOrientation(std::span<const std::uint8_t> data) {
    InstallImagingMessageHandlers();
    // Returns 1 for anything that is not JPEG, and also when libvips throws a standard exception.
    if (DetectImageFormat(data) != kFormatJpeg) {
        return 1;
    }
    try {
        return VipsOrientation(TVipsSource{.FileName = nullptr, .Data = data, .Strict = false});
    } catch (const std::exception& error) {
        PlatformLog("ImageFile", std::string("StoredOrientation EXCEPTION ") + error.what());
        return 1;
    }
}

int FileInfoMemory(std::span<const std::uint8_t> data, int pageNo, TImageFileInfo& info) {
    InstallImagingMessageHandlers();
    TakeImagingError();
    // Reset before the work, so a failure leaves zeroed fields. SizeDisk then takes the buffer's
    // length whatever the result.
    info = TImageFileInfo{};
    return Reported(Guarded("FileInfoMemory", [&] {
        const int result = MemoryInfo(data, pageNo, info, TDataKind::Feed);
        info.SizeDisk = static_cast<std::int64_t>(data.size());
        return result;
    }));
}

int LoadPageMemory(std::span<const std::uint8_t> data, int pageNo, TBitmap& bitmap, TImageFileInfo* info,
                   const TDecodeStop& stop) {
    InstallImagingMessageHandlers();
    TakeImagingError();
    const TDecodeStopScope scope(stop);
    return Stopped(Reported(Guarded("LoadPageMemory", [&] {
        // Feed reads the buffer strictly; SizeDisk is set only on success, as with files.
        const int result = MemoryLoad(data, pageNo, bitmap, info, TDataKind::Feed);
        if (result == kImagingSuccess && info != nullptr) {
            info->SizeDisk = static_cast<std::int64_t>(data.size());
        }
        return result;
    })), bitmap);
}

}  // namespace paxid
