/*
 * Exports the one C entry point of the PDF writer's module: it returns a static table of pointers
 * to this module's TPdfWriter members, or null when the caller's table size differs, so a caller
 * built for another layout gets nothing.
 */
#include "platform/imaging/PdfWriterModule.h"

#include <cstddef>

extern "C" [[gnu::visibility("default")]] const void* PaxidModuleTable(std::size_t tableSize) {
    using paxid::TPdfWriter;
    static constexpr paxid::TPdfWriterModuleTable kTable{
        .Open = &TPdfWriter::Open,
        .AddPage = &TPdfWriter::AddPage,
        .DrawImageCopy = &TPdfWriter::DrawImage,
        .DrawImageMove = &TPdfWriter::DrawImage,
        .AppendPdfPages = &TPdfWriter::AppendPdfPages,
        .PageCount = &TPdfWriter::PageCount,
        .Commit = &TPdfWriter::Commit,
        .DeleteState = &TPdfWriter::TStateDelete::operator(),
    };
    return tableSize == sizeof(kTable) ? &kTable : nullptr;
}
