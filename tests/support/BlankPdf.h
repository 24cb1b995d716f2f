/*
 * Builds a minimal PDF in a string: catalog as object 1, page tree as object 2, pages from object
 * 3 on, recording each object's byte offset so the closing cross-reference table can point at it.
 */
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace paxid::test {

// A PDF of blank one-inch pages, about 100 bytes per page.
inline std::string BlankPdf(int pages) {
    std::string pdf = "%PDF-1.4\n";
    // Indexed by object number; pages+3 slots cover objects 0 to pages+2, with slot 0 left for the
    // free head entry.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(pages) + 3, 0);
    const auto object = [&](int number, const std::string& body) {
        offsets[static_cast<std::size_t>(number)] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        kids += std::to_string(page + 3) + " 0 R ";
    }
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int page = 0; page < pages; ++page) {
        object(page + 3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>");
    }
    const std::size_t xref = pdf.size();
    // The table lists pages+3 entries from object 0, e.g. 2 pages gives objects 0 to 4.
    pdf += "xref\n0 " + std::to_string(pages + 3) + "\n0000000000 65535 f \n";
    for (int number = 1; number < pages + 3; ++number) {
        char line[32];
        // Each entry is exactly 20 bytes: a ten-digit offset, the generation, "n", then space and
        // newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[static_cast<std::size_t>(number)]);
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(pages + 3) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace paxid::test
