#pragma once

#include "platform/imaging/PdfRaster.h"

namespace paxid {

// The entry points of the PDF module: PdfRaster.cpp with Poppler behind it,
// opened when the first PDF page is counted or drawn.
struct TPdfModuleTable {
    decltype(&PdfFileInfo) FileInfo;
    decltype(&PdfLoadPage) LoadPage;
};

inline constexpr char kPdfModuleFile[] = "paxid-pdf.so";

}  // namespace paxid
