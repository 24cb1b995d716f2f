/*
 * Writes bitmaps and already-compressed pages into image files chosen by format number. Save first
 * converts the page to the depth its format stores, then routes it. TIFF formats either go into a
 * libtiff handle held in the session's target, or rebuild the file when a page is replaced. PDF
 * formats become pages of a TPdfWriter. Single-page formats are encoded by leptonica or the JBIG
 * codec and written at once. The target stays open while later calls append to the same file, and
 * is completed by Commit, by a save to another file, or by the destructor; SaveCompressed and
 * SaveCompressedG4 copy stored data without decoding it.
 */
#include "platform/imaging/ImageSave.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/CompressedPage.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/JbigCodec.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/PdfWriter.h"
#include "platform/imaging/TiffCodec.h"
#include "platform/imaging/TiffWriters.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <vector>

namespace paxid {

namespace {

// A page without resolution is laid out at this many dots per inch in a PDF.
constexpr int kDefaultPdfDpi = 300;
// PDF page sizes are in points, 72 to the inch.
constexpr double kPointsPerInch = 72.0;

// Only a regular file counts, so a missing path or a directory makes appending callers open with
// "w" instead of "a".
bool FileExistsHere(const std::string& fileName) {
    struct stat status {};
    return ::stat(fileName.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The file is created or truncated first, so a failed write leaves a partial file behind. The loop
// repeats because write may take fewer bytes than asked, and a zero or negative return stops it.
// The result is true only when every byte was written and close succeeded; with size 0 the file is
// left empty.
bool WriteBytes(const std::string& fileName, const std::uint8_t* data, std::size_t size) {
    const int descriptor = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(descriptor, data + done, size - done);
        if (wrote <= 0) {
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return ::close(descriptor) == 0 && done == size;
}

// Leptonica allocates encoded bytes with its own allocator.
struct TLeptonicaBytes {
    // Filled by a pixWriteMem call and released by lept_free in the destructor, also when encoding
    // fails.
    l_uint8* Data = nullptr;
    std::size_t Size = 0;
    ~TLeptonicaBytes() { lept_free(Data); }
};

// Plain uncompressed kFormatTiff is included, so it takes the TIFF target path in Save.
bool IsTiffFormat(int format) {
    return format == kFormatTiffG4 || format == kFormatTiffJpeg || format == kFormatTiff || format == kFormatTiffLzw ||
           format == kFormatTiffG3;
}
// kFormatPdf (148) is not a written format, so Save refuses it.
bool IsPdfFormat(int format) { return format == kFormatPdfG4 || format == kFormatPdfJpeg; }

// The depth a format stores: group 4 and JBIG are bitonal, JPEG is gray or colour.
int StoredBitsPerPixel(int format, int bitsPerPixel) {
    // For example, JPEG asked for 1 bit gives 8 and asked for 32 gives 24; PNG asked for 8 keeps
    // 8, and any depth other than 1 or 8 becomes 24.
    switch (format) {
    case kFormatTiffG4:
    case kFormatTiffG3:
    case kFormatPdfG4:
    case kFormatJbig:
        return 1;
    case kFormatJpeg:
    case kFormatTiffJpeg:
    case kFormatPdfJpeg:
        return bitsPerPixel == 8 || bitsPerPixel == 1 ? 8 : 24;
    default:
        return bitsPerPixel == 1 || bitsPerPixel == 8 ? bitsPerPixel : 24;
    }
}

// Works on a copy so the caller's bitmap is untouched. A bitsPerPixel of 0 or less keeps the
// bitmap's own depth before the format's mapping; for example, a 24-bit page saved as group 4 is
// converted to 1 bit.
bool PrepareBitmap(const TBitmap& bitmap, int format, int bitsPerPixel, TBitmap& prepared) {
    prepared = bitmap;
    const int requested = bitsPerPixel <= 0 ? bitmap.BitsPerPixel() : bitsPerPixel;
    return ConvertColorResolution(prepared, StoredBitsPerPixel(format, requested));
}

// A resolution of 0 or less falls back to kDefaultPdfDpi. For example, 2480 pixels at 300 dpi give
// 2480 * 72 / 300 = 595.2 points.
double PointsOf(int pixels, int resolution) {
    return pixels * kPointsPerInch / (resolution > 0 ? resolution : kDefaultPdfDpi);
}

// The page is exactly the image's physical size, and the image is drawn from the origin to fill
// it.
bool AddPdfPage(TPdfWriter& writer, TPdfImage&& image, int xResolution, int yResolution) {
    const double width = PointsOf(image.Width, xResolution);
    const double height = PointsOf(image.Height, yResolution);
    return writer.AddPage(width, height) && writer.DrawImage(std::move(image), 0, 0, width, height);
}

// JBIG is encoded by the project's own codec into a vector; every other format goes through
// leptonica's in-memory writers.
bool SaveSinglePage(const std::string& fileName, const TBitmap& bitmap, int format, int quality) {
    if (format == kFormatJbig) {
        std::vector<std::uint8_t> encoded;
        return JbigEncode(bitmap, encoded) && WriteBytes(fileName, encoded.data(), encoded.size());
    }
    TLeptonicaBytes encoded;
    // Leptonica returns 0 on success, so starting at 1 treats any path that sets nothing as
    // failure.
    int status = 1;
    switch (format) {
    case kFormatBmp:
        status = pixWriteMemBmp(&encoded.Data, &encoded.Size, bitmap.Get());
        break;
    case kFormatPng:
        // A gamma of 0.0 writes no gamma value into the PNG.
        status = pixWriteMemPng(&encoded.Data, &encoded.Size, bitmap.Get(), 0.0F);
        break;
    case kFormatGif:
        // Colour pages are reduced to a palette of 256 colours.
        status = pixWriteMemGif(&encoded.Data, &encoded.Size, bitmap.Get());
        break;
    case kFormatWebP:
        // Lossless, so that saving an edited page back loses nothing more.
        status = pixWriteMemWebP(&encoded.Data, &encoded.Size, bitmap.Get(), 100, 1);
        break;
    // kFormatJpeg lands here; quality is the 1..100 value, and the final 0 writes a baseline, not
    // progressive, JPEG.
    default:
        status = pixWriteMemJpeg(&encoded.Data, &encoded.Size, bitmap.Get(), quality, 0);
        break;
    }
    // Nothing is written unless encoding succeeded, so a failed encode leaves an existing file as
    // it was.
    return status == 0 && WriteBytes(fileName, encoded.Data, encoded.Size);
}

// Writes bitmap as the next page of handle in the TIFF format given.
bool WriteTiffPage(tiff* handle, const TBitmap& bitmap, int format, int quality) {
    // Group 4 and JPEG go through TiffWritePage with a bool choosing between them; the rest are
    // written in strips, with plain kFormatTiff uncompressed.
    switch (format) {
    case kFormatTiffG4:
        return TiffWritePage(handle, bitmap, true, quality);
    case kFormatTiffJpeg:
        return TiffWritePage(handle, bitmap, false, quality);
    case kFormatTiffLzw:
        return TiffWriteStripPage(handle, bitmap, TTiffStripCompression::Lzw);
    case kFormatTiffG3:
        return TiffWriteStripPage(handle, bitmap, TTiffStripCompression::GroupThree);
    default:
        return TiffWriteStripPage(handle, bitmap, TTiffStripCompression::None);
    }
}

// Rebuilds fileName with page pageNo replaced by bitmap; the other pages are
// copied as they are stored. The file is replaced only when all pages were written.
bool ReplaceTiffPageOf(const std::string& fileName, int pageNo, const TBitmap& bitmap, int format, int quality) {
    TTiffHandle source = OpenTiffFile(fileName, "r");
    if (!source) {
        return false;
    }
    const int count = TiffPageCount(source.get());
    // Page numbers here are strictly 1-based: pageNo 0 or past the last page fails before any file
    // is created.
    if (count < 1 || pageNo < 1 || pageNo > count) {
        return false;
    }
    // The temporary file sits beside the original, so the final rename stays within one file
    // system and replaces the file in one step.
    std::string temporary = fileName + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return false;
    }
    struct stat original {};
    // mkstemp creates the file readable by its owner only, so the original's permission bits are
    // copied onto it. The descriptor is then closed because libtiff reopens the file by name.
    if (::stat(fileName.c_str(), &original) == 0) {
        ::fchmod(descriptor, original.st_mode & 07777);
    }
    ::close(descriptor);
    bool ok = true;
    {
        // Scoped so the destination handle closes, and libtiff writes its last directory, before
        // the rename.
        TTiffHandle destination = OpenTiffFile(temporary, "w");
        ok = destination != nullptr;
        for (int page = 1; ok && page <= count; ++page) {
            if (page == pageNo) {
                ok = WriteTiffPage(destination.get(), bitmap, format, quality);
                continue;
            }
            // TIFFSetDirectory counts from 0, so page N is directory N - 1.
            ok = TIFFSetDirectory(source.get(), static_cast<tdir_t>(page - 1)) == 1 &&
                 TiffCopyPageRaw(source.get(), destination.get());
            if (!ok) {
                // A page stored in a way that cannot be copied is written
                // again, without loss: group 4 or LZW.
                TBitmap other;
                ok = TiffLoadPage(source.get(), page, other, nullptr) == kImagingSuccess &&
                     WriteTiffPage(destination.get(), other,
                                   other.BitsPerPixel() == 1 ? kFormatTiffG4 : kFormatTiffLzw, quality);
            }
        }
    }
    // On any failure the temporary file is removed and the original is left untouched.
    if (ok && ::rename(temporary.c_str(), fileName.c_str()) == 0) {
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

bool CanWriteFormat(int format) {
    switch (format) {
    case kFormatGif:
    case kFormatTiff:
    case kFormatBmp:
    case kFormatJpeg:
    case kFormatTiffJpeg:
    case kFormatTiffLzw:
    case kFormatTiffG3:
    case kFormatTiffG4:
    case kFormatPng:
    case kFormatJbig:
    case kFormatPdfG4:
    case kFormatPdfJpeg:
    case kFormatWebP:
        return true;
    default:
        return false;
    }
}

// Depths other than 1, 8 and 24 are refused for every format. For example, GIF at 24 bits is
// false, PNG at 24 is true, and G4 at 8 is false.
bool FormatHoldsDepth(int format, int bitsPerPixel) {
    if (!CanWriteFormat(format) || (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24)) {
        return false;
    }
    switch (format) {
    case kFormatTiffG3:
    case kFormatTiffG4:
    case kFormatJbig:
    case kFormatPdfG4:
        return bitsPerPixel == 1;
    case kFormatJpeg:
    case kFormatTiffJpeg:
    case kFormatPdfJpeg:
        return bitsPerPixel != 1;
    case kFormatGif:
        return bitsPerPixel != 24;
    default:
        return true;
    }
}

int PageSaveFormat(const std::string& fileName, int bitsPerPixel) {
    if (bitsPerPixel == 1) {
        return kFormatTiffG4;
    }
    // Searching for '/' as well keeps a dot in a directory name from counting. For example,
    // "scans.v2/page" finds the slash, has no extension and gives JPEG, while "page.TIF" gives
    // JPEG-compressed TIFF.
    const std::size_t dot = fileName.find_last_of("./");
    std::string extension = dot == std::string::npos || fileName[dot] != '.' ? std::string() : fileName.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".tif" || extension == ".tiff" ? kFormatTiffJpeg : kFormatJpeg;
}

int JpegQualityFromFactor(int qualityFactor) {
    const int factor = std::clamp(qualityFactor, 2, 255);
    // Maps 2..255 linearly onto 100..1; values outside are clamped first. For example, 2 gives
    // 100, 255 gives 1, and 128 gives lround(100 - 126 * 99 / 253) = lround(50.70) = 51.
    return static_cast<int>(std::lround(100.0 - (factor - 2) * 99.0 / 253.0));
}

// The file a session keeps open: a TIFF being appended to or a PDF being built.
struct TSaveSession::TTarget {
    std::string FileName;
    TTiffHandle Tiff;
    TPdfWriter Pdf;

    // Only the PDF commit decides the result; closing the TIFF reports nothing. A session's paths
    // fill either Tiff or Pdf for one target, not both.
    bool Complete() {
        bool ok = true;
        if (Tiff) {
            // Closing writes libtiff's pending directory data.
            Tiff.reset();
        }
        if (Pdf.IsOpen()) {
            ok = Pdf.Commit();
        }
        return ok;
    }
};

// A source file as it was when opened; a changed file is opened again.
struct TSaveSession::TSource {
    std::string FileName;
    // -1 until SourceTiff records the file's state at opening.
    std::int64_t Size = -1;
    std::int64_t ModifiedNanoseconds = -1;
    TTiffHandle Tiff;
};

namespace {

// A file that cannot be stat'ed counts as changed. Modification time is compared in nanoseconds,
// so any rewrite that changes size or time forces a reopen.
bool SameFileState(const std::string& fileName, std::int64_t size, std::int64_t modified) {
    struct stat status {};
    return ::stat(fileName.c_str(), &status) == 0 && status.st_size == size &&
           static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec == modified;
}

}  // namespace

tiff* TSaveSession::SourceTiff(const std::string& sourceFile) {
    // The cached handle is reused only for the same name, an unchanged file, and a file that is
    // not the session's open target being written.
    if (FSource && FSource->FileName == sourceFile &&
        SameFileState(sourceFile, FSource->Size, FSource->ModifiedNanoseconds) &&
        !(FTarget && FTarget->FileName == sourceFile)) {
        return FSource->Tiff.get();
    }
    // The old source is dropped before reopening, so a failed open leaves no stale handle behind.
    FSource.reset();
    struct stat status {};
    if (::stat(sourceFile.c_str(), &status) != 0) {
        return nullptr;
    }
    auto source = std::make_unique<TSource>();
    source->FileName = sourceFile;
    source->Size = status.st_size;
    // Seconds and nanoseconds are combined the same way as in SameFileState; for example, 1 s and
    // 5 ns give 1000000005.
    source->ModifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    source->Tiff = OpenTiffFile(sourceFile, "r");
    if (!source->Tiff) {
        return nullptr;
    }
    FSource = std::move(source);
    return FSource->Tiff.get();
}

TSaveSession::TSaveSession() = default;

TSaveSession::~TSaveSession() {
    // A destructor cannot return a result, so a failed completion is only logged.
    if (Commit() != kImagingSuccess) {
        PlatformLog("TSaveSession", "the last file of the session could not be written");
    }
}

int TSaveSession::Commit() {
    if (!FTarget) {
        return kImagingSuccess;
    }
    // The target is moved out before completing, so FTarget is empty even when Complete fails, and
    // a second Commit succeeds with nothing to do.
    std::unique_ptr<TTarget> target = std::move(FTarget);
    return target->Complete() ? kImagingSuccess : kImagingFailure;
}

int TSaveSession::Save(const std::string& fileName, const TBitmap& bitmap, int format, int bitsPerPixel,
                       int qualityFactor, int flags, int pageNo) {
    try {
        return SaveUnguarded(fileName, bitmap, format, bitsPerPixel, qualityFactor, flags, pageNo);
    } catch (const std::exception& error) {
        PlatformLog("TSaveSession", std::string("Save EXCEPTION ") + error.what());
        return kImagingFailure;
    }
}

int TSaveSession::SaveUnguarded(const std::string& fileName, const TBitmap& bitmap, int format, int bitsPerPixel,
                                int qualityFactor, int flags, int pageNo) {
    // Handlers are installed before any library call, so that library messages of this save go
    // through them.
    InstallImagingMessageHandlers();
    TBitmap prepared;
    // An empty bitmap or a failed conversion fails before the open target is touched.
    if (bitmap.IsEmpty() || !PrepareBitmap(bitmap, format, bitsPerPixel, prepared)) {
        return kImagingFailure;
    }
    const int jpegQuality = JpegQualityFromFactor(qualityFactor);
    const bool append = (flags & kSaveAppend) != 0;
    // Continuing the open file needs both the same name and kSaveAppend; a save without the flag
    // completes the open file and starts it again.
    const bool sameTarget = FTarget && FTarget->FileName == fileName && append;
    // A failure to complete the previous file is only logged; this save still goes ahead.
    if (!sameTarget && Commit() != kImagingSuccess) {
        PlatformLog("TSaveSession", "the previous file of the session could not be written");
    }

    if (IsTiffFormat(format)) {
        // Replacing needs an existing file; without one the page is written as a new file below.
        if ((flags & kSaveReplacePage) != 0 && FileExistsHere(fileName)) {
            return ReplaceTiffPageOf(fileName, pageNo, prepared, format, jpegQuality) ? kImagingSuccess
                                                                                      : kImagingFailure;
        }
        if (!sameTarget || !FTarget->Tiff) {
            FTarget = std::make_unique<TTarget>();
            FTarget->FileName = fileName;
            // Mode "a" adds directories to an existing file; "w" truncates, including when an
            // append names a missing file.
            FTarget->Tiff = OpenTiffFile(fileName, append && FileExistsHere(fileName) ? "a" : "w");
            if (!FTarget->Tiff) {
                FTarget.reset();
                return kImagingFailure;
            }
        }
        return WriteTiffPage(FTarget->Tiff.get(), prepared, format, jpegQuality) ? kImagingSuccess
                                                                                 : kImagingFailure;
    }
    if (IsPdfFormat(format)) {
        if (!sameTarget || !FTarget->Pdf.IsOpen()) {
            FTarget = std::make_unique<TTarget>();
            FTarget->FileName = fileName;
            if (!FTarget->Pdf.Open(fileName, append)) {
                FTarget.reset();
                return kImagingFailure;
            }
        }
        TPdfImage image;
        // The page size comes from the prepared bitmap's resolution, falling back to 300 dpi when
        // it has none.
        return EncodePdfImage(prepared, jpegQuality, image) &&
                       AddPdfPage(FTarget->Pdf, std::move(image), prepared.XResolution(), prepared.YResolution())
                   ? kImagingSuccess
                   : kImagingFailure;
    }
    // These formats never become the session's target: each save writes the whole file at once,
    // whatever the flags.
    if (format == kFormatBmp || format == kFormatJpeg || format == kFormatJbig || format == kFormatPng ||
        format == kFormatGif || format == kFormatWebP) {
        return SaveSinglePage(fileName, prepared, format, jpegQuality) ? kImagingSuccess : kImagingFailure;
    }
    // kFormatPdf, kFormatHeif and unknown numbers end here.
    return kImagingFailure;
}

int TSaveSession::SaveCompressedG4(const std::string& fileName, const std::string& sourceFile, int sourcePage,
                                   int format, int flags) {
    try {
        return SaveCompressedG4Unguarded(fileName, sourceFile, sourcePage, format, flags);
    } catch (const std::exception& error) {
        PlatformLog("TSaveSession", std::string("SaveCompressedG4 EXCEPTION ") + error.what());
        return kImagingFailure;
    }
}

int TSaveSession::SaveCompressedG4Unguarded(const std::string& fileName, const std::string& sourceFile,
                                            int sourcePage, int format, int flags) {
    if (format != kFormatTiffG4 && format != kFormatPdfG4) {
        return kImagingFailure;
    }
    InstallImagingMessageHandlers();
    if (FTarget && FTarget->FileName == sourceFile) {
        return kImagingFailure;  // a file cannot be copied into itself
    }
    tiff* source = SourceTiff(sourceFile);
    if (source == nullptr) {
        return kImagingFailure;
    }
    const bool append = (flags & kSaveAppend) != 0;
    const bool sameTarget = FTarget && FTarget->FileName == fileName && append;
    // The raw group-4 data is read before any target is opened or committed, so a page stored
    // otherwise changes nothing.
    if (format == kFormatPdfG4) {
        TRawG4Page page;
        if (!TiffReadRawG4(source, sourcePage, page)) {
            return kImagingFailure;
        }
        if (!sameTarget || !FTarget->Pdf.IsOpen()) {
            // Here the previous file's completion result is not checked or logged.
            Commit();
            FTarget = std::make_unique<TTarget>();
            FTarget->FileName = fileName;
            if (!FTarget->Pdf.Open(fileName, append)) {
                FTarget.reset();
                return kImagingFailure;
            }
        }
        TPdfImage image;
        image.Kind = TPdfImage::TKind::GroupFour;
        image.Data = std::move(page.Data);
        image.Width = page.Width;
        image.Height = page.Height;
        image.MinIsBlack = page.MinIsBlack;
        return AddPdfPage(FTarget->Pdf, std::move(image), page.XResolution, page.YResolution) ? kImagingSuccess
                                                                                   : kImagingFailure;
    }
    std::uint16_t compression = 0;
    // The page's compression must be CCITT group 4; this check also comes before the target is
    // touched.
    if (!TiffSelectPage(source, sourcePage) || TIFFGetFieldDefaulted(source, TIFFTAG_COMPRESSION, &compression) != 1 ||
        compression != COMPRESSION_CCITTFAX4) {
        return kImagingFailure;
    }
    if (!sameTarget || !FTarget->Tiff) {
        Commit();
        FTarget = std::make_unique<TTarget>();
        FTarget->FileName = fileName;
        FTarget->Tiff = OpenTiffFile(fileName, append && FileExistsHere(fileName) ? "a" : "w");
        if (!FTarget->Tiff) {
            FTarget.reset();
            return kImagingFailure;
        }
    }
    // The compressed strips and tags are copied into the next directory of the target without
    // decoding.
    return TiffCopyPageRaw(source, FTarget->Tiff.get()) ? kImagingSuccess : kImagingFailure;
}

namespace {

// A PDF's header may follow up to 1024 bytes of other data.
bool IsPdfFile(const std::string& fileName) {
    // Reads up to 1024 bytes; a short or unreadable file gives fewer, and gcount trims the string
    // to what was read, so an unreadable file has no header and is not a PDF.
    std::ifstream file(fileName, std::ios::binary);
    std::string head(1024, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return head.find("%PDF-") != std::string::npos;
}

}  // namespace

// On failure FTarget is left empty and false is returned, so the caller never writes into a
// half-made target.
bool TSaveSession::OpenTarget(const std::string& fileName, bool pdf, int flags) {
    const bool append = (flags & kSaveAppend) != 0;
    const bool sameTarget = FTarget && FTarget->FileName == fileName && append;
    // Reuse needs the append flag, the same name, and a target of the kind asked for; anything
    // else completes the previous file, ignoring its result, and opens anew.
    if (sameTarget && (pdf ? FTarget->Pdf.IsOpen() : FTarget->Tiff != nullptr)) {
        return true;
    }
    Commit();
    FTarget = std::make_unique<TTarget>();
    FTarget->FileName = fileName;
    if (pdf) {
        if (!FTarget->Pdf.Open(fileName, append)) {
            FTarget.reset();
        }
    } else {
        FTarget->Tiff = OpenTiffFile(fileName, append && FileExistsHere(fileName) ? "a" : "w");
        if (!FTarget->Tiff) {
            FTarget.reset();
        }
    }
    return FTarget != nullptr;
}

int TSaveSession::SaveCompressed(const std::string& fileName, const std::string& sourceFile, int sourcePage,
                                 int format, int flags) {
    try {
        return SaveCompressedUnguarded(fileName, sourceFile, sourcePage, format, flags);
    } catch (const std::exception& error) {
        PlatformLog("TSaveSession", std::string("SaveCompressed EXCEPTION ") + error.what());
        return kImagingFailure;
    }
}

int TSaveSession::SaveCompressedUnguarded(const std::string& fileName, const std::string& sourceFile,
                                          int sourcePage, int format, int flags) {
    // A file is never copied into itself.
    const bool tiffTarget = format == kFormatTiffG4 || format == kFormatTiffJpeg;
    // The name check compares strings only; the existence check also refuses a directory.
    if ((!tiffTarget && !IsPdfFormat(format)) || (FTarget && FTarget->FileName == sourceFile) ||
        fileName == sourceFile || !FileExistsHere(sourceFile)) {
        return kImagingFailure;
    }
    InstallImagingMessageHandlers();
    if (tiffTarget) {
        tiff* source = SourceTiff(sourceFile);
        std::uint16_t compression = 0;
        // Either TIFF format accepts a page stored as group 4 or JPEG, and the page keeps its own
        // compression in the copy. The page is checked before OpenTarget, so a refused page leaves
        // the open file as it was.
        if (source == nullptr || !TiffSelectPage(source, sourcePage) ||
            TIFFGetFieldDefaulted(source, TIFFTAG_COMPRESSION, &compression) != 1 ||
            (compression != COMPRESSION_CCITTFAX4 && compression != COMPRESSION_JPEG) || !OpenTarget(fileName, false, flags)) {
            return kImagingFailure;
        }
        return TiffCopyPageRaw(source, FTarget->Tiff.get()) ? kImagingSuccess : kImagingFailure;
    }
    if (IsPdfFile(sourceFile)) {
        // A PDF source goes through AppendPdfPages with sourcePage as given.
        return OpenTarget(fileName, true, flags) && FTarget->Pdf.AppendPdfPages(sourceFile, sourcePage)
                   ? kImagingSuccess
                   : kImagingFailure;
    }
    // The reader is made on first use and kept for later calls of the session.
    if (!FReader) {
        FReader = std::make_unique<TCompressedPageReader>();
    }
    TCompressedPage page;
    // The page is read before the target is opened, so an unreadable page leaves the open file
    // untouched.
    if (!FReader->Read(sourceFile, sourcePage, page) || !OpenTarget(fileName, true, flags)) {
        return kImagingFailure;
    }
    return AddPdfPage(FTarget->Pdf, std::move(page.Image), page.XResolution, page.YResolution) ? kImagingSuccess
                                                                                              : kImagingFailure;
}

int SaveBitmap(const std::string& fileName, const TBitmap& bitmap, int format, int bitsPerPixel, int qualityFactor,
               int flags, int pageNo) {
    TSaveSession session;
    const int result = session.Save(fileName, bitmap, format, bitsPerPixel, qualityFactor, flags, pageNo);
    // Committing here lets a failed completion fail the call; the destructor then finds nothing
    // open.
    const int committed = session.Commit();
    return result == kImagingSuccess && committed == kImagingSuccess ? kImagingSuccess : kImagingFailure;
}

}  // namespace paxid
