/*
 * Exports the qpdf module's table of entry points under a C name with default visibility, so the
 * program can look it up after loading the module. The table is handed out only when the caller
 * expects exactly its size.
 */
#include "platform/imaging/QpdfModule.h"

#include <cstddef>

extern "C" [[gnu::visibility("default")]] const void* PaxidModuleTable(std::size_t tableSize) {
    using paxid::TPdfWriter;
    static constexpr paxid::TQpdfModuleTable kTable{
        .Open = &TPdfWriter::Open,
        .AddPage = &TPdfWriter::AddPage,
        .DrawImage = &TPdfWriter::DrawImage,
        .AppendPdfPages = &TPdfWriter::AppendPdfPages,
        .PageCount = &TPdfWriter::PageCount,
        .Commit = &TPdfWriter::Commit,
        .DeleteState = &TPdfWriter::TStateDelete::operator(),
        .LoadScannedPage = &paxid::PdfLoadScannedPage,
    };
    // A caller built with a different table layout asks for a different size and gets null instead
    // of a table it would misread.
    return tableSize == sizeof(kTable) ? &kTable : nullptr;
}
