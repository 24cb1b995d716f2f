#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Large pages that take their decoders a while, for the tests and
// benchmarks of stopping one page's decode.
namespace paxid::test {

// A gray page of width x height in one strip, compressed as asked; rows of
// noise so that LZW has work to do.
inline bool WriteOneStripTiff(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint16_t compression) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        return false;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<std::uint8_t> row(width);
    std::minstd_rand noise(7);
    bool ok = true;
    for (std::uint32_t y = 0; y < height && ok; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            row[x] = static_cast<std::uint8_t>((x / 64 + y / 64) % 2 == 0 ? 230 : (noise() & 0x3F));
        }
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

// A PDF page of side x side points covered by many large coloured
// triangles and lines of text: long work for the rasteriser, no image.
inline std::string VectorPdf(int side, int triangles) {
    std::minstd_rand random(3);
    const auto coordinate = [&] { return std::to_string(random() % static_cast<unsigned>(side)); };
    std::string content;
    for (int i = 0; i < triangles; ++i) {
        content += std::to_string(i % 3 == 0 ? 0.8 : 0.2) + " " + std::to_string(i % 2 == 0 ? 0.5 : 0.1) +
                   " 0.3 rg " + coordinate() + " " + coordinate() + " m " + coordinate() + " " + coordinate() +
                   " l " + coordinate() + " " + coordinate() + " l f\n";
    }
    for (int line = 1; line * 300 < side; ++line) {
        content += "0 0 0 rg BT /F1 120 Tf 40 " + std::to_string(line * 300) + " Td (Line " + std::to_string(line) +
                   " of text across the bands) Tj ET\n";
    }
    const std::string size = std::to_string(side);
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + " " + size + "] /Contents 4 0 R "
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace paxid::test
