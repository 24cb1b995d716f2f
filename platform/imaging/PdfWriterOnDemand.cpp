// The PDF writer as the rest of the program calls it: a document of images
// is made here; anything more is done in the qpdf module, opened when the
// first such document is.
#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/PdfImageDocument.h"
#include "platform/imaging/QpdfModule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace paxid {

namespace {

// The module's table as QpdfModule gives it; null, with a log line, when the module cannot be had,
// and each caller then fails.
const TQpdfModuleTable* Writer() {
    const TQpdfModuleTable* table = QpdfModule();
    if (!table) {
        PlatformLog("TPdfWriter", "the PDF writer is not available");
    }
    return table;
}

}  // namespace

TPdfWriter::TPdfWriter() = default;

TPdfWriter::~TPdfWriter() { Discard(); }

void TPdfWriter::TStateDelete::operator()(TState* state) const {
    // A document exists only once the module made it, so the module is open.
    const TStateDelete& self = *this;
    (self.*(Writer()->DeleteState))(state);
}

bool TPdfWriter::IsOpen() const { return FImages != nullptr || FState != nullptr; }

// Drops any earlier document first. Without appending, or when fileName does not exist yet, the
// document is built here as images only and the module is not loaded; only appending to an
// existing file goes through the module.
bool TPdfWriter::Open(const std::string& fileName, bool appendToExisting) {
    Discard();
    struct stat status {};
    if (!appendToExisting || ::stat(fileName.c_str(), &status) != 0) {
        auto images = std::make_unique<TPdfImageDocument>(fileName);
        if (!images->IsOpen()) {
            return false;
        }
        FImages = std::move(images);
        FFileName = fileName;
        return true;
    }
    const TQpdfModuleTable* writer = Writer();
    return writer && (this->*(writer->Open))(fileName, appendToExisting);
}

bool TPdfWriter::MoveImagesToQpdf() {
    const TQpdfModuleTable* writer = Writer();
    if (!writer) {
        return false;
    }
    // The pages so far become a finished file that qpdf opens as the
    // document's start; the target's name stays.
    const std::string fileName = FFileName;
    // FinishAside writes the pages so far to a separate file and returns its name, empty when it
    // cannot; FHandedOverFile stays set even when the module's Open then fails, so Discard deletes
    // that file.
    FHandedOverFile = FImages->FinishAside();
    FImages.reset();
    if (FHandedOverFile.empty() || !(this->*(writer->Open))(FHandedOverFile, true)) {
        return false;
    }
    // The module's Open recorded the handed-over file as the document's name; the target's name is
    // put back so Commit writes there.
    FFileName = fileName;
    return true;
}

bool TPdfWriter::AddPage(double widthPoints, double heightPoints) {
    if (FImages) {
        return FImages->AddPage(widthPoints, heightPoints);
    }
    // Without an open document the module is not looked up, so a closed writer fails without
    // loading or logging.
    const TQpdfModuleTable* writer = FState ? Writer() : nullptr;
    return writer && (this->*(writer->AddPage))(widthPoints, heightPoints);
}

bool TPdfWriter::DrawImage(const TPdfImage& image, double left, double top, double width, double height) {
    TPdfImage copy = image;
    return DrawImage(std::move(copy), left, top, width, height);
}

bool TPdfWriter::DrawImage(TPdfImage&& image, double left, double top, double width, double height) {
    if (FImages) {
        return FImages->DrawImage(std::move(image), left, top, width, height);
    }
    const TQpdfModuleTable* writer = FState ? Writer() : nullptr;
    return writer && (this->*(writer->DrawImage))(std::move(image), left, top, width, height);
}

bool TPdfWriter::AppendPdfPages(const std::string& sourceFile, int pageNo) {
    // The first PDF pages turn an images-only document into a qpdf one; when that fails the whole
    // document, pages drawn so far included, is dropped.
    if (FImages && !MoveImagesToQpdf()) {
        Discard();
        return false;
    }
    const TQpdfModuleTable* writer = FState ? Writer() : nullptr;
    return writer && (this->*(writer->AppendPdfPages))(sourceFile, pageNo);
}

int TPdfWriter::PageCount() const {
    if (FImages) {
        return FImages->PageCount();
    }
    const TQpdfModuleTable* writer = FState ? Writer() : nullptr;
    return writer ? (this->*(writer->PageCount))() : 0;
}

bool TPdfWriter::Commit() {
    bool written = false;
    if (FImages) {
        written = FImages->Commit(FTitle);
    } else if (FState) {
        const TQpdfModuleTable* writer = Writer();
        written = writer && (this->*(writer->Commit))();
    }
    // Runs either way; after a qpdf write it also deletes the handed-over file, which qpdf no
    // longer reads.
    Discard();
    return written;
}

void TPdfWriter::Discard() {
    FImages.reset();
    // The qpdf document is freed through the module before the handed-over file is unlinked,
    // because qpdf reads page data from that file as long as the document lives.
    FState.reset();
    FFileName.clear();
    if (!FHandedOverFile.empty()) {
        ::unlink(FHandedOverFile.c_str());
        FHandedOverFile.clear();
    }
}

}  // namespace paxid
