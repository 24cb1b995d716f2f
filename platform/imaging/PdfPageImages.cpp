// qpdf 11 warns unless told that this file uses no old PointerHolder code.
#define POINTERHOLDER_TRANSITION 4

#include "platform/imaging/PdfPageImages.h"

#include "platform/diagnostics/PlatformLog.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>
#include <string>
#include <vector>

namespace paxid {

// Parses the whole PDF with qpdf on every call, warnings silenced, and answers from one page. An
// index outside the pages qpdf lists, or any exception while reading, also gives true, so a page
// that cannot be inspected is rendered whole rather than in bands.
bool PdfPageDrawsImages(const std::uint8_t* data, std::size_t size, int index) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("page", reinterpret_cast<const char*>(data), size);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) {
            return true;
        }
        bool images = false;
        // With true, forEachImage also walks the form XObjects the page draws. The callback only
        // sets the flag, so one image anywhere is enough.
        pages[static_cast<std::size_t>(index)].forEachImage(
            true, [&images](QPDFObjectHandle&, QPDFObjectHandle&, std::string const&) { images = true; });
        return images;
    } catch (const std::exception& error) {
        PlatformLog("PdfRaster", std::string("page contents not inspected: ") + error.what());
        return true;
    }
}

}  // namespace paxid
