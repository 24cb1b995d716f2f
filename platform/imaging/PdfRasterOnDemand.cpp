// The PDF reader's functions as the rest of the program calls them: each
// opens the PDF module on first use and calls its own in there.
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/PdfModule.h"
#include "platform/imaging/PdfScannedPage.h"
#include "platform/modules/ProgramModule.h"

namespace paxid {

namespace {

const TPdfModuleTable* Pdf() {
    static TProgramModule module(kPdfModuleFile);
    const TPdfModuleTable* table = module.Table<TPdfModuleTable>();
    if (!table) {
        NoteImagingError("the PDF reader is not available (" + module.LoadError() + ")");
    }
    return table;
}

}  // namespace

int PdfFileInfo(std::span<const std::uint8_t> data, int pageNo, TImageFileInfo& info) {
    const TPdfModuleTable* pdf = Pdf();
    return pdf ? pdf->FileInfo(data, pageNo, info) : kImagingFailure;
}

int PdfLoadPage(std::span<const std::uint8_t> data, int pageNo, TBitmap& bitmap, TImageFileInfo* info) {
    // A scanned page is drawn from its picture, by decoders a stop reaches,
    // without the renderer.
    if (const int scanned = PdfLoadScannedPage(data, pageNo, bitmap, info); scanned != kPdfPageNotScanned) {
        return scanned;
    }
    const TPdfModuleTable* pdf = Pdf();
    return pdf ? pdf->LoadPage(data, pageNo, bitmap, info) : kImagingFailure;
}

}  // namespace paxid
