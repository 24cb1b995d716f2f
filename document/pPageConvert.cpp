/*
 * Converts and copies document pages between image files through the imaging library's save
 * sessions. Each converter first tries to copy a page's compressed data and decodes and re-encodes
 * the page only when that fails. ReplaceTiffPage builds a complete new file in a temporary and
 * only then moves it over the original through ReplaceFile. The conversions stay silent on
 * failure; only ReplaceTiffPage, CreateBlankImageFile and ExtractImagePage report a result.
 */
#include "document/pPageConvert.h"

#include "foundation/pContentTypes.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace paxid {

namespace {

void Log(const std::string& message) { WriteLog(nullptr, message); }

// The session the caller gave, or one of this call's own that completes the
// file when the call returns.
class TSessionChoice {
public:
    explicit TSessionChoice(TSaveSession* given) : FSession(given) {
        if (FSession == nullptr) {
            FOwn = std::make_unique<TSaveSession>();
            FSession = FOwn.get();
        }
    }
    TSaveSession& operator*() const { return *FSession; }

private:
    std::unique_ptr<TSaveSession> FOwn;
    TSaveSession* FSession;
};

// Pages already stored as the destination stores them (group 4 and JPEG
// pages, JPEG files into PDF, PDF pages into PDF) keep their compressed data;
// every other page is loaded and encoded.
void AppendPage(const std::string& sourceFile, int pageNo, const std::string& destFile, int bitonalFormat,
                int otherFormat, int otherBitsPerPixel, int quality, TSaveSession* given) {
    if (!FileExists(sourceFile)) {
        return;
    }
    TSessionChoice session(given);
    // Copying the compressed data keeps the page's bits as stored; only when the library declines
    // is the page decoded below.
    if ((*session).SaveCompressed(destFile, sourceFile, pageNo, bitonalFormat, kSaveAppend) == kImagingSuccess) {
        return;
    }
    TBitmap page;
    // The load's result code is not looked at; an empty bitmap is what marks a failed load.
    LoadPage(sourceFile, pageNo, page);
    if (page.IsEmpty()) {
        return;
    }
    const bool bitonal = page.BitsPerPixel() == 1;
    const int format = bitonal ? bitonalFormat : otherFormat;
    // ConvertToTiff and ConvertToPdf pass 0, so non-bitonal pages keep their own depth; bitonal
    // pages always get quality 0, as group 4 has no quality factor.
    const int bitsPerPixel = bitonal ? 1 : (otherBitsPerPixel > 0 ? otherBitsPerPixel : page.BitsPerPixel());
    (*session).Save(destFile, page, format, bitsPerPixel, bitonal ? 0 : quality, kSaveAppend);
}

// Moves source onto target; across file systems through a copy beside target.
bool ReplaceFile(const std::string& source, const std::string& target) {
    std::error_code error;
    // A plain rename fails, among other cases, when source and target lie on different file
    // systems; the copy then goes beside target first, so the last rename stays within one folder.
    std::filesystem::rename(source, target, error);
    if (!error) {
        return true;
    }
    const std::string beside = target + ".paxidnew";
    std::filesystem::copy_file(source, beside, std::filesystem::copy_options::overwrite_existing, error);
    if (!error) {
        std::filesystem::rename(beside, target, error);
    }
    std::error_code ignored;
    // On success source is removed; on failure the partial copy beside target and then source are.
    // Either way source does not remain.
    std::filesystem::remove(error ? beside : source, ignored);
    if (error) {
        std::filesystem::remove(source, ignored);
    }
    return !error;
}

}  // namespace

bool ReplaceTiffPage(const std::string& fileName, int pageNo, const std::string& pageFile) {
    Log("ReplaceTiffPage BEGIN");
    TImageFileInfo info;
    if (FileInfo(fileName, pageNo, info) != kImagingSuccess || info.Format != kFormatTiffG4) {
        Log("ReplaceTiffPage END not a group 4 TIFF");
        return false;
    }
    const int pages = info.TotalPages;
    if (pages < 1) {
        Log("ReplaceTiffPage END no pages");
        return false;
    }
    const std::string temporary = MakeTempFileName("");
    bool ok = true;
    {
        TSaveSession session;
        // Page 1 is written with flags 0, which starts the temporary file, and later pages are
        // appended; the loop stops at the first page that cannot be written.
        for (int page = 1; page <= pages && ok; ++page) {
            // When pageFile does not exist, the original page pageNo is kept.
            const bool replaced = page == pageNo && FileExists(pageFile);
            const std::string& source = replaced ? pageFile : fileName;
            const int sourcePage = replaced ? 1 : page;
            const int flags = page == 1 ? 0 : kSaveAppend;
            if (session.SaveCompressedG4(temporary, source, sourcePage, kFormatTiffG4, flags) == kImagingSuccess) {
                continue;
            }
            // Not stored in a way that can be copied: decode it and encode it again.
            TBitmap bitmap;
            TImageFileInfo pageInfo;
            // A decoded page must come from a group-4 file too, so a page of any other compression
            // makes the whole replacement fail.
            ok = LoadPage(source, sourcePage, bitmap, &pageInfo) == kImagingSuccess &&
                 pageInfo.Format == kFormatTiffG4 &&
                 session.Save(temporary, bitmap, kFormatTiffG4, bitmap.BitsPerPixel(), 0, flags) == kImagingSuccess;
        }
        // Commit is called even after a failed page, and the session ends with this block, before
        // the temporary is moved.
        ok = session.Commit() == kImagingSuccess && ok;
    }
    std::error_code ignored;
    // The temporary takes the original's permission bits, so the replaced file keeps them; errors
    // here are ignored.
    const auto permissions = std::filesystem::status(fileName, ignored).permissions();
    std::filesystem::permissions(temporary, permissions, ignored);
    if (ok && ReplaceFile(temporary, fileName)) {
        Log("ReplaceTiffPage END");
        return true;
    }
    std::remove(temporary.c_str());
    Log("ReplaceTiffPage END failed, file unchanged");
    return false;
}

void ConvertToTiff(const std::string& sourceFile, int pageNo, const std::string& destFile, int quality,
                   TSaveSession* session) {
    Log("ConvertToTiff BEGIN");
    AppendPage(sourceFile, pageNo, destFile, kFormatTiffG4, kFormatTiffJpeg, 0, quality, session);
    Log("ConvertToTiff END");
}

void ConvertToPdf(const std::string& sourceFile, int pageNo, const std::string& destFile, int quality,
                  TSaveSession* session) {
    Log("ConvertToPdf BEGIN");
    AppendPage(sourceFile, pageNo, destFile, kFormatPdfG4, kFormatPdfJpeg, 0, quality, session);
    Log("ConvertToPdf END");
}

void ConvertPage(const std::string& sourceFile, int pageNo, const std::string& destFile, int format, int quality,
                 TSaveSession* session) {
    Log("ConvertPage BEGIN");
    if (FileExists(sourceFile)) {
        TSessionChoice choice(session);
        bool done = false;
        // Only the group-4 formats try a compressed copy; every other format decodes the page.
        if (format == kFormatTiffG4 || format == kFormatPdfG4) {
            done = (*choice).SaveCompressedG4(destFile, sourceFile, pageNo, format, kSaveAppend) == kImagingSuccess;
        }
        TBitmap page;
        if (!done && LoadPage(sourceFile, pageNo, page) == kImagingSuccess) {
            // JPEG is always written at 24 bits with quality; any other format keeps the page's
            // depth with quality 0.
            const bool jpeg = format == kFormatJpeg;
            (*choice).Save(destFile, page, format, jpeg ? 24 : page.BitsPerPixel(), jpeg ? quality : 0, kSaveAppend);
        }
    }
    Log("ConvertPage END");
}

bool CreateBlankImageFile(int bitsPerPixel, std::string& fileName, int jpegQuality) {
    // fileName is set before anything can fail, so it names the intended file even when false is
    // returned.
    fileName = MakeTempFileName(".tif");
    TBitmap blank = TBitmap::Create(32, 32, bitsPerPixel);
    if (blank.IsEmpty()) {
        return false;
    }
    FillBitmap(blank, TColor{255, 255, 255});
    const bool bitonal = bitsPerPixel == 1;
    return SaveBitmap(fileName, blank, bitonal ? kFormatTiffG4 : kFormatTiffJpeg, bitsPerPixel,
                      bitonal ? 0 : jpegQuality, 0) == kImagingSuccess;
}

bool ExtractImagePage(const std::string& source, std::int32_t pageNo, const std::string& target) {
    const std::string ext = ExtractFileExt(source);
    // The extension alone chooses the path: a TIFF page goes through ConvertToTiff with quality 0,
    // any other file is copied whole over target, and a copy error shows only through the
    // existence check.
    if (SameContentType(ext, ".tif") || SameContentType(ext, ".tiff")) {
        ConvertToTiff(source, pageNo, target, 0);
    } else {
        std::error_code error;
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    }
    return FileExists(target);
}

}  // namespace paxid
