#pragma once

#include "platform/imaging/PdfScannedPage.h"
#include "platform/imaging/PdfWriter.h"

namespace paxid {

// The entry points of the qpdf module: the PDF writer for documents that
// append to a PDF or copy PDF pages (PdfWriter.cpp) and
// the scanned-page reader (PdfScannedPage.cpp, PdfScannedLayout.cpp) with
// qpdf and its TLS libraries behind them, opened when the first PDF is
// written or its first page drawn.
struct TQpdfModuleTable {
    decltype(&TPdfWriter::Open) Open;
    decltype(&TPdfWriter::AddPage) AddPage;
    bool (TPdfWriter::*DrawImage)(TPdfImage&&, double, double, double, double);
    decltype(&TPdfWriter::AppendPdfPages) AppendPdfPages;
    decltype(&TPdfWriter::PageCount) PageCount;
    decltype(&TPdfWriter::Commit) Commit;
    decltype(&TPdfWriter::TStateDelete::operator()) DeleteState;
    decltype(&PdfLoadScannedPage) LoadScannedPage;
};

// The module's table, the module opened on the first call; null when it
// cannot be opened (the reason logged once).
const TQpdfModuleTable* QpdfModule();

}  // namespace paxid
