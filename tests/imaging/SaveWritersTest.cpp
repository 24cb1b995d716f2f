// Writing pages back in the format they were loaded from: every format the
// viewer opens, checked by independent tools and by loading the file again.

#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace paxid {
namespace {

using test::CaptureCommand;
using test::RunCommand;
using test::SamePixels;

// Pages of the three depths, made by ImageMagick: a gradient with a black
// block, so that a writer that drops colours or gray levels shows it.
class SaveWritersTest : public ::testing::Test {
protected:
    // Each page is 120x80 with a black block over pixels 10..39 by 10..29. Only the colour file
    // carries a 150 ppi density, which the TIFF resolution test reads back.
    void SetUp() override {
        // The leading and trailing spaces let this piece be joined between the other arguments.
        const std::string draw = " -fill black -draw 'rectangle 10,10 39,29' ";
        ASSERT_EQ(RunCommand(test::kConvert + " -size 120x80 gradient:orange-navy" + draw +
                             "-type TrueColor -density 150 -units PixelsPerInch '" + (Folder / "colour.png") + "'"),
                  0);
        ASSERT_EQ(RunCommand(test::kConvert + " -size 120x80 gradient:white-black" + draw +
                             "-type Grayscale -depth 8 '" + (Folder / "gray.png") + "'"),
                  0);
        ASSERT_EQ(RunCommand(test::kConvert + " -size 120x80 xc:white" + draw + "-monochrome '" +
                             (Folder / "mono.png") + "'"),
                  0);
        // Pages is keyed by bits per pixel, so tests can index Pages[depth]. Only the keys 1, 8
        // and 24 are filled.
        ASSERT_EQ(LoadPage(Folder / "colour.png", 1, Pages[24]), kImagingSuccess);
        ASSERT_EQ(LoadPage(Folder / "gray.png", 1, Pages[8]), kImagingSuccess);
        ASSERT_EQ(LoadPage(Folder / "mono.png", 1, Pages[1]), kImagingSuccess);
        // Confirms the loader kept each depth, so the depth-dependent cases below really start
        // from 1-, 8- and 24-bit pages.
        ASSERT_EQ(Pages[24].BitsPerPixel(), 24);
        ASSERT_EQ(Pages[8].BitsPerPixel(), 8);
        ASSERT_EQ(Pages[1].BitsPerPixel(), 1);
    }

    // Every pixel of a and b as colours, whatever depth each is stored in.
    static bool SameColours(const TBitmap& a, const TBitmap& b) {
        // Sizes are compared first so PixelColor is never read outside b. Comparing colours lets a
        // 1-bit page match a deeper page showing the same black and white. Two 0x0 bitmaps compare
        // equal.
        if (a.Width() != b.Width() || a.Height() != b.Height()) {
            return false;
        }
        for (int y = 0; y < a.Height(); ++y) {
            for (int x = 0; x < a.Width(); ++x) {
                if (!(a.PixelColor(x, y) == b.PixelColor(x, y))) {
                    return false;
                }
            }
        }
        return true;
    }

    test::TScratchFolder Folder;
    std::map<int, TBitmap> Pages;
};

TEST_F(SaveWritersTest, EveryLoadableFormatIsWrittenAndLoadsAsThatFormat) {
    struct TCase {
        const char* Name;
        int Format;
        const char* Extension;
        const char* Tool;    // run on the file; its output must contain Expect
        const char* Expect;
        bool Lossless;       // pixels come back exactly for the depths the format holds
    };
    const TCase cases[] = {
        {"png", kFormatPng, ".png", "file -b", "PNG image data", true},
        {"gif", kFormatGif, ".gif", "file -b", "GIF image data", true},
        {"webp", kFormatWebP, ".webp", "identify -format %m", "WEBP", true},
        {"bmp", kFormatBmp, ".bmp", "file -b", "PC bitmap", true},
        {"jpeg", kFormatJpeg, ".jpg", "file -b", "JPEG image data", false},
        {"tiff uncompressed", kFormatTiff, ".tif", "tiffinfo", "Compression Scheme: None", true},
        {"tiff lzw", kFormatTiffLzw, ".tif", "tiffinfo", "Compression Scheme: LZW", true},
        {"tiff group 3", kFormatTiffG3, ".tif", "tiffinfo", "Compression Scheme: CCITT Group 3", true},
        {"tiff group 4", kFormatTiffG4, ".tif", "tiffinfo", "Compression Scheme: CCITT Group 4", true},
        {"tiff jpeg", kFormatTiffJpeg, ".tif", "tiffinfo", "Compression Scheme: JPEG", false},
        {"jbig", kFormatJbig, ".jbg", "jbgtopbm", "P4", true},
    };
    for (const TCase& item : cases) {
        for (const int depth : {1, 8, 24}) {
            // Skips combinations the format refuses, such as 24-bit GIF, 1-bit JPEG, or 8- and
            // 24-bit pages for G3, G4 and JBIG (see WhichFormatHoldsWhichDepth).
            if (!FormatHoldsDepth(item.Format, depth)) {
                continue;
            }
            SCOPED_TRACE(std::string(item.Name) + " from " + std::to_string(depth) + " bits");
            // Putting the depth in the name gives each depth its own file, so an earlier depth
            // never becomes the base for a later one.
            const std::string path = Folder / (std::string("out") + std::to_string(depth) + item.Extension);
            const TBitmap& page = Pages[depth];
            // The last argument is 0, not kSaveAppend or kSaveReplacePage, so each save writes a
            // fresh file.
            ASSERT_EQ(SaveBitmap(path, page, item.Format, depth, 2, 0), kImagingSuccess);
            // For JBIG the tool is a decoder: the file passes only if jbgtopbm prints a raw PBM,
            // whose header starts with P4.
            const std::string output = CaptureCommand(std::string(item.Tool) + " '" + path + "'");
            EXPECT_NE(output.find(item.Expect), std::string::npos) << output;
            // ImageMagick reads every file back at the page's size.
            EXPECT_EQ(CaptureCommand("identify -format '%w %h' '" + path + "'"), "120 80");
            TImageFileInfo info;
            // Detection must name the exact format that was written. For TIFF, this separates
            // uncompressed, LZW, G3, G4 and JPEG variants.
            ASSERT_EQ(FileInfo(path, 0, info), kImagingSuccess);
            EXPECT_EQ(info.Format, item.Format);
            TBitmap back;
            ASSERT_EQ(LoadPage(path, 1, back), kImagingSuccess);
            // Lossless formats must return every colour exactly. For JPEG and TIFF JPEG, the pixel
            // at (20,20) lies inside the black block, and its R+G+B must stay below 60 to show the
            // block survived compression.
            if (item.Lossless) {
                EXPECT_TRUE(SameColours(page, back));
            } else {
                const TColor block = back.PixelColor(20, 20);
                EXPECT_LT(block.Red + block.Green + block.Blue, 60);
            }
        }
    }
}

TEST_F(SaveWritersTest, TiffFormatsKeepResolutionAndTiffToolsAgree) {
    // Each format is fed the 24-bit page, the only one made with a 150 ppi density.
    for (const int format : {kFormatTiff, kFormatTiffLzw, kFormatTiffJpeg}) {
        SCOPED_TRACE(format);
        const std::string path = Folder / ("res" + std::to_string(format) + ".tif");
        ASSERT_EQ(SaveBitmap(path, Pages[24], format, 24, 2, 0), kImagingSuccess);
        const std::string info = CaptureCommand("tiffinfo '" + path + "'");
        EXPECT_NE(info.find("Resolution: 150, 150 pixels/inch"), std::string::npos) << info;
        // tiffcp decodes every strip; a broken strip makes it fail.
        EXPECT_EQ(RunCommand("tiffcp -c none '" + path + "' '" + Folder / "copy.tif" + "' 2>/dev/null"), 0);
    }
}

// Page directory (0-based) of a TIFF as tiffinfo prints its tags and raw
// strips, without what names its place in the file (directory offset, page
// number) and the colorimetry tags that a copied page does not carry along.
std::string StoredPage(const std::string& path, int directory) {
    // The -d and -r options make tiffinfo print the raw strip data, and -N selects directory N.
    // Lines are split at '\n' and keep their newline; a last line without one is kept whole.
    const std::string listing = CaptureCommand("tiffinfo -d -r -" + std::to_string(directory) + " '" + path + "'");
    std::string kept;
    std::size_t begin = 0;
    while (begin < listing.size()) {
        std::size_t end = listing.find('\n', begin);
        end = end == std::string::npos ? listing.size() : end + 1;
        const std::string line = listing.substr(begin, end - begin);
        if (line.find("TIFF Directory at offset") == std::string::npos && line.find("Page Number") == std::string::npos &&
            line.find("=== TIFF directory") == std::string::npos && line.find("White Point") == std::string::npos &&
            line.find("PrimaryChromaticities") == std::string::npos) {
            kept += line;
        }
        begin = end;
    }
    return kept;
}

// Page 2 of a three-page TIFF replaced in each TIFF format: pages 1 and 3
// keep their tags and compressed strips byte for byte (as tiffinfo prints
// them) and page 2 is stored in the format asked for.
TEST_F(SaveWritersTest, ReplacingAPageKeepsTheOthersForEveryTiffFormat) {
    struct TCase {
        int Format;
        int Depth;
        const char* Scheme;
    };
    const TCase cases[] = {
        {kFormatTiff, 24, "Compression Scheme: None"},     {kFormatTiffLzw, 8, "Compression Scheme: LZW"},
        {kFormatTiffG3, 1, "Compression Scheme: CCITT Group 3"}, {kFormatTiffG4, 1, "Compression Scheme: CCITT Group 4"},
        {kFormatTiffJpeg, 24, "Compression Scheme: JPEG"},
    };
    // The document: an LZW colour page, a G4 page, an LZW gray page, made by ImageMagick and tiffcp.
    ASSERT_EQ(RunCommand(test::kConvert + " '" + Folder / "colour.png" + "' -compress LZW '" + Folder / "p1.tif" + "'"), 0);
    ASSERT_EQ(RunCommand(test::kConvert + " '" + Folder / "mono.png" + "' -compress Group4 '" + Folder / "p2.tif" + "'"), 0);
    ASSERT_EQ(RunCommand(test::kConvert + " '" + Folder / "gray.png" + "' -compress LZW '" + Folder / "p3.tif" + "'"), 0);
    // tiffcp chains the three files into one three-directory TIFF: directories 0, 1 and 2 are
    // pages 1, 2 and 3.
    const std::string original = Folder / "three.tif";
    ASSERT_EQ(RunCommand("tiffcp '" + Folder / "p1.tif" + "' '" + Folder / "p2.tif" + "' '" + Folder / "p3.tif" +
                         "' '" + original + "'"),
              0);
    const std::string first = StoredPage(original, 0);
    const std::string third = StoredPage(original, 2);
    // These checks make sure the comparisons below are against real listings, not empty output.
    ASSERT_NE(first.find("Compression Scheme: LZW"), std::string::npos) << first;
    ASSERT_NE(third.find("Strip 0:"), std::string::npos) << third;
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Format);
        const std::string path = Folder / ("doc" + std::to_string(item.Format) + ".tif");
        // Each format gets its own copy named by the format number. copy_file with default options
        // fails if the target already exists.
        std::filesystem::copy_file(original, path);
        std::filesystem::permissions(path, std::filesystem::perms(0640));
        // Replaces page 2, which is directory 1. The file's 0640 mode must survive the rewrite,
        // and directories 0 and 2 must match the original listings exactly.
        ASSERT_EQ(SaveBitmap(path, Pages[item.Depth], item.Format, item.Depth, 2, kSaveReplacePage, 2), kImagingSuccess);
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
        EXPECT_EQ(StoredPage(path, 0), first);
        EXPECT_EQ(StoredPage(path, 2), third);
        const std::string page2 = StoredPage(path, 1);
        EXPECT_NE(page2.find(item.Scheme), std::string::npos) << page2;
        TImageFileInfo info;
        // Asks about page 2, expecting the format just written and a page count that is still 3.
        ASSERT_EQ(FileInfo(path, 2, info), kImagingSuccess);
        EXPECT_EQ(info.Format, item.Format);
        EXPECT_EQ(info.TotalPages, 3);
    }
}

TEST_F(SaveWritersTest, FailedWritesLeaveFilesAsTheyWere) {
    const std::string path = Folder / "two.tif";
    // Builds a two-page TIFF: an LZW colour page, then a G4 page appended with kSaveAppend.
    ASSERT_EQ(SaveBitmap(path, Pages[24], kFormatTiffLzw, 24, 2, 0), kImagingSuccess);
    ASSERT_EQ(SaveBitmap(path, Pages[1], kFormatTiffG4, 1, 2, kSaveAppend), kImagingSuccess);
    const std::string before = test::ReadFile(path);
    // A page that does not exist, and a file in a missing folder.
    EXPECT_EQ(SaveBitmap(path, Pages[8], kFormatTiffLzw, 8, 2, kSaveReplacePage, 5), kImagingFailure);
    EXPECT_EQ(test::ReadFile(path), before);
    for (const int format : {kFormatGif, kFormatWebP, kFormatTiffG3, kFormatTiff}) {
        SCOPED_TRACE(format);
        // The missing folder makes each save fail, whatever the format.
        EXPECT_EQ(SaveBitmap(Folder / "missing/x.img", Pages[8], format, 8, 2, 0), kImagingFailure);
    }
    // The folder exists here, yet the save fails; the table below has kFormatPdf holding no depth
    // at all.
    EXPECT_EQ(SaveBitmap(Folder / "x.pdf", Pages[8], kFormatPdf, 8, 2, 0), kImagingFailure);
    std::size_t leftovers = 0;
    // No temporary file named after two.tif may remain after the failed writes.
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) {
        leftovers += entry.path().filename().string().starts_with("two.tif.") ? 1 : 0;
    }
    EXPECT_EQ(leftovers, 0U);
}

TEST(SaveFormats, WhichFormatHoldsWhichDepth) {
    struct TCase {
        int Format;
        bool Holds1;
        bool Holds8;
        bool Holds24;
    };
    const TCase cases[] = {
        {kFormatPng, true, true, true},      {kFormatBmp, true, true, true},
        {kFormatWebP, true, true, true},     {kFormatTiff, true, true, true},
        {kFormatTiffLzw, true, true, true},  {kFormatGif, true, true, false},
        {kFormatJpeg, false, true, true},    {kFormatTiffJpeg, false, true, true},
        {kFormatTiffG3, true, false, false}, {kFormatTiffG4, true, false, false},
        {kFormatJbig, true, false, false},   {kFormatPdf, false, false, false},
        {kFormatHeif, false, false, false},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Format);
        EXPECT_EQ(FormatHoldsDepth(item.Format, 1), item.Holds1);
        EXPECT_EQ(FormatHoldsDepth(item.Format, 8), item.Holds8);
        EXPECT_EQ(FormatHoldsDepth(item.Format, 24), item.Holds24);
        // A depth of 4 bits is rejected for every format in the table.
        EXPECT_FALSE(FormatHoldsDepth(item.Format, 4));
    }
}

TEST(SaveFormats, PageSavedUnderATiffNameIsTiff) {
    struct TCase {
        const char* Name;
        int Depth;
        int Format;
    };
    const TCase cases[] = {
        {"page.tif", 24, kFormatTiffJpeg},   {"PAGE.TIFF", 8, kFormatTiffJpeg}, {"page.Tif", 24, kFormatTiffJpeg},
        {"page.jpg", 24, kFormatJpeg},       {"page", 24, kFormatJpeg},         {"a.tif/page", 24, kFormatJpeg},
        {"page.tif.jpg", 24, kFormatJpeg},   {"page.jpg", 1, kFormatTiffG4},    {"page.tif", 1, kFormatTiffG4},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        EXPECT_EQ(PageSaveFormat(item.Name, item.Depth), item.Format);
    }
    // And what is written under the name is what tools take for TIFF.
    test::TScratchFolder folder;
    ASSERT_EQ(test::RunCommand(test::kConvert + " -size 64x48 gradient:red-blue -type TrueColor '" +
                               (folder / "c.png") + "'"),
              0);
    TBitmap colour;
    ASSERT_EQ(LoadPage(folder / "c.png", 1, colour), kImagingSuccess);
    const std::string path = folder / "saved.tif";
    // The file does not exist yet, and replacing its page 1 with kSaveReplacePage must still
    // succeed and produce a file that file and tiffinfo accept as JPEG-compressed TIFF.
    ASSERT_EQ(SaveBitmap(path, colour, PageSaveFormat(path, 24), 24, 48, kSaveReplacePage, 1), kImagingSuccess);
    EXPECT_NE(CaptureCommand("file -b '" + path + "'").find("TIFF image data"), std::string::npos);
    EXPECT_NE(CaptureCommand("tiffinfo '" + path + "'").find("Compression Scheme: JPEG"), std::string::npos);
}

}  // namespace
}  // namespace paxid
