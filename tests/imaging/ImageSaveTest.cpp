/*
 * Saves the fixture's two 200 x 100 pages, one colour and one bitonal, at 100 dpi through
 * SaveBitmap and TSaveSession. Each output format is then checked with outside tools (file,
 * tiffinfo, pdfimages, qpdf, jbgtopbm, PdfInfoField) and by loading it back. The tests cover
 * appending pages versus starting a file again, sessions that write nothing to disk until Commit,
 * group 4 pages copied with SaveCompressedG4, replacement of one page, and the mapping from
 * quality factor to libjpeg quality.
 */
#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"

#include <gtest/gtest.h>
#include <tiffio.h>

namespace paxid {
namespace {

using test::CaptureCommand;
using test::MakeTestImage;
using test::PdfInfoField;
using test::RunCommand;

const TColor kBlack{0, 0, 0};
const TColor kWhite{255, 255, 255};

// A 200 x 100 page at 100 dpi with a black block in its left half.
class ImageSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The block drawn from (20,20) to (79,79) puts (50,50) in black and (150,50) in white for
        // every later check.
        ASSERT_TRUE(MakeTestImage(Folder / "source.png", 200, 100, "-type TrueColor", 20, 20, 79, 79));
        ASSERT_EQ(LoadPage(Folder / "source.png", 0, Colour), kImagingSuccess);
        // The resolution is set explicitly after loading, because the saved files and the PDF page
        // sizes are checked against 100 dpi.
        Colour.SetResolution(100, 100);
        ASSERT_TRUE(MakeTestImage(Folder / "mono.png", 200, 100, "-monochrome", 20, 20, 79, 79));
        ASSERT_EQ(LoadPage(Folder / "mono.png", 0, Bitonal), kImagingSuccess);
        // Bitonal must really be 1-bit for the group 4 and JBIG cases that save from it.
        ASSERT_EQ(Bitonal.BitsPerPixel(), 1);
        Bitonal.SetResolution(100, 100);
    }

    test::TScratchFolder Folder;
    TBitmap Colour;
    TBitmap Bitonal;
};

TEST_F(ImageSaveTest, EachFormatOpensInIndependentTools) {
    struct TCase {
        const char* Name;
        int Format;
        bool FromBitonal;
        const char* FileName;
        const char* ToolCommand;  // run on the file; its output must contain Expect
        const char* Expect;
    };
    const TCase cases[] = {
        {"bmp", kFormatBmp, false, "out.bmp", "file -b", "PC bitmap"},
        {"jpeg", kFormatJpeg, false, "out.jpg", "file -b", "JPEG image data"},
        {"tiff jpeg", kFormatTiffJpeg, false, "jpeg.tif", "tiffinfo", "Compression Scheme: JPEG"},
        {"tiff group 4", kFormatTiffG4, true, "g4.tif", "tiffinfo", "Compression Scheme: CCITT Group 4"},
        {"tiff group 4 from colour", kFormatTiffG4, false, "g4c.tif", "tiffinfo", "Compression Scheme: CCITT Group 4"},
        {"pdf group 4", kFormatPdfG4, true, "g4.pdf", "pdfimages -list", "ccitt"},
        {"pdf jpeg", kFormatPdfJpeg, false, "jpeg.pdf", "pdfimages -list", "jpeg"},
        {"jbig", kFormatJbig, true, "out.jbg", "jbgtopbm", "P4"},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string path = Folder / item.FileName;
        const TBitmap& source = item.FromBitonal ? Bitonal : Colour;
        // The source's own depth is passed as the output depth. The group 4 case that saves from
        // Colour relies on the writer to make it bitonal.
        ASSERT_EQ(SaveBitmap(path, source, item.Format, source.BitsPerPixel(), 20, 0), kImagingSuccess);
        const std::string output = CaptureCommand(std::string(item.ToolCommand) + " '" + path + "'");
        EXPECT_NE(output.find(item.Expect), std::string::npos) << output;
        TBitmap back;
        ASSERT_EQ(LoadPage(path, 1, back), kImagingSuccess);
        const bool pdf = item.Format == kFormatPdfG4 || item.Format == kFormatPdfJpeg;
        // PDF pages come back at 200 dpi: twice the 100 dpi of the source.
        const int scale = pdf ? 2 : 1;
        EXPECT_EQ(back.Width(), 200 * scale);
        EXPECT_EQ(back.Height(), 100 * scale);
        const TColor inside = back.PixelColor(50 * scale, 50 * scale);
        const TColor outside = back.PixelColor(150 * scale, 50 * scale);
        EXPECT_LT(inside.Red + inside.Green + inside.Blue, 60);
        EXPECT_GT(outside.Red + outside.Green + outside.Blue, 700);
        // Only these formats are expected to keep the 100 dpi when read back.
        if (item.Format == kFormatTiffG4 || item.Format == kFormatTiffJpeg || item.Format == kFormatBmp) {
            EXPECT_EQ(back.XResolution(), 100);
        }
    }
    // 200 pixels at 100 dpi make 2 inches, or 144 points, and 100 pixels make 1 inch, or 72
    // points.
    EXPECT_EQ(PdfInfoField(Folder / "g4.pdf", "Page size"), "144 x 72 pts");
}

TEST_F(ImageSaveTest, JbigRoundTripsBitForBit) {
    const std::string jbig = Folder / "page.jbg";
    ASSERT_EQ(SaveBitmap(jbig, Bitonal, kFormatJbig, 1, 0, 0), kImagingSuccess);
    const std::string ours = Folder / "ours.pbm";
    const std::string theirs = Folder / "theirs.pbm";
    ASSERT_EQ(RunCommand("jbgtopbm '" + jbig + "' '" + ours + "'"), 0);
    // ImageMagick's PBM of the same mono source is the reference, so the JBIG encoder is judged by
    // a decoder that is not ours.
    ASSERT_EQ(RunCommand(test::kConvert + " '" + (Folder / "mono.png") + "' -monochrome '" + theirs + "'"), 0);
    const TBitmap decodedByTool(pixRead(ours.c_str()));
    const TBitmap original(pixRead(theirs.c_str()));
    EXPECT_TRUE(test::SamePixels(decodedByTool, original));
    TBitmap decodedByUs;
    ASSERT_EQ(LoadPage(jbig, 0, decodedByUs), kImagingSuccess);
    // Our own decoder must return the saved pixels exactly.
    EXPECT_TRUE(test::SamePixels(decodedByUs, Bitonal));
}

TEST_F(ImageSaveTest, AppendAddsPagesAndPlainSaveStartsAgain) {
    for (const int format : {kFormatTiffG4, kFormatTiffJpeg, kFormatPdfG4, kFormatPdfJpeg}) {
        SCOPED_TRACE(format);
        const bool pdf = format == kFormatPdfG4 || format == kFormatPdfJpeg;
        const std::string path = Folder / (pdf ? "pages.pdf" : "pages.tif");
        const TBitmap& source = format == kFormatTiffG4 || format == kFormatPdfG4 ? Bitonal : Colour;
        // Three separate saves: each one writes the file completely.
        ASSERT_EQ(SaveBitmap(path, source, format, source.BitsPerPixel(), 20, 0), kImagingSuccess);
        // kSaveAppend adds a page to the file the first save created.
        ASSERT_EQ(SaveBitmap(path, source, format, source.BitsPerPixel(), 20, kSaveAppend), kImagingSuccess);
        ASSERT_EQ(SaveBitmap(path, source, format, source.BitsPerPixel(), 20, kSaveAppend), kImagingSuccess);
        TImageFileInfo info;
        ASSERT_EQ(FileInfo(path, 0, info), kImagingSuccess);
        EXPECT_EQ(info.TotalPages, 3);
        if (pdf) {
            EXPECT_EQ(PdfInfoField(path, "Pages"), "3");
        } else {
            // grep -c counts the directories, and grep -qx exits 0 only when that count is exactly
            // 3.
            EXPECT_EQ(RunCommand("tiffinfo '" + path + "' | grep -c 'TIFF Directory' | grep -qx 3"), 0);
        }
        // A save without kSaveAppend replaces the three-page file with a single page.
        ASSERT_EQ(SaveBitmap(path, source, format, source.BitsPerPixel(), 20, 0), kImagingSuccess);
        ASSERT_EQ(FileInfo(path, 0, info), kImagingSuccess);
        EXPECT_EQ(info.TotalPages, 1);
    }
}

TEST_F(ImageSaveTest, SessionWritesManyPdfPagesOnce) {
    const std::string path = Folder / "session.pdf";
    {
        TSaveSession session;
        for (int page = 0; page < 5; ++page) {
            // Even pages are bitonal group 4 and odd pages are colour JPEG, so the five pages mix
            // both image kinds in one PDF.
            ASSERT_EQ(session.Save(path, page % 2 == 0 ? Bitonal : Colour, page % 2 == 0 ? kFormatPdfG4 : kFormatPdfJpeg,
                                   0, 20, kSaveAppend),
                      kImagingSuccess);
        }
        // Nothing is on disk until the session completes the file.
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(session.Commit(), kImagingSuccess);
    }
    EXPECT_EQ(PdfInfoField(path, "Pages"), "5");
    // qpdf --check must accept the structure of the file written at Commit.
    EXPECT_EQ(RunCommand("qpdf --check '" + path + "' >/dev/null"), 0);
}

TEST_F(ImageSaveTest, CompressedGroupFourPagesAreCarriedOverUnchanged) {
    const std::string source = Folder / "source.tif";
    // Two group 4 pages make a source whose second page can be selected below.
    ASSERT_EQ(SaveBitmap(source, Bitonal, kFormatTiffG4, 1, 0, 0), kImagingSuccess);
    ASSERT_EQ(SaveBitmap(source, Bitonal, kFormatTiffG4, 1, 0, kSaveAppend), kImagingSuccess);
    const std::string tiff = Folder / "copy.tif";
    const std::string pdf = Folder / "copy.pdf";
    {
        TSaveSession session;
        for (int page = 1; page <= 2; ++page) {
            // Each page is taken from the source's stored data rather than from a bitmap.
            ASSERT_EQ(session.SaveCompressedG4(tiff, source, page, kFormatTiffG4, kSaveAppend), kImagingSuccess);
        }
        for (int page = 1; page <= 2; ++page) {
            ASSERT_EQ(session.SaveCompressedG4(pdf, source, page, kFormatPdfG4, kSaveAppend), kImagingSuccess);
        }
        ASSERT_EQ(session.Commit(), kImagingSuccess);
    }
    TBitmap original;
    TBitmap copied;
    ASSERT_EQ(LoadPage(source, 2, original), kImagingSuccess);
    ASSERT_EQ(LoadPage(tiff, 2, copied), kImagingSuccess);
    EXPECT_TRUE(test::SamePixels(original, copied));
    EXPECT_EQ(PdfInfoField(pdf, "Pages"), "2");
    // The copied pages keep 100 dpi, so 200 x 100 pixels become 144 x 72 points.
    EXPECT_EQ(PdfInfoField(pdf, "Page size"), "144 x 72 pts");
    // A JPEG page is not group 4 and is refused, with nothing written.
    const std::string jpeg = Folder / "jpeg.tif";
    ASSERT_EQ(SaveBitmap(jpeg, Colour, kFormatTiffJpeg, 24, 20, 0), kImagingSuccess);
    TSaveSession session;
    EXPECT_EQ(session.SaveCompressedG4(Folder / "none.pdf", jpeg, 1, kFormatPdfG4, kSaveAppend), kImagingFailure);
    // A session whose only save was refused still commits successfully, but it creates no file.
    EXPECT_EQ(session.Commit(), kImagingSuccess);
    EXPECT_FALSE(std::filesystem::exists(Folder / "none.pdf"));
}

// The compressed strips of a TIFF's first page, as they are stored.
std::vector<std::string> RawStrips(const std::string& path) {
    std::vector<std::string> strips;
    // Only the first directory is read, and an unopenable file yields no strips.
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return strips;
    }
    for (tstrile_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
        std::string data(static_cast<std::size_t>(TIFFRawStripSize(tiff, strip)), '\0');
        const tmsize_t got = TIFFReadRawStrip(tiff, strip, data.data(), static_cast<tmsize_t>(data.size()));
        // The string is trimmed to the bytes actually read, and a failed read leaves it empty.
        data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        strips.push_back(std::move(data));
    }
    TIFFClose(tiff);
    return strips;
}

// A group 4 page is one strip, the very code libtiff's own tools make of the
// same rows, however large it is: random noise codes to several times the
// piece the writer encodes at a time, and its odd width leaves padding in
// every row.
TEST_F(ImageSaveTest, GroupFourPageIsOneStripAsLibtiffCodesIt) {
    const std::string noise = Folder / "noise.png";
    // 1001 columns are 125 bytes plus 1 bit, so every row carries 7 bits of padding.
    ASSERT_EQ(RunCommand(test::kConvert + " -size 1001x1500 xc: +noise Random -monochrome '" + noise + "'"), 0);
    TBitmap page;
    ASSERT_EQ(LoadPage(noise, 1, page), kImagingSuccess);
    ASSERT_EQ(page.BitsPerPixel(), 1);
    page.SetResolution(300, 300);
    const std::string ours = Folder / "ours.tif";
    ASSERT_EQ(SaveBitmap(ours, page, kFormatTiffG4, 1, 0, 0), kImagingSuccess);
    const std::string theirs = Folder / "theirs.tif";
    // tiffcp first decodes to an uncompressed file and then codes group 4 with 1500 rows per
    // strip, which puts the whole page in a single strip as the reference.
    ASSERT_EQ(RunCommand("tiffcp -c none '" + ours + "' '" + (Folder / "plain.tif") + "' && tiffcp -c g4 -r 1500 '" +
                         (Folder / "plain.tif") + "' '" + theirs + "'"),
              0);
    const std::vector<std::string> strips = RawStrips(ours);
    ASSERT_EQ(strips.size(), 1u);
    // Noise codes to more than 256 KiB, so the writer must join its pieces into one strip.
    EXPECT_GT(strips[0].size(), 256u * 1024);
    // The strips are compared byte for byte with libtiff's own coding.
    EXPECT_TRUE(strips == RawStrips(theirs));
    TBitmap back;
    ASSERT_EQ(LoadPage(ours, 1, back), kImagingSuccess);
    EXPECT_TRUE(test::SamePixels(back, page));
}

TEST_F(ImageSaveTest, ReplacePageRewritesOnlyThatPage) {
    const std::string path = Folder / "three.tif";
    // A newly created 1-bit bitmap reads back white at (50,50) in the loop below.
    TBitmap blank = TBitmap::Create(200, 100, 1);
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(SaveBitmap(path, blank, kFormatTiffG4, 1, 0, page == 0 ? 0 : kSaveAppend), kImagingSuccess);
    }
    // kSaveReplacePage with page 2 swaps in the page with the black block and leaves pages 1 and 3
    // as they were.
    ASSERT_EQ(SaveBitmap(path, Bitonal, kFormatTiffG4, 1, 0, kSaveReplacePage, 2), kImagingSuccess);
    TImageFileInfo info;
    ASSERT_EQ(FileInfo(path, 0, info), kImagingSuccess);
    EXPECT_EQ(info.TotalPages, 3);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        TBitmap loaded;
        ASSERT_EQ(LoadPage(path, page, loaded), kImagingSuccess);
        EXPECT_EQ(loaded.PixelColor(50, 50), page == 2 ? kBlack : kWhite);
    }
    // Page 7 is past the end, so the save fails and the file keeps its three pages.
    EXPECT_EQ(SaveBitmap(path, Bitonal, kFormatTiffG4, 1, 0, kSaveReplacePage, 7), kImagingFailure);
    ASSERT_EQ(FileInfo(path, 0, info), kImagingSuccess);
    EXPECT_EQ(info.TotalPages, 3);
}

TEST(JpegQuality, FactorMapsOntoLibjpegQuality) {
    // A factor of 0 or 2 gives the best quality and 255 gives the worst. A larger factor means a
    // lower quality, so 20 maps above 48.
    EXPECT_EQ(JpegQualityFromFactor(2), 100);
    EXPECT_EQ(JpegQualityFromFactor(0), 100);
    EXPECT_EQ(JpegQualityFromFactor(255), 1);
    EXPECT_GT(JpegQualityFromFactor(20), JpegQualityFromFactor(48));
}

}  // namespace
}  // namespace paxid
