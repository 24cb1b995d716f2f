/*
 * Turns printer calls into a PDF through TPdfWriter. BeginDoc opens the writer and adds the first
 * page, NewPage adds more, the drawing calls place images, and EndDoc commits the file and records
 * whether it was written. Positions and sizes arrive in device dots and become PDF points through
 * the device resolution. A compressed page takes two calls: OpenCompressedPage reads it into
 * FPending, and DrawCompressedPage draws it and lets it go.
 */
#include "platform/imaging/PdfPrinter.h"

#include "platform/diagnostics/PlatformLog.h"

#include <utility>

namespace paxid {

namespace {

constexpr double kPointsPerInch = 72.0;
// A device without a resolution is taken as this many dots per inch.
constexpr int kFallbackResolution = 300;
// Colour and gray pictures are compressed with this JPEG quality.
constexpr int kPrintJpegQuality = 90;

}  // namespace

TPdfPrinter::TPdfPrinter(std::string fileName, int xResolution, int yResolution, int pageWidth, int pageHeight)
    : FFileName(std::move(fileName)),
      FXResolution(xResolution),
      FYResolution(yResolution),
      FPageWidth(pageWidth),
      FPageHeight(pageHeight) {}

TPdfPrinter::~TPdfPrinter() {
    if (FPrinting) {
        EndDoc();
    }
}

double TPdfPrinter::ToPointsX(int dots) const {
    // Points are dots × 72 / resolution; for example 600 dots at 300 dpi give 144 points. A
    // resolution of zero or less is taken as 300 dpi, which also keeps the division from being by
    // zero.
    return dots * kPointsPerInch / (FXResolution > 0 ? FXResolution : kFallbackResolution);
}

double TPdfPrinter::ToPointsY(int dots) const {
    return dots * kPointsPerInch / (FYResolution > 0 ? FYResolution : kFallbackResolution);
}

void TPdfPrinter::BeginDoc() {
    FWritten = false;
    // A page 2480 dots wide at 300 dpi becomes 595.2 points. If Open or the first AddPage fails,
    // the writer is discarded and FPrinting stays false, so every drawing call returns false until
    // the next BeginDoc.
    FPrinting = FWriter.Open(FFileName, false) && FWriter.AddPage(ToPointsX(FPageWidth), ToPointsY(FPageHeight));
    if (!FPrinting) {
        PlatformLog("TPdfPrinter", "BeginDoc cannot start " + FFileName);
        FWriter.Discard();
    }
}

void TPdfPrinter::EndDoc() {
    if (!FPrinting) {
        return;
    }
    // FPrinting is cleared before Commit, so a second EndDoc, the destructor's included, returns
    // at once.
    FPrinting = false;
    FWritten = FWriter.Commit();
}

void TPdfPrinter::NewPage() {
    if (FPrinting) {
        FWriter.AddPage(ToPointsX(FPageWidth), ToPointsY(FPageHeight));
    }
}

bool TPdfPrinter::DrawBitmap(const TBitmap& bitmap, int left, int top, int width, int height) {
    if (!FPrinting || bitmap.IsEmpty()) {
        return false;
    }
    const TPrintRect rect =
        ResolvePrintRect(bitmap.Width(), bitmap.Height(), left, top, width, height, FPageWidth, FPageHeight);
    TPdfImage image;
    if (!EncodePdfImage(bitmap, kPrintJpegQuality, image)) {
        return false;
    }
    return FWriter.DrawImage(std::move(image), ToPointsX(rect.Left), ToPointsY(rect.Top), ToPointsX(rect.Width),
                             ToPointsY(rect.Height));
}

bool TPdfPrinter::OpenCompressedPage(const std::string& fileName, int pageNo, TPrintImageInfo& info) {
    // Any page left from an earlier open is dropped first, so a failed read leaves nothing for
    // DrawCompressedPage to draw.
    FPending.reset();
    TCompressedPage page;
    if (!FPrinting || !FReader.Read(fileName, pageNo, page)) {
        return false;
    }
    info = {page.Image.Width, page.Image.Height, page.BitsPerPixel, page.XResolution, page.YResolution};
    FPending = std::move(page);
    return true;
}

bool TPdfPrinter::DrawCompressedPage(int left, int top, int width, int height) {
    if (!FPrinting || !FPending) {
        return false;
    }
    // The page is moved out and FPending is reset, so each opened page is drawn at most once; a
    // second call returns false.
    TCompressedPage page = std::move(*FPending);
    FPending.reset();
    const TPrintRect rect =
        ResolvePrintRect(page.Image.Width, page.Image.Height, left, top, width, height, FPageWidth, FPageHeight);
    return FWriter.DrawImage(std::move(page.Image), ToPointsX(rect.Left), ToPointsY(rect.Top), ToPointsX(rect.Width),
                             ToPointsY(rect.Height));
}

}  // namespace paxid
