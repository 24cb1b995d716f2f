/*
 * Converts between Qt images and the leptonica-backed TBitmap, and writes an edited page back to
 * disk. ImageToBitmap copies pixels row by row into the bitmap's words. WriteBackPage either
 * rewrites one page inside a multi-page TIFF or saves the whole file into a temporary sibling that
 * a rename then puts in place. WritePageAs goes through a temporary file in every case. Both
 * writers report through TWriteBackResult and log under one sender name.
 */
#include "views/pImageEdit.h"

#include "document/pPageConvert.h"
#include "foundation/pContentTypes.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"

#include <leptonica/allheaders.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace paxid {

namespace {

// Sender name under which every log line of the writers appears.
constexpr const char* kSender = "TImageView";

// The umask can only be read by setting it, so it is set to 0 and put straight back; the value
// returned is the one that was in force.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The five TIFF variants; only these take the page-replacing path of WriteBackPage for multi-page
// files.
bool IsTiff(int format) {
    return format == kFormatTiff || format == kFormatTiffJpeg || format == kFormatTiffLzw ||
           format == kFormatTiffG3 || format == kFormatTiffG4;
}

// A new empty file beside fileName with its permissions, for a save that
// then replaces fileName by a rename; empty when it cannot be made.
std::string MakeSiblingTemporary(const std::string& fileName) {
    // mkstemp replaces the trailing six X characters in place, so the template must end with them;
    // placing the file beside the target keeps the later rename on one file system.
    std::string temporary = fileName + ".XXXXXX";
    // mkstemp creates the file with mode 0600; without the fchmod below, the replaced file would
    // end up readable by its owner only.
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return {};
    }
    // Copies the permission bits, including set-id and sticky (07777). If the original cannot be
    // stat'ed, the temporary keeps mkstemp's mode.
    struct stat original {};
    if (::stat(fileName.c_str(), &original) == 0) {
        ::fchmod(descriptor, original.st_mode & 07777);
    }
    ::close(descriptor);
    return temporary;
}

}  // namespace

// G3 and G4 TIFF, JBIG and G4-in-PDF; SaveChanges uses this to ask before a gray or colour page
// goes into such a format.
bool IsBitonalFormat(int format) {
    return format == kFormatTiffG4 || format == kFormatTiffG3 || format == kFormatJbig || format == kFormatPdfG4;
}

// A null image gives an empty bitmap, and so does a failed allocation or a failed format
// conversion at either branch.
TBitmap ImageToBitmap(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    const int width = image.width();
    const int height = image.height();
    // Both bit orders of Qt's 1-bit format count as two-colour.
    const bool mono = image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
    // Gray images without alpha are expanded to 8 bits per pixel and copied byte by byte with
    // SET_DATA_BYTE, which handles the byte order inside each 32-bit word.
    if (mono || (image.isGrayscale() && !image.hasAlphaChannel())) {
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        TBitmap bitmap = TBitmap::Create(width, height, 8);
        if (bitmap.IsEmpty() || gray.isNull()) {
            return {};
        }
        Pix* pix = bitmap.Get();
        const int wordsPerLine = pixGetWpl(pix);
        l_uint32* data = pixGetData(pix);
        for (int y = 0; y < height; ++y) {
            l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
            const uchar* in = gray.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                SET_DATA_BYTE(line, x, in[x]);
            }
        }
        // A two-colour source is first built as 8-bit gray and only then reduced to 1 bit, so the
        // reduction works from plain 0 and 255 values.
        if (mono) {
            ConvertColorResolution(bitmap, 1);
        }
        return bitmap;
    }
    // Every other image goes through ARGB32 so that each pixel can be read as one QRgb, whatever
    // its source format.
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    TBitmap bitmap = TBitmap::Create(width, height, 24);
    if (bitmap.IsEmpty() || rgb.isNull()) {
        return {};
    }
    Pix* pix = bitmap.Get();
    const int wordsPerLine = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    for (int y = 0; y < height; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb value = in[x];
            const std::uint32_t alpha = static_cast<std::uint32_t>(qAlpha(value));
            const std::uint32_t red = CompositeOverWhite(static_cast<std::uint32_t>(qRed(value)), alpha);
            const std::uint32_t green = CompositeOverWhite(static_cast<std::uint32_t>(qGreen(value)), alpha);
            const std::uint32_t blue = CompositeOverWhite(static_cast<std::uint32_t>(qBlue(value)), alpha);
            // Red goes in the top byte, then green and blue, with the low byte left zero; for
            // example, opaque pure red becomes 0xFF000000.
            line[x] = (red << 24) | (green << 16) | (blue << 8);
        }
    }
    return bitmap;
}

// Returns Ok with an empty Reason on success. Every early return leaves the file untouched, and
// the checks run in order: empty bitmap, write access, page range.
TWriteBackResult WriteBackPage(const std::string& fileName, int pageNo, const TBitmap& bitmap, int format,
                               int bitsPerPixel, int jpegQuality) {
    WriteLog(kSender, "WriteBackPage BEGIN " + fileName + " page " + std::to_string(pageNo) + " format " +
                          std::to_string(format));
    TWriteBackResult result;
    if (bitmap.IsEmpty()) {
        result.Reason = "there is no image to save";
        return result;
    }
    // Checked before anything is written, so a read-only file fails with a clear reason instead of
    // a failed rename.
    if (::access(fileName.c_str(), W_OK) != 0) {
        result.Reason = "the file cannot be written: " + fileName;
        WriteLog(kSender, "WriteBackPage END " + result.Reason);
        return result;
    }
    // Quality 0 for group 4, PNG and all bitonal formats, whose encoders take no JPEG factor;
    // every other format gets jpegQuality.
    const int quality = format == kFormatTiffG4 || format == kFormatPng || IsBitonalFormat(format) ? 0 : jpegQuality;
    TImageFileInfo info;
    // If the file cannot be inspected, it is treated as a single page, so only page 1 (or 0) gets
    // through the range check below.
    const int pages = FileInfo(fileName, pageNo, info) == kImagingSuccess ? info.TotalPages : 1;
    // Page 0 and negative numbers mean the first page. For example, pageNo 0 on a 3-page file
    // writes page 1, while pageNo 5 fails with "the file has no page 5".
    const int page = pageNo < 1 ? 1 : pageNo;
    if (page > pages) {
        result.Reason = "the file has no page " + std::to_string(page) + ": " + fileName;
        WriteLog(kSender, "WriteBackPage END " + result.Reason);
        return result;
    }
    // Only a multi-page TIFF is edited in place; a single-page TIFF falls to the whole-file path
    // below, like any other format.
    if (IsTiff(format) && pages > 1) {
        if (format == kFormatTiffG4) {
            // The page alone as group 4, then the file rebuilt around it with
            // the other pages' compressed data copied as it stands.
            const std::string pageFile = MakeTempFileName(".tif");
            // The page is written as a single-page group-4 file at 1 bit with quality 0;
            // ReplaceTiffPage only runs when that save succeeded.
            const bool saved = SaveBitmap(pageFile, bitmap, kFormatTiffG4, 1, 0, 0) == kImagingSuccess;
            const bool replaced = saved && ReplaceTiffPage(fileName, page, pageFile);
            // The temporary page file is removed whether or not the replacement worked.
            std::remove(pageFile.c_str());
            result.Ok = replaced;
        } else {
            result.Ok = SaveBitmap(fileName, bitmap, format, bitsPerPixel, quality, kSaveReplacePage, page) ==
                        kImagingSuccess;
        }
    } else {
        // Single-page files and non-TIFF formats are written whole into a sibling file with the
        // original's permissions.
        const std::string temporary = MakeSiblingTemporary(fileName);
        if (temporary.empty()) {
            result.Reason = "no temporary file can be made beside " + fileName;
            WriteLog(kSender, "WriteBackPage END " + result.Reason);
            return result;
        }
        // The rename runs only after a successful save. On a POSIX file system it replaces
        // fileName in one step, so readers see either the old file or the new one.
        result.Ok = SaveBitmap(temporary, bitmap, format, bitsPerPixel, quality, 0) == kImagingSuccess &&
                    ::rename(temporary.c_str(), fileName.c_str()) == 0;
        if (!result.Ok) {
            std::remove(temporary.c_str());
        }
    }
    if (!result.Ok) {
        result.Reason = "the page could not be written in its format (" + std::to_string(format) + "): " + fileName;
    }
    WriteLog(kSender, std::string("WriteBackPage END ") + (result.Ok ? "saved" : result.Reason));
    return result;
}

TWriteBackResult WritePageAs(const std::string& fileName, const TBitmap& bitmap, int jpegQuality) {
    TWriteBackResult result;
    if (bitmap.IsEmpty()) {
        result.Reason = "there is no image to save";
        return result;
    }
    std::string extension = ExtractFileExt(fileName);
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool bitonal = bitmap.BitsPerPixel() == 1;
    const bool tiff = extension == ".tif" || extension == ".tiff";
    // A 1-bit page is saved as group-4 TIFF whatever the extension. Otherwise the lowered
    // extension decides: an 8-bit page saved as "scan.TIF" becomes JPEG-in-TIFF, and under
    // "scan.png" it is written as JPEG.
    const int format = bitonal ? kFormatTiffG4 : tiff ? kFormatTiffJpeg : kFormatJpeg;
    std::string temporary = fileName + ".XXXXXX";
    // The new file's mode is then set to 0644 less the umask, as a plain create would give: umask
    // 022 leaves 0644, and umask 077 leaves 0600.
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        result.Reason = "the file cannot be written: " + fileName;
        return result;
    }
    ::fchmod(descriptor, 0644 & ~CurrentUmask());
    ::close(descriptor);
    result.Ok = SaveBitmap(temporary, bitmap, format, bitonal ? 1 : bitmap.BitsPerPixel(), bitonal ? 0 : jpegQuality,
                           0) == kImagingSuccess &&
                ::rename(temporary.c_str(), fileName.c_str()) == 0;
    if (!result.Ok) {
        std::remove(temporary.c_str());
        result.Reason = "the page could not be written: " + fileName;
    }
    WriteLog(kSender, std::string("WritePageAs ") + fileName + (result.Ok ? " written" : " failed"));
    return result;
}

}  // namespace paxid
