#pragma once

// Kept free of C++20 headers: the qpdf side of it is built as C++17 where
// the compiler cannot take qpdf's headers as C++20.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace paxid {

// A PDF page that is one picture: its content paints a single image XObject
// through nothing but q, Q and cm, and nothing else marks the page. What the
// page and the image say, as the page's renderer reads them; the image data
// still encoded when it is JPEG or fax data, decoded otherwise.
struct TPdfScannedLayout {
    enum class TEncoding { Samples, Jpeg, Fax };

    int PageCount = 0;
    // Boxes in PDF points, corners ordered: x1 <= x2, y1 <= y2. The crop box
    // is already clipped to the media box.
    std::array<double, 4> MediaBox{};
    std::array<double, 4> CropBox{};
    int Rotate = 0;  // 0, 90, 180 or 270
    // The cm operands in force where the image is painted, outermost first,
    // each (a b c d e f) as written.
    std::vector<std::array<double, 6>> Transforms;

    TEncoding Encoding = TEncoding::Samples;
    int Width = 0;  // image samples
    int Height = 0;
    int BitsPerComponent = 8;  // 8, or 1 for fax data, masks and 1-bit gray
    int Components = 1;        // 1 gray, 3 RGB, 4 CMYK; 1 for masks
    bool ImageMask = false;    // a stencil painted in the default black
    bool Inverted = false;     // the decode array is [1 0] for every component
    bool Interpolate = false;
    // JPEG: the ColorTransform parameter, -1 when the dictionary gives none.
    int ColorTransform = -1;
    // Fax data: the CCITTFaxDecode parameters.
    int K = 0;
    bool EncodedByteAlign = false;
    bool EndOfLine = false;
    bool BlackIs1 = false;
    // The encoded JPEG or fax stream, or the samples (rows padded to a byte).
    std::vector<std::uint8_t> Data;
};

enum class TPdfScannedResult { NotScanned, Ready, Stopped };

// Reads page index (0-based) of the PDF in data. NotScanned for every page
// that is not exactly one plain picture (other drawing, annotations, a soft
// mask, colour spaces other than the device ones, filters other than JPEG,
// fax and the general ones, a damaged file); Stopped when the decode of this
// thread was asked to stop while the samples were inflated.
TPdfScannedResult ReadPdfScannedLayout(const std::uint8_t* data, std::size_t size, int index,
                                       TPdfScannedLayout& layout);

// A number of a PDF as the page's renderer converts it: digits after the
// point are added one at a time, which can differ from strtod in the last bit.
double RendererNumber(const std::string& text);

}  // namespace paxid
