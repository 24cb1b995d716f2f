// The PDF writer as the rest of the program calls it: a document of images
// is made here; anything more is done in the qpdf module, opened when the
// first such document is.
#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/PdfImageDocument.h"
#include "platform/imaging/QpdfModule.h"
#include "platform/imaging/ReplacingFile.h"

#include <sys/stat.h>

#include <utility>

namespace paxid {

namespace {

const TQpdfModuleTable* Writer() {
    const TQpdfModuleTable* table = QpdfModule();
    if (!table) {
        PlatformLog("TPdfWriter", "the PDF writer is not available");
    }
    return table;
}

}  // namespace

TPdfWriter::TPdfWriter() = default;
TPdfWriter::~TPdfWriter() = default;

void TPdfWriter::TStateDelete::operator()(TState* state) const {
    // A document exists only once the module made it, so the module is open.
    const TStateDelete& self = *this;
    (self.*(Writer()->DeleteState))(state);
}

bool TPdfWriter::IsOpen() const { return FImages != nullptr || FState != nullptr; }

bool TPdfWriter::Open(const std::string& fileName, bool appendToExisting) {
    Discard();
    struct stat status {};
    if (!appendToExisting || ::stat(fileName.c_str(), &status) != 0) {
        FImages = std::make_unique<TPdfImageDocument>();
        FFileName = fileName;
        return true;
    }
    const TQpdfModuleTable* writer = Writer();
    return writer && (this->*(writer->Open))(fileName, appendToExisting);
}

bool TPdfWriter::MoveImagesToQpdf() {
    const TQpdfModuleTable* writer = Writer();
    std::unique_ptr<TPdfImageDocument> images = std::move(FImages);
    // Opening clears the name it is given: a copy.
    const std::string fileName = FFileName;
    if (!writer || !(this->*(writer->Open))(fileName, false)) {
        return false;
    }
    for (TPdfImagePage& page : images->Pages()) {
        if (!(this->*(writer->AddPage))(page.Width, page.Height)) {
            return false;
        }
        for (TPdfPlacedImage& placed : page.Images) {
            if (!(this->*(writer->DrawImage))(std::move(placed.Image), placed.Left, placed.Top, placed.Width,
                                                  placed.Height)) {
                return false;
            }
        }
    }
    return true;
}

bool TPdfWriter::AddPage(double widthPoints, double heightPoints) {
    if (FImages) {
        return FImages->AddPage(widthPoints, heightPoints);
    }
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
    if (FImages) {
        const std::unique_ptr<TPdfImageDocument> images = std::move(FImages);
        const std::string fileName = std::move(FFileName);
        FFileName.clear();
        return WriteReplacingFile(
            fileName, [&](std::FILE* file) { return images->Write(file, FTitle); }, "TPdfWriter");
    }
    const TQpdfModuleTable* writer = FState ? Writer() : nullptr;
    return writer && (this->*(writer->Commit))();
}

void TPdfWriter::Discard() {
    FImages.reset();
    FState.reset();
    FFileName.clear();
}

}  // namespace paxid
