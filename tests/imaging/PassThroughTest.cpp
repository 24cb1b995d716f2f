// Pages whose compressed data is carried into the written file as it stands:
// every written file is checked with independent tools (pdfimages, qpdf,
// pdftoppm, tiffinfo, ImageMagick), and its pixels against the source page.
#include "document/pPageConvert.h"
#include "document/pPagePrint.h"
#include "foundation/pLog.h"
#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/CompressedPage.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"
#include "platform/imaging/PdfPrinter.h"
#include "platform/imaging/RecordingPrinter.h"
#include "platform/imaging/TiffCodec.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace paxid {
namespace {

using test::CaptureCommand;
using test::RunCommand;

const std::string kConvert = test::kConvert;

// The normalised mean absolute difference ImageMagick reports between two
// images of the same size (0 = same pixels, 1 = as far apart as can be).
double MeanDifference(const std::string& a, const std::string& b) {
    const std::string output = CaptureCommand("/usr/bin/compare -metric MAE '" + a + "' '" + b + "' null: 2>&1 | cat");
    const auto open = output.find('(');
    return open == std::string::npos ? 1.0 : std::atof(output.c_str() + open + 1);
}

std::string Column(const std::string& pdfimagesList, int row, int column) {
    std::istringstream lines(pdfimagesList);
    std::string line;
    for (int skipped = 0; skipped < row + 2 && std::getline(lines, line);) {
        ++skipped;
    }
    if (!std::getline(lines, line)) {
        return {};
    }
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i <= column && fields >> field; ++i) {
    }
    return field;
}
// Columns of `pdfimages -list`.
constexpr int kWidthColumn = 3;
constexpr int kHeightColumn = 4;
constexpr int kColorColumn = 5;
constexpr int kEncodingColumn = 8;
constexpr int kXPpiColumn = 12;

// Sources of every kind that is passed through, made by ImageMagick and the
// libtiff tools: sizes that are not multiples of the JPEG blocks on purpose.
class PassThroughTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string picture = Folder / "picture.ppm";
        // A smooth picture with edges, the kind of page JPEG is used for.
        ASSERT_EQ(RunCommand(kConvert + " -size 203x157 gradient:red-blue -fill yellow -draw 'circle 100,80 100,20' "
                                        "-fill black -draw 'rectangle 10,10 60,40' '" + picture + "'"),
                  0);
        ASSERT_EQ(RunCommand(kConvert + " '" + picture + "' -density 100 -units PixelsPerInch -quality 80 -compress JPEG "
                                        "'" + JpegRgbTiff + "'"),
                  0);
        // libtiff's own JPEG pages: YCbCr, subsampled 2 x 2, strips of 16 rows.
        ASSERT_EQ(RunCommand("tiffcp -c jpeg:80 -r 16 '" + JpegRgbTiff + "' '" + JpegYCbCrTiff + "'"), 0);
        ASSERT_EQ(RunCommand(kConvert + " '" + picture + "' -colorspace Gray -density 100 -units PixelsPerInch "
                                        "-compress JPEG '" + JpegGrayTiff + "'"),
                  0);
        ASSERT_EQ(RunCommand(kConvert + " '" + picture + "' -density 100 -units PixelsPerInch -quality 80 '" +
                             JpegFile + "'"),
                  0);
        ASSERT_EQ(RunCommand(kConvert + " '" + picture + "' -density 100 -units PixelsPerInch -interlace JPEG '" +
                             ProgressiveJpegFile + "'"),
                  0);
        ASSERT_TRUE(test::MakeTestImage(Folder / "g4a.tif", 403, 251,
                                        "-monochrome -compress Group4 -density 100 -units PixelsPerInch"));
        ASSERT_TRUE(test::MakeTestImage(Folder / "g4b.tif", 251, 403,
                                        "-monochrome -compress Group4 -density 100 -units PixelsPerInch", 40, 40, 200,
                                        300));
        ASSERT_EQ(RunCommand("tiffcp '" + (Folder / "g4a.tif") + "' '" + (Folder / "g4b.tif") + "' '" + G4Tiff + "'"),
                  0);
        ASSERT_EQ(RunCommand("tiffcp -c g3:2d -r 37 '" + (Folder / "g4a.tif") + "' '" + G3Tiff + "'"), 0);
        ASSERT_EQ(RunCommand("tiffcp -c g3:1d:fill -r 37 '" + (Folder / "g4a.tif") + "' '" + G3PaddedTiff + "'"), 0);
        ASSERT_EQ(RunCommand("tiffcp -c g3:2d:fill '" + (Folder / "g4a.tif") + "' '" + G3TwoDPaddedTiff + "'"), 0);
        ASSERT_EQ(RunCommand("tiff2pdf -o '" + ThreePagePdf + "' '" + G4Tiff + "' && qpdf --empty --pages '" +
                             ThreePagePdf + "' '" + ThreePagePdf + "' 1 -- '" + (Folder / "three.pdf") + "'"),
                  0);
        ThreePagePdf = Folder / "three.pdf";
    }

    // Page pageNo of source as ImageMagick decodes it, as a PNM file.
    std::string Decoded(const std::string& source, int pageNo, const std::string& name) {
        const std::string out = Folder / name;
        const std::string frame = source + "[" + std::to_string(pageNo <= 0 ? 0 : pageNo - 1) + "]";
        EXPECT_EQ(RunCommand(kConvert + " '" + frame + "' -depth 8 '" + out + "'"), 0);
        return out;
    }

    // Page pageNo of a PDF rendered by Poppler at dpi, in colour.
    std::string Rendered(const std::string& pdf, int pageNo, int dpi, const std::string& name) {
        const std::string root = Folder / name;
        EXPECT_EQ(RunCommand("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(pageNo) + " -l " +
                             std::to_string(pageNo) + " -singlefile '" + pdf + "' '" + root + "'"),
                  0);
        return root + ".ppm";
    }

    test::TScratchFolder Folder;
    std::string JpegRgbTiff = Folder / "jpeg-rgb.tif";
    std::string JpegYCbCrTiff = Folder / "jpeg-ycbcr.tif";
    std::string JpegGrayTiff = Folder / "jpeg-gray.tif";
    std::string JpegFile = Folder / "photo.jpg";
    std::string ProgressiveJpegFile = Folder / "progressive.jpg";
    std::string G4Tiff = Folder / "g4.tif";
    std::string G3Tiff = Folder / "g3.tif";
    std::string G3PaddedTiff = Folder / "g3-1d-fill.tif";
    std::string G3TwoDPaddedTiff = Folder / "g3-2d-fill.tif";
    std::string ThreePagePdf = Folder / "two.pdf";
};

TEST_F(PassThroughTest, PagesIntoPdfKeepTheirCompressedData) {
    struct TCase {
        const char* Name;
        std::string Source;
        int PageNo;
        const char* Encoding;  // pdfimages' "enc"
        const char* Color;
        bool SameBytes;  // the image's stream is the source's data (JPEG files)
    };
    const TCase cases[] = {
        {"group 4 TIFF page 2", G4Tiff, 2, "ccitt", "gray", false},
        {"JPEG TIFF stored as RGB", JpegRgbTiff, 1, "jpeg", "rgb", false},
        {"JPEG TIFF in YCbCr strips", JpegYCbCrTiff, 1, "jpeg", "rgb", false},
        {"JPEG TIFF in gray", JpegGrayTiff, 1, "jpeg", "gray", false},
        {"JPEG file", JpegFile, 0, "jpeg", "rgb", true},
        {"progressive JPEG file", ProgressiveJpegFile, 0, "jpeg", "rgb", true},
        {"group 3 TIFF, 2-D in strips", G3Tiff, 1, "ccitt", "gray", false},
        {"group 3 TIFF, 1-D with fill bits", G3PaddedTiff, 1, "ccitt", "gray", false},
        {"group 3 TIFF, 2-D with fill bits: encoded again", G3TwoDPaddedTiff, 1, "ccitt", "gray", false},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string pdf = Folder / "out.pdf";
        std::filesystem::remove(pdf);
        ConvertToPdf(item.Source, item.PageNo, pdf, 200);  // a coarse quality that passing through ignores
        ASSERT_EQ(RunCommand("qpdf --check '" + pdf + "' >/dev/null"), 0);
        const std::string list = CaptureCommand("pdfimages -list '" + pdf + "'");
        EXPECT_EQ(Column(list, 0, kEncodingColumn), item.Encoding) << list;
        EXPECT_EQ(Column(list, 0, kColorColumn), item.Color) << list;
        EXPECT_EQ(Column(list, 0, kXPpiColumn), "100") << list;
        TImageFileInfo info;
        ASSERT_EQ(FileInfo(item.Source, item.PageNo, info), kImagingSuccess);
        EXPECT_EQ(Column(list, 0, kWidthColumn), std::to_string(info.Width));
        EXPECT_EQ(Column(list, 0, kHeightColumn), std::to_string(info.Height));

        // Poppler's rendering at the page's own resolution against ImageMagick's decoding of the source.
        const std::string rendered = Rendered(pdf, 1, 100, "rendered");
        const std::string source = Decoded(item.Source, item.PageNo, "source.ppm");
        EXPECT_LT(MeanDifference(rendered, source), 0.01);
        if (std::string(item.Encoding) == "jpeg") {
            ASSERT_EQ(RunCommand("cd '" + Folder.Path() + "' && pdfimages -j out.pdf extracted"), 0);
            const std::string extracted = Folder / "extracted-000.jpg";
            if (item.SameBytes) {
                EXPECT_EQ(RunCommand("cmp -s '" + extracted + "' '" + item.Source + "'"), 0);
            } else {
                // The strips' data with one set of tables and a marker per strip: not encoded again.
                TTiffHandle tiff = OpenTiffFile(item.Source, "r");
                std::uint64_t strips = 0;
                const std::uint32_t count = TIFFNumberOfStrips(tiff.get());
                for (std::uint32_t strip = 0; strip < count; ++strip) {
                    strips += TIFFGetStrileByteCount(tiff.get(), strip);
                }
                const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(extracted));
                EXPECT_GE(size + 64 * count, strips);  // each strip's own headers are dropped
                EXPECT_LE(size, strips + 1024);
            }
        }
    }
}

TEST_F(PassThroughTest, BitonalPagesAreExactAfterTheRoundTrip) {
    const std::string pdf = Folder / "out.pdf";
    {
        TSaveSession session;
        ConvertToPdf(G4Tiff, 1, pdf, 20, &session);
        ConvertToPdf(G4Tiff, 2, pdf, 20, &session);
        ConvertToPdf(G3Tiff, 1, pdf, 20, &session);
        ConvertToPdf(G3PaddedTiff, 1, pdf, 20, &session);
        ConvertToPdf(G3TwoDPaddedTiff, 1, pdf, 20, &session);
    }
    ASSERT_EQ(test::PdfInfoField(pdf, "Pages"), "5");
    ASSERT_EQ(RunCommand("cd '" + Folder.Path() + "' && pdfimages out.pdf bits"), 0);
    const std::pair<std::string, int> sources[] = {
        {G4Tiff, 1}, {G4Tiff, 2}, {G3Tiff, 1}, {G3PaddedTiff, 1}, {G3TwoDPaddedTiff, 1}};
    // How each page is coded in the PDF, as pdfimages reports it: group 3 pages
    // stay group 3 (-1: 1-D, -2: 2-D), except the padded 2-D form, coded again.
    const char* const coding[] = {"-4", "-4", "-2", "-1", "-4"};
    ASSERT_EQ(RunCommand("cd '" + Folder.Path() + "' && pdfimages -ccitt out.pdf raw"), 0);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(test::ReadFile(Folder / ("raw-00" + std::to_string(i) + ".params")).substr(0, 2), coding[i]);
        TBitmap extracted(pixRead((Folder / ("bits-00" + std::to_string(i) + ".pbm")).c_str()));
        TBitmap original;
        ASSERT_EQ(LoadPage(sources[i].first, sources[i].second, original), kImagingSuccess);
        original.SetResolution(0, 0);
        extracted.SetResolution(0, 0);
        EXPECT_TRUE(test::SamePixels(extracted, original));
    }
}

TEST_F(PassThroughTest, TiffPagesIntoTiffAreCopiedAsStored) {
    const std::string out = Folder / "out.tif";
    {
        TSaveSession session;
        ConvertToTiff(JpegYCbCrTiff, 1, out, 200, &session);
        ConvertToTiff(G4Tiff, 2, out, 200, &session);
        ConvertToTiff(JpegRgbTiff, 1, out, 200, &session);
    }
    EXPECT_EQ(CaptureCommand("tiffinfo '" + out + "' | grep -E 'Compression Scheme|Photometric|Subsampling'"),
              "  Compression Scheme: JPEG\n  Photometric Interpretation: YCbCr\n  YCbCr Subsampling: 2, 2\n"
              "  Compression Scheme: CCITT Group 4\n  Photometric Interpretation: min-is-white\n"
              "  Compression Scheme: JPEG\n  Photometric Interpretation: RGB color\n");
    // The strips hold the source's bytes, so every decoder sees the same pixels.
    const std::pair<std::string, int> sources[] = {{JpegYCbCrTiff, 1}, {G4Tiff, 2}, {JpegRgbTiff, 1}};
    TTiffHandle written = OpenTiffFile(out, "r");
    ASSERT_TRUE(written);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        TTiffHandle source = OpenTiffFile(sources[page - 1].first, "r");
        ASSERT_TRUE(TiffSelectPage(source.get(), sources[page - 1].second));
        ASSERT_TRUE(TiffSelectPage(written.get(), page));
        ASSERT_EQ(TIFFNumberOfStrips(source.get()), TIFFNumberOfStrips(written.get()));
        for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(source.get()); ++strip) {
            std::vector<std::uint8_t> a(TIFFGetStrileByteCount(source.get(), strip));
            std::vector<std::uint8_t> b(TIFFGetStrileByteCount(written.get(), strip));
            TIFFReadRawStrip(source.get(), strip, a.data(), static_cast<tmsize_t>(a.size()));
            TIFFReadRawStrip(written.get(), strip, b.data(), static_cast<tmsize_t>(b.size()));
            ASSERT_EQ(a, b);
        }
        EXPECT_LT(MeanDifference(Decoded(out, page, "written.ppm"),
                                 Decoded(sources[page - 1].first, sources[page - 1].second, "source.ppm")),
                  1e-9);
    }
}

TEST_F(PassThroughTest, PdfPagesAreCopiedAsPdfPages) {
    const std::string out = Folder / "out.pdf";
    {
        TSaveSession session;
        ConvertToPdf(ThreePagePdf, 0, out, 20, &session);  // page 0: the whole file
        ConvertToPdf(ThreePagePdf, 2, out, 20, &session);
        ConvertToPdf(Folder / "missing.pdf", 0, out, 20, &session);
    }
    ASSERT_EQ(RunCommand("qpdf --check '" + out + "' >/dev/null"), 0);
    EXPECT_EQ(test::PdfInfoField(out, "Pages"), "4");
    const std::string list = CaptureCommand("pdfimages -list '" + out + "'");
    // The pages keep their group 4 images: nothing was rasterised.
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Column(list, row, kEncodingColumn), "ccitt") << list;
    }
    EXPECT_EQ(Column(list, 3, kWidthColumn), "251") << list;
    EXPECT_EQ(MeanDifference(Rendered(out, 4, 100, "copied"), Rendered(ThreePagePdf, 2, 100, "original")), 0.0);
}

bool EndsWith(const std::string& line, const std::string& text) {
    return line.size() >= text.size() && line.compare(line.size() - text.size(), std::string::npos, text) == 0;
}

// The print routines' lines of the last job, without their time and instance.
std::vector<std::string> PrintLines() {
    std::vector<std::string> lines;
    for (const std::string& line : LogLines()) {
        const auto at = line.find(" - NIL - ");
        if (at != std::string::npos && (line.find("PrintLeadBitmap", at) != std::string::npos ||
                                        line.find("PrintImageFile", at) != std::string::npos ||
                                        line.find("pbh^.", at) != std::string::npos)) {
            lines.push_back(line.substr(at));
        }
        if (EndsWith(line, "job starts")) {
            lines.clear();
        }
    }
    return lines;
}

TEST_F(PassThroughTest, PdfPrinterPlacesFittingPagesAsStored) {
    struct TCase {
        const char* Name;
        std::string Source;
        int PageNo;
        bool FitToPage;
        const char* Encoding;
        const char* Width;  // of the image in the PDF
    };
    // A 5 x 3 inch landscape paper at 100 dpi: page 1 of the G4 file (403 x 251,
    // landscape) fits it; page 2 is portrait and has to be turned, so it is
    // decoded; the JPEG pages are larger than the paper and are fitted.
    const TCase cases[] = {
        {"group 4 page at its size", G4Tiff, 1, false, "ccitt", "403"},
        {"portrait group 4 page, turned", G4Tiff, 2, true, "ccitt", "403"},
        {"JPEG TIFF fitted", JpegYCbCrTiff, 1, true, "jpeg", "203"},
        {"JPEG file fitted", JpegFile, 0, true, "jpeg", "203"},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string pdf = Folder / "printed.pdf";
        TPdfPrinter printer(pdf, 100, 100, 500, 300);
        printer.BeginDoc();
        WriteLog(nullptr, "job starts");
        PrintImageFile(printer, item.Source, item.PageNo, true, item.FitToPage);
        const std::vector<std::string> placed = PrintLines();
        printer.EndDoc();
        ASSERT_TRUE(printer.Written());
        const std::string list = CaptureCommand("pdfimages -list '" + pdf + "'");
        EXPECT_EQ(Column(list, 0, kEncodingColumn), item.Encoding) << list;
        EXPECT_EQ(Column(list, 0, kWidthColumn), item.Width) << list;

        // A printer that only draws bitmaps decodes every page: the log tells
        // the same story either way.
        TRecordingPrinter recording(100, 100, 500, 300);
        recording.BeginDoc();
        WriteLog(nullptr, "job starts");
        PrintImageFile(recording, item.Source, item.PageNo, true, item.FitToPage);
        EXPECT_EQ(PrintLines(), placed);
        ASSERT_EQ(recording.Draws().size(), 1U);

        // Placed where the decoded page would be drawn.
        const std::string own = Rendered(pdf, 1, 100, "printed");
        TBitmap page(pixRead(own.c_str()));
        ASSERT_FALSE(page.IsEmpty());
        EXPECT_EQ(page.Width(), 500);
        EXPECT_EQ(page.Height(), 300);
    }
}

TEST(CompressedPage, OnlyJoinableDataIsTaken) {
    test::TScratchFolder folder;
    const std::string lzw = folder / "lzw.tif";
    const std::string cmyk = folder / "cmyk.jpg";
    const std::string png = folder / "page.png";
    ASSERT_EQ(RunCommand(kConvert + " -size 64x48 gradient: -compress LZW '" + lzw + "'"), 0);
    ASSERT_EQ(RunCommand(kConvert + " -size 64x48 gradient:red-blue -colorspace CMYK '" + cmyk + "'"), 0);
    ASSERT_EQ(RunCommand(kConvert + " -size 64x48 gradient: '" + png + "'"), 0);
    std::ofstream(folder / "truncated.jpg", std::ios::binary) << "\xFF\xD8\xFF\xC0\x00\x11";
    TCompressedPageReader reader;
    for (const std::string& name : {lzw, cmyk, png, folder / "truncated.jpg", folder / "missing.tif"}) {
        SCOPED_TRACE(name);
        TCompressedPage page;
        EXPECT_FALSE(reader.Read(name, 1, page));
    }
}

}  // namespace
}  // namespace paxid
