#pragma once

#include "platform/imaging/Bitmap.h"

#include <memory>
#include <string>

// libtiff's handle, kept out of the headers.
struct tiff;

namespace paxid {

class TCompressedPageReader;

// The JPEG quality (1..100) of a quality factor as callers store it: 2 is
// the finest, 255 the coarsest; below 2 counts as 2.
int JpegQualityFromFactor(int qualityFactor);

// Whether Save writes format: every format the viewer loads except PDF and
// HEIF (the PDF formats 149 and 151 are written, 148 is not).
bool CanWriteFormat(int format);
// Whether format stores a page of bitsPerPixel (1, 8 or 24) with every pixel
// as it is: bitonal formats (group 3 and 4, JBIG) hold 1 bit only, JPEG-based
// ones 8 and 24 bits, GIF 1 and 8 bits (colour pages lose colours to a
// palette); PNG, BMP, WebP and uncompressed and LZW TIFF hold all three.
// False for a format this layer cannot write.
bool FormatHoldsDepth(int format, int bitsPerPixel);
// The format a page of bitsPerPixel is written in under fileName by "save
// page as": 1-bit pages as group 4 TIFF; other pages as JPEG-compressed TIFF
// under a ".tif" or ".tiff" name (any case), else as JPEG.
int PageSaveFormat(const std::string& fileName, int bitsPerPixel);

// Writes pages into files by format number (kFormatBmp, kFormatGif,
// kFormatJpeg, kFormatPng, kFormatWebP, kFormatTiff (uncompressed),
// kFormatTiffLzw, kFormatTiffG3, kFormatTiffJpeg, kFormatTiffG4, kFormatJbig,
// kFormatPdfG4, kFormatPdfJpeg). Every TIFF format can replace a page of an
// existing TIFF; PNG, BMP, WebP (lossless), LZW and uncompressed TIFF are
// lossless; GIF reduces a colour page to 256 colours.
// A session keeps the file of its last save open, so that appending many
// pages to one TIFF or PDF writes each page once and the PDF file once; the
// file is complete after Commit (or the session's end). One thread at a time.
class TSaveSession {
public:
    TSaveSession();
    ~TSaveSession();
    TSaveSession(const TSaveSession&) = delete;
    TSaveSession& operator=(const TSaveSession&) = delete;

    // Saves bitmap converted to bitsPerPixel. flags: kSaveAppend adds the page
    // to an existing TIFF or PDF file (single-page formats are overwritten);
    // kSaveReplacePage replaces page pageNo (1-based) of an existing TIFF;
    // no flag creates the file anew. Returns kImagingSuccess or kImagingFailure.
    int Save(const std::string& fileName, const TBitmap& bitmap, int format, int bitsPerPixel, int qualityFactor,
             int flags, int pageNo = 0);
    // Writes page sourcePage of a group-4 TIFF into fileName as format
    // kFormatTiffG4 or kFormatPdfG4 with its compressed data as it stands
    // (no decoding). Fails, writing nothing, when the page is not stored so.
    int SaveCompressedG4(const std::string& fileName, const std::string& sourceFile, int sourcePage, int format,
                         int flags);
    // Writes page sourcePage of sourceFile into fileName (a TIFF or PDF
    // format) without decoding it, when the page is stored as that format
    // would store it: group 4 and JPEG pages of a TIFF are copied into a TIFF
    // as they stand; they and group 3 fax pages are placed into a PDF as CCITT
    // or DCT images; a JPEG file
    // is placed into a PDF as it is; a PDF's pages (page 0: all of them) are
    // copied into a PDF as PDF pages. Fails, writing nothing, for any other page.
    int SaveCompressed(const std::string& fileName, const std::string& sourceFile, int sourcePage, int format,
                       int flags);
    // Completes the open file. Returns kImagingSuccess when it was written
    // (or nothing was open).
    int Commit();

private:
    struct TTarget;
    struct TSource;
    // The open TIFF that pages are copied from, kept while pages of one source
    // are copied in order.
    tiff* SourceTiff(const std::string& sourceFile);
    int SaveUnguarded(const std::string& fileName, const TBitmap& bitmap, int format, int bitsPerPixel,
                      int qualityFactor, int flags, int pageNo);
    int SaveCompressedG4Unguarded(const std::string& fileName, const std::string& sourceFile, int sourcePage,
                                  int format, int flags);

    int SaveCompressedUnguarded(const std::string& fileName, const std::string& sourceFile, int sourcePage,
                                int format, int flags);
    // The open target for appending when it is fileName in the kind asked
    // for, else a new one (the previous target is completed first).
    bool OpenTarget(const std::string& fileName, bool pdf, int flags);

    std::unique_ptr<TTarget> FTarget;
    std::unique_ptr<TSource> FSource;
    std::unique_ptr<TCompressedPageReader> FReader;
};

// One save in a session of its own.
int SaveBitmap(const std::string& fileName, const TBitmap& bitmap, int format, int bitsPerPixel, int qualityFactor,
               int flags, int pageNo = 0);

}  // namespace paxid
