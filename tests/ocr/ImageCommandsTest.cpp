/*
 * Runs the paxid program end to end and checks exit codes and output for its ocr, zones and
 * process commands. Every run happens in the fixture's scratch folder. RenderPage writes page.tif
 * with two text lines far apart, and the process tests make a 40x30 gradient with ImageMagick's
 * convert. Written images are loaded back with LoadPage and either compared with leptonica's
 * pixEqual or checked for format, width and bit depth. Exit code 0 is expected for success, 1 for
 * usage errors and 3 for a missing input file.
 */
#include "OcrPages.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

namespace paxid {
namespace {

using TRun = test::TCommandRun;

// Runs paxid end to end in a scratch folder with settings of its own.
class ImageCommandsTest : public ::testing::Test {
protected:
    // The binary named by PAXID_BINARY runs inside FFolder, so relative names such as page.tif and
    // config/... resolve there.
    TRun Paxid(const std::string& arguments) const { return test::RunPaxidIn(FFolder, PAXID_BINARY, arguments); }

    // Two lines of text, far apart, on a 300-dpi page written as page.tif.
    void RenderPage() {
        // Both texts start at x=100, on y=200 and y=1200. Being 1000 pixels apart, a rectangle can
        // hold one line without the other.
        const TBitmap page = test::RenderTextPage(FFolder, "page.tif", 1800, 1400,
                                                  {{100, 200, "window garden"}, {100, 1200, "river mountain"}}, 20);
        ASSERT_FALSE(page.IsEmpty());
    }

    test::TScratchFolder FFolder;
};

TEST_F(ImageCommandsTest, OcrPrintsTheWholePageOrARectangle) {
    RenderPage();
    const TRun whole = Paxid("ocr -- page.tif");
    EXPECT_EQ(whole.ExitCode, 0);
    EXPECT_NE(whole.Out.find("window garden"), std::string::npos) << whole.Out;
    EXPECT_NE(whole.Out.find("river mountain"), std::string::npos) << whole.Out;
    // The y value 1050 plus 300 must span down past the line at y=1200. So the four numbers are
    // left, top, width and height, and the rectangle reaches y=1350 while leaving out the line at
    // y=200.
    const TRun rect = Paxid("ocr --rect 0,1050,1800,300 -- page.tif");
    EXPECT_EQ(rect.ExitCode, 0);
    EXPECT_NE(rect.Out.find("river"), std::string::npos) << rect.Out;
    EXPECT_EQ(rect.Out.find("window"), std::string::npos) << rect.Out;
}

TEST_F(ImageCommandsTest, ZonesPrintOneRectanglePerTextBlock) {
    RenderPage();
    const TRun run = Paxid("zones --color 00FF00 -- page.tif");
    EXPECT_EQ(run.ExitCode, 0);
    // The output is read as whitespace-separated groups of four integers. Reading stops at the
    // first token that is not a number.
    std::istringstream lines(run.Out);
    std::vector<std::array<int, 4>> zones;
    std::array<int, 4> zone{};
    while (lines >> zone[0] >> zone[1] >> zone[2] >> zone[3]) {
        zones.push_back(zone);
    }
    ASSERT_EQ(zones.size(), 2U) << run.Out;
    EXPECT_LT(zones[0][1], 200);   // top above the first baseline
    EXPECT_GT(zones[1][3], 1150);  // bottom below the second one
    // Each group is checked as left, top, right, bottom with a positive extent in both directions.
    for (const auto& z : zones) {
        EXPECT_LT(z[0], z[2]);
        EXPECT_LT(z[1], z[3]);
    }
}

TEST_F(ImageCommandsTest, OcrLanguagesComeFromTheSettings) {
    RenderPage();
    std::filesystem::create_directories(FFolder / "config");
    // The setting names a language with no data. The run still exits 0 but prints only a line
    // break, which shows that the setting is read from this ini.
    test::WriteFile(FFolder / "config/Paxid Viewer.ini", "[Settings]\nOcrLanguages=xxnone\n");
    const TRun run = Paxid("ocr -- page.tif");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "\n");
}

TEST_F(ImageCommandsTest, ProcessWritesTheChangedPage) {
    // TrueColor makes convert write colour pixels rather than a grayscale image.
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 40x30 gradient:black-white -type TrueColor '" +
                               (FFolder / "in.bmp") + "'"),
              0);
    struct TCase {
        const char* Arguments;
        int ExitCode;
        bool Changed;
    };
    // gamma=100 and custom=0,0,100 are expected to write an unchanged image. Unknown or malformed
    // options and an unknown output extension must exit 1, and a missing input must exit 3.
    const TCase cases[] = {
        {"process gamma=100 in.bmp out.bmp", 0, false},
        {"process custom=0,0,100 in.bmp out.bmp", 0, false},
        {"process gamma=150 in.bmp out.bmp", 0, true},
        {"process sobel in.bmp out.bmp", 0, true},
        {"process size=20,15 in.bmp out.bmp", 0, true},
        {"process nothing=1 in.bmp out.bmp", 1, false},
        {"process gamma in.bmp out.bmp", 1, false},
        {"process gamma=1.5 in.bmp out.bmp", 1, false},
        {"process gamma=150 missing.bmp out.bmp", 3, false},
        {"process gamma=150 in.bmp out.xyz", 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments);
        // The previous output is removed so that a file left by an earlier case cannot pass for
        // this case's result.
        std::filesystem::remove(FFolder / "out.bmp");
        const TRun run = Paxid(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        // Failing cases check only the exit code.
        if (c.ExitCode != 0) {
            continue;
        }
        TBitmap in;
        TBitmap out;
        ASSERT_EQ(LoadPage(FFolder / "in.bmp", 1, in), kImagingSuccess);
        ASSERT_EQ(LoadPage(FFolder / "out.bmp", 1, out), kImagingSuccess);
        l_int32 same = 0;
        // Images count as equal only with the same size and pixEqual setting same to 1. A resize
        // such as size=20,15 counts as a change by its size alone.
        const bool equal = in.Width() == out.Width() && in.Height() == out.Height() &&
                           pixEqual(in.Get(), out.Get(), &same) == 0 && same == 1;
        EXPECT_EQ(!equal, c.Changed);
    }
}

TEST_F(ImageCommandsTest, ProcessWritesEveryFormatTheOutputNameChooses) {
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 40x30 gradient:black-white -type TrueColor '" +
                               (FFolder / "in.png") + "'"),
              0);
    // The format must follow the output name's extension regardless of case (OUT.PNG). .tif is
    // expected as JPEG-compressed TIFF, and both JBIG names are expected as 1 bit per pixel.
    const struct {
        const char* Output;
        int Format;
        int BitsPerPixel;
    } cases[] = {
        {"out.png", kFormatPng, 0},        {"OUT.PNG", kFormatPng, 0},    {"out.bmp", kFormatBmp, 0},
        {"out.jpg", kFormatJpeg, 0},       {"out.jpeg", kFormatJpeg, 0},  {"out.tif", kFormatTiffJpeg, 0},
        {"out.pdf", kFormatPdf, 0},        {"out.jbg", kFormatJbig, 1},   {"out.jbig", kFormatJbig, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Output);
        const TRun run = Paxid(std::string("process gamma=150 in.png ") + c.Output);
        EXPECT_EQ(run.ExitCode, 0) << run.Out;
        TBitmap out;
        TImageFileInfo info;
        ASSERT_EQ(LoadPage(FFolder / c.Output, 1, out, &info), kImagingSuccess);
        EXPECT_EQ(info.Format, c.Format);
        // The width of 40 is checked for every format except PDF.
        if (c.Format != kFormatPdf) {
            EXPECT_EQ(out.Width(), 40);
        }
        if (c.BitsPerPixel != 0) {
            EXPECT_EQ(out.BitsPerPixel(), c.BitsPerPixel);
        }
    }
}

TEST_F(ImageCommandsTest, UsageErrorsExitWithOne) {
    // Each of these must be rejected as a usage error with exit code 1. A missing input file gives
    // 3 instead.
    for (const char* arguments : {"ocr", "ocr --page 0 -- page.tif", "ocr --rect 1,2,3 -- page.tif",
                                  "zones --color red -- page.tif", "ocr --bogus page.tif", "process"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(Paxid(arguments).ExitCode, 1);
    }
    EXPECT_EQ(Paxid("ocr -- missing.tif").ExitCode, 3);
}

}  // namespace
}  // namespace paxid
