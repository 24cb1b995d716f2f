// The qpdf module, and the scanned-page reader as the rest of the program
// calls it.
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/QpdfModule.h"
#include "platform/modules/ProgramModule.h"

namespace paxid {

const TQpdfModuleTable* QpdfModule() {
    static TProgramModule module("paxid-qpdf.so");
    return module.Table<TQpdfModuleTable>();
}

int PdfLoadScannedPage(std::span<const std::uint8_t> data, int pageNo, TBitmap& bitmap, TImageFileInfo* info) {
    // Without the module every page goes to the renderer.
    const TQpdfModuleTable* qpdf = QpdfModule();
    return qpdf ? qpdf->LoadScannedPage(data, pageNo, bitmap, info) : kPdfPageNotScanned;
}

}  // namespace paxid
