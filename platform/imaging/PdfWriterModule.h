#pragma once

#include "platform/imaging/PdfWriter.h"

namespace paxid {

// The entry points of the PDF writer's module: PdfWriter.cpp with qpdf (and
// its TLS libraries) behind it, opened when the first PDF is written.
struct TPdfWriterModuleTable {
    decltype(&TPdfWriter::Open) Open;
    decltype(&TPdfWriter::AddPage) AddPage;
    bool (TPdfWriter::*DrawImageCopy)(const TPdfImage&, double, double, double, double);
    bool (TPdfWriter::*DrawImageMove)(TPdfImage&&, double, double, double, double);
    decltype(&TPdfWriter::AppendPdfPages) AppendPdfPages;
    decltype(&TPdfWriter::PageCount) PageCount;
    decltype(&TPdfWriter::Commit) Commit;
    decltype(&TPdfWriter::TStateDelete::operator()) DeleteState;
};

inline constexpr char kPdfWriterModuleFile[] = "paxid-pdfwriter.so";

}  // namespace paxid
