#pragma once

#include "platform/imaging/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace paxid {

class TPdfImageDocument;

// An image as a PDF image object carries it: compressed data the PDF reader
// decodes itself (CCITT group 4 for bitonal pages, JPEG otherwise).
struct TPdfImage {
    enum class TKind { GroupFour, Jpeg };
    TKind Kind = TKind::GroupFour;
    std::vector<std::uint8_t> Data;
    int Width = 0;   // image pixels
    int Height = 0;
    int Components = 1;      // 1 gray or bitonal, 3 RGB
    // Group 4 data codes white and black runs; it was made from a page whose
    // 0 bits are black (TIFF min-is-black), so the decoded bits read inverted.
    bool MinIsBlack = false;
    // JPEG data of three components stored as RGB rather than YCbCr: the
    // reader must not convert it (DCTDecode's ColorTransform 0).
    bool NoColorTransform = false;
    // Bitonal data coded as group 3 instead (a fax TIFF's strips): rows
    // behind end-of-line codes, 2-D coded rows tagged, each row starting on a
    // byte boundary when the writer padded it so.
    bool GroupThree = false;
    bool GroupThreeTwoDimensional = false;
    bool GroupThreeByteAligned = false;
};

// Compresses bitmap for a PDF: a 1-bit bitmap as group 4, 8 or 24 bits as
// JPEG of jpegQuality (1..100). False when it cannot.
bool EncodePdfImage(const TBitmap& bitmap, int jpegQuality, TPdfImage& image);

// Builds one PDF document that takes the place of its file, atomically, when
// committed. A document of images only is written by the program itself,
// page by page into a new file beside the target; appending to an existing
// PDF or copying PDF pages hands the document to qpdf (in its module), which
// builds it in memory and writes it at once. Main thread or loader, one
// thread at a time.
class TPdfWriter {
public:
    TPdfWriter();
    ~TPdfWriter();
    TPdfWriter(const TPdfWriter&) = delete;
    TPdfWriter& operator=(const TPdfWriter&) = delete;

    // Starts the document for fileName; with appendToExisting the pages of an
    // existing fileName come first. False when that file cannot be read.
    bool Open(const std::string& fileName, bool appendToExisting);
    bool IsOpen() const;
    const std::string& FileName() const { return FFileName; }

    // A new last page of widthPoints x heightPoints (1/72 inch).
    bool AddPage(double widthPoints, double heightPoints);
    // Draws image into a rectangle of the last page, in points from its top-left corner.
    bool DrawImage(const TPdfImage& image, double left, double top, double width, double height);
    // The same, taking over the image's data instead of copying it.
    bool DrawImage(TPdfImage&& image, double left, double top, double width, double height);
    // Appends page pageNo (1-based) of the PDF file sourceFile, or all its
    // pages when pageNo is 0, as PDF pages: content, fonts and images are
    // copied, never rasterised. False, adding nothing, when the file cannot
    // be read or has no such page.
    bool AppendPdfPages(const std::string& sourceFile, int pageNo);
    int PageCount() const;
    // The document title written into the file's information dictionary (UTF-8).
    void SetTitle(const std::string& title) { FTitle = title; }

    // Writes the document beside fileName and renames it into place; the
    // writer is closed afterwards either way.
    bool Commit();
    // Drops the document without writing.
    void Discard();

    // Frees the document where it was made: in the PDF writer's module.
    struct TState;
    struct TStateDelete {
        void operator()(TState* state) const;
    };

private:
    // Hands the pages made so far over to a qpdf document.
    bool MoveImagesToQpdf();

    // One of the two is set while a document is open: the images-only
    // document, or the qpdf one.
    std::unique_ptr<TPdfImageDocument> FImages;
    std::unique_ptr<TState, TStateDelete> FState;
    // The images-only pages a qpdf document went on from: qpdf reads their
    // data from this file until the document is written or dropped.
    std::string FHandedOverFile;
    std::string FFileName;
    std::string FTitle;
};

}  // namespace paxid
