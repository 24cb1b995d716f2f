/*
 * Implements the CUPS printer: BeginDoc opens a TPdfPrinter on a randomly named file in the
 * private temporary folder, sized from the request's paper. Drawing calls go to it until EndDoc
 * closes it, submits it through SubmitPdfJob unless it was cancelled or not written, records the
 * outcome and deletes the file.
 */
#include "platform/print/CupsPrinter.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/random/RandomSource.h"
#include "platform/tempdir/PrivateTempDir.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace paxid {

namespace {

void Log(const std::string& message) { PlatformLog("TCupsPrinter", message); }

// Converts millimetres to dots at kResolution, rounded to nearest: A4's 210 mm gives 210 / 25.4 *
// 300 + 0.5 = 2480.8, so 2480 dots, and its 297 mm gives 3508.
int Dots(double millimetres) { return static_cast<int>(millimetres / 25.4 * TCupsPrinter::kResolution + 0.5); }

}  // namespace

TCupsPrinter::TCupsPrinter() = default;

TCupsPrinter::~TCupsPrinter() {
    if (FPdf != nullptr) {
        // A job still open when the printer goes is not sent.
        Cancel();
        // EndDoc then closes the PDF, records the job as cancelled and deletes the file.
        EndDoc();
    }
}

int TCupsPrinter::PageWidth() const {
    const TPaperSize* paper = PaperByName(FRequest.Media);
    // A media name that PaperByName does not know falls back to code 9, A4.
    const TPaperSize& size = paper != nullptr ? *paper : PaperByCode(9);
    return Dots(FRequest.Landscape ? size.HeightMm : size.WidthMm);
}

int TCupsPrinter::PageHeight() const {
    const TPaperSize* paper = PaperByName(FRequest.Media);
    const TPaperSize& size = paper != nullptr ? *paper : PaperByCode(9);
    return Dots(FRequest.Landscape ? size.WidthMm : size.HeightMm);
}

void TCupsPrinter::BeginDoc() {
    if (FPdf != nullptr) {
        return;
    }
    FCancelled = false;
    FLastResult = {};
    // The first page is open from BeginDoc, so the count starts at 1 and NewPage adds the rest.
    FPages = 1;
    FPdfFile = PrivateTempDir() + "pxdprint" + std::to_string(TRandomSource::Below(1000000)) + ".pdf";
    // The sheet size is fixed here from FRequest; a SetJob after this point affects only the next
    // job.
    FPdf = std::make_unique<TPdfPrinter>(FPdfFile, kResolution, kResolution, PageWidth(), PageHeight());
    FPdf->SetTitle(FRequest.Title);
    FPdf->BeginDoc();
    if (!FPdf->Printing()) {
        Log("BeginDoc cannot write " + FPdfFile);
    }
}

void TCupsPrinter::EndDoc() {
    if (FPdf == nullptr) {
        return;
    }
    FPdf->EndDoc();
    const bool written = FPdf->Written();
    FPdf.reset();
    // Kept for LastCancelled before FCancelled is reset below.
    FLastCancelled = FCancelled;
    if (FCancelled) {
        Log("EndDoc the job was cancelled; nothing is sent");
        FLastResult.Error = "cancelled";
    } else if (!written) {
        FLastResult.Error = "the print file could not be written";
        Log("EndDoc " + FLastResult.Error);
    } else {
        Log("EndDoc " + std::to_string(FPages) + " pages to " + FRequest.Queue);
        FLastResult = SubmitPdfJob(FPdfFile, FRequest);
    }
    std::error_code ignored;
    // The temporary PDF is deleted on every path, after SubmitPdfJob has returned.
    std::filesystem::remove(FPdfFile, ignored);
    FCancelled = false;
}

bool TCupsPrinter::SubmitFile(const std::string& pdfFile, const std::string& title) {
    // A copy of the job settings, so FRequest and any open job keep their own title and copies.
    TCupsJobRequest request = FRequest;
    request.Title = title;
    request.Copies = 1;
    FLastCancelled = false;
    FLastResult = SubmitPdfJob(pdfFile, request);
    return FLastResult.Accepted;
}

void TCupsPrinter::NewPage() {
    if (FPdf != nullptr && !FCancelled) {
        ++FPages;
        FPdf->NewPage();
    }
}

bool TCupsPrinter::DrawBitmap(const TBitmap& bitmap, int left, int top, int width, int height) {
    return FPdf != nullptr && !FCancelled && FPdf->DrawBitmap(bitmap, left, top, width, height);
}

bool TCupsPrinter::OpenCompressedPage(const std::string& fileName, int pageNo, TPrintImageInfo& info) {
    return FPdf != nullptr && !FCancelled && FPdf->OpenCompressedPage(fileName, pageNo, info);
}

bool TCupsPrinter::DrawCompressedPage(int left, int top, int width, int height) {
    return FPdf != nullptr && !FCancelled && FPdf->DrawCompressedPage(left, top, width, height);
}

}  // namespace paxid
