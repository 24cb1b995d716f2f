#pragma once

#include "platform/imaging/PdfPrinter.h"
#include "platform/imaging/Printer.h"
#include "platform/print/CupsPrinting.h"

#include <memory>
#include <string>

namespace paxid {

// The process's printer on a CUPS queue. Between BeginDoc and EndDoc the
// pages are written into a PDF in the private temporary folder (1-bit pages
// as G4, colour as JPEG, placed in printer dots at Resolution); EndDoc hands
// that PDF to the queue as one job and deletes it. A cancelled job is
// dropped at EndDoc and never sent. Main thread.
class TCupsPrinter : public TPrinter {
public:
    // The dots per inch of the page layout; the PDF keeps the images' own pixels.
    static constexpr int kResolution = 300;

    TCupsPrinter();
    ~TCupsPrinter() override;

    // The queue, paper and copies of the next job (not of the open one).
    void SetJob(const TCupsJobRequest& request) { FRequest = request; }
    const TCupsJobRequest& Job() const { return FRequest; }

    int XResolution() const override { return kResolution; }
    int YResolution() const override { return kResolution; }
    // The whole sheet of the chosen paper and orientation, in dots.
    int PageWidth() const override;
    int PageHeight() const override;
    void SetTitle(const std::string& title) override { FRequest.Title = title; }
    void BeginDoc() override;
    void EndDoc() override;
    void NewPage() override;
    bool Printing() const override { return FPdf != nullptr; }
    bool DrawBitmap(const TBitmap& bitmap, int left, int top, int width, int height) override;
    bool OpenCompressedPage(const std::string& fileName, int pageNo, TPrintImageInfo& info) override;
    bool DrawCompressedPage(int left, int top, int width, int height) override;

    // Sends a finished PDF as one job of its own (once copy), outside any
    // open job; its outcome becomes LastResult. False when not accepted.
    bool SubmitFile(const std::string& pdfFile, const std::string& title);

    // The open job is dropped at EndDoc.
    void Cancel() { FCancelled = true; }
    // Outcome of the last EndDoc: the job CUPS accepted, or why it did not.
    const TCupsJobResult& LastResult() const { return FLastResult; }
    bool LastCancelled() const { return FLastCancelled; }

private:
    TCupsJobRequest FRequest;
    std::unique_ptr<TPdfPrinter> FPdf;
    std::string FPdfFile;
    int FPages = 0;
    bool FCancelled = false;
    bool FLastCancelled = false;
    TCupsJobResult FLastResult;
};

}  // namespace paxid
