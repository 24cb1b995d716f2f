// The PDF writer as the rest of the program calls it: the work is done in
// the qpdf module, opened when the first document is opened.
#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/QpdfModule.h"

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

bool TPdfWriter::IsOpen() const { return FState != nullptr; }

bool TPdfWriter::Open(const std::string& fileName, bool appendToExisting) {
    const TQpdfModuleTable* writer = Writer();
    return writer && (this->*(writer->Open))(fileName, appendToExisting);
}

bool TPdfWriter::AddPage(double widthPoints, double heightPoints) {
    const TQpdfModuleTable* writer = Writer();
    return writer && (this->*(writer->AddPage))(widthPoints, heightPoints);
}

bool TPdfWriter::DrawImage(const TPdfImage& image, double left, double top, double width, double height) {
    const TQpdfModuleTable* writer = Writer();
    return writer && (this->*(writer->DrawImageCopy))(image, left, top, width, height);
}

bool TPdfWriter::DrawImage(TPdfImage&& image, double left, double top, double width, double height) {
    const TQpdfModuleTable* writer = Writer();
    return writer && (this->*(writer->DrawImageMove))(std::move(image), left, top, width, height);
}

bool TPdfWriter::AppendPdfPages(const std::string& sourceFile, int pageNo) {
    const TQpdfModuleTable* writer = Writer();
    return writer && (this->*(writer->AppendPdfPages))(sourceFile, pageNo);
}

int TPdfWriter::PageCount() const {
    const TQpdfModuleTable* writer = FState ? Writer() : nullptr;
    return writer ? (this->*(writer->PageCount))() : 0;
}

bool TPdfWriter::Commit() {
    const TQpdfModuleTable* writer = Writer();
    return writer && (this->*(writer->Commit))();
}

void TPdfWriter::Discard() {
    FState.reset();
    FFileName.clear();
}

}  // namespace paxid
