// The viewer as a user runs it: the program under its own Xvfb, a screenshot
// of its window, and what the screenshot shows compared with the page as an
// independent tool (ImageMagick) renders it at the same size.
#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace paxid {
namespace {

struct TRect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

// "name: x y w h" lines of the viewer's report.
std::map<std::string, TRect> ReadRects(const std::string& output) {
    std::map<std::string, TRect> rects;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            continue;
        }
        TRect rect;
        std::istringstream numbers(line.substr(colon + 2));
        if (numbers >> rect.X >> rect.Y >> rect.Width >> rect.Height) {
            rects[line.substr(0, colon)] = rect;
        }
    }
    return rects;
}

double MeanAbsoluteGrayDifference(const QImage& a, const QImage& b) {
    const QImage grayA = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage grayB = b.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < grayA.height(); ++y) {
        const uchar* rowA = grayA.constScanLine(y);
        const uchar* rowB = grayB.constScanLine(y);
        for (int x = 0; x < grayA.width(); ++x) {
            sum += std::abs(int(rowA[x]) - int(rowB[x]));
        }
    }
    return sum / (double(grayA.width()) * grayA.height());
}

TEST(ViewerProgramTest, WindowShowsTheFirstPageAndAThumbnailPerPage) {
    test::TScratchFolder folder;
    const std::string document = folder / "doc.tif";
    // Three bitonal pages, each with its own big number and bars.
    std::string make = "/usr/bin/convert";
    for (int page = 1; page <= 3; ++page) {
        make += " \\( -size 850x1100 xc:white -font DejaVu-Sans -pointsize 300 -annotate +250+500 " +
                std::to_string(page) + " -fill black -draw 'rectangle 60," + std::to_string(700 + page * 40) +
                " 790," + std::to_string(760 + page * 40) + "' -monochrome \\)";
    }
    ASSERT_EQ(test::RunCommand(make + " -compress Group4 '" + document + "'"), 0);
    test::RunCommand("mkdir -p '" + (folder / "config") + "'");
    test::WriteFile(folder / "config/Paxid Viewer.ini",
                    "[Pos]\r\nWndLeft=0\r\nWndTop=0\r\nWndWidth=1024\r\nWndHeight=720\r\nImageZoomState=1\r\n");
    const std::string shot = folder / "shot.png";
    const test::TCommandRun run = test::RunCapturingOutput(
        "cd '" + folder.Path() + "' && PAXID_CONFIG_DIR='" + (folder / "config") + "' PAXID_TEMP_DIR='" +
        (folder / "tmp") + "' XDG_RUNTIME_DIR='" + folder.Path() + "' XDG_DATA_HOME='" + (folder / "data") +
        "' PAXID_SYSTEM_DATA_DIR='" + (folder / "system") + "' timeout 120 xvfb-run -a -s '-screen 0 1280x800x24' " +
        PAXIDVW_BINARY + " --screenshot='" + shot + "' '" + document + "' 2>/dev/null");
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_NE(run.Out.find("Page 1 of 3"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Page 3 of 3"), std::string::npos) << run.Out;
    const std::map<std::string, TRect> rects = ReadRects(run.Out);
    ASSERT_TRUE(rects.count("page") && rects.count("viewport")) << run.Out;
    EXPECT_NE(run.Out.find("thumbnails shown: 3\n"), std::string::npos) << "a thumbnail for every page";

    const QImage screenshot(QString::fromStdString(shot));
    ASSERT_FALSE(screenshot.isNull());
    // The part of the page inside the viewport, in window pixels.
    const TRect page = rects.at("page");
    const TRect viewport = rects.at("viewport");
    const int left = std::max(page.X, viewport.X);
    const int top = std::max(page.Y, viewport.Y);
    const int right = std::min(page.X + page.Width, viewport.X + viewport.Width);
    const int bottom = std::min(page.Y + page.Height, viewport.Y + viewport.Height);
    ASSERT_GT(right - left, 200);
    ASSERT_GT(bottom - top, 200);
    // At fit width the page fills the viewport's width.
    EXPECT_LE(std::abs(page.Width - viewport.Width), 2);
    const std::string reference = folder / "reference.png";
    ASSERT_EQ(test::RunCommand("/usr/bin/convert '" + document + "[0]' -colorspace gray -resize " +
                               std::to_string(page.Width) + "x" + std::to_string(page.Height) + "! -crop " +
                               std::to_string(right - left) + "x" + std::to_string(bottom - top) + "+" +
                               std::to_string(left - page.X) + "+" + std::to_string(top - page.Y) + " +repage '" +
                               reference + "'"),
              0);
    const QImage expected(QString::fromStdString(reference));
    const QImage shown = screenshot.copy(left, top, right - left, bottom - top);
    ASSERT_EQ(expected.size(), shown.size());
    EXPECT_LT(MeanAbsoluteGrayDifference(shown, expected), 6.0);
    // And it is not the second page: its bar lies elsewhere.
    const std::string second = folder / "second.png";
    test::RunCommand("/usr/bin/convert '" + document + "[1]' -colorspace gray -resize " + std::to_string(page.Width) +
                     "x" + std::to_string(page.Height) + "! -crop " + std::to_string(right - left) + "x" +
                     std::to_string(bottom - top) + "+" + std::to_string(left - page.X) + "+" +
                     std::to_string(top - page.Y) + " +repage '" + second + "'");
    EXPECT_GT(MeanAbsoluteGrayDifference(shown, QImage(QString::fromStdString(second))),
              MeanAbsoluteGrayDifference(shown, expected) + 2.0);
}

// Share of the picture's pixels darker than gray (text) and near white (paper).
std::pair<double, double> InkAndPaper(const QImage& picture) {
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    double ink = 0;
    double paper = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            ink += row[x] < 96;
            paper += row[x] > 235;
        }
    }
    const double all = double(gray.width()) * gray.height();
    return {ink / all, paper / all};
}

// An HTML page and a PDF page as the window shows them: the web sheet holds
// the page (the area right of the strip and below the tool bars), and
// tesseract reads its words in the screenshot.
TEST(ViewerProgramTest, WebAndPdfPagesShowInTheWebSheet) {
    test::TScratchFolder folder;
    test::WriteFile(folder / "page.html",
                    "<html><head><title>Page</title></head><body style='font: 48px DejaVu Sans'>"
                    "<h1>Harbour timetable</h1></body></html>");
    test::WriteFile(folder / "page.ps",
                    "%!PS\n/Helvetica findfont 48 scalefont setfont 72 700 moveto (Tide tables) show showpage\n");
    ASSERT_EQ(test::RunCommand("ps2pdf -sPAPERSIZE=a4 '" + (folder / "page.ps") + "' '" + (folder / "page.pdf") + "'"), 0);
    test::RunCommand("mkdir -p '" + (folder / "config") + "'");
    test::WriteFile(folder / "config/Paxid Viewer.ini",
                    "[Pos]\r\nWndLeft=0\r\nWndTop=0\r\nWndWidth=1024\r\nWndHeight=720\r\n");
    struct TRow {
        const char* File;
        const char* Words;
    };
    for (const TRow& row : {TRow{"page.html", "Harbour"}, TRow{"page.pdf", "Tide"}}) {
        SCOPED_TRACE(row.File);
        const std::string shot = folder / (std::string(row.File) + ".png");
        const test::TCommandRun run = test::RunCapturingOutput(
            "cd '" + folder.Path() + "' && PAXID_CONFIG_DIR='" + (folder / "config") + "' PAXID_TEMP_DIR='" +
            (folder / "tmp") + "' XDG_RUNTIME_DIR='" + folder.Path() + "' XDG_DATA_HOME='" + (folder / "data") +
            "' PAXID_SYSTEM_DATA_DIR='" + (folder / "system") +
            // On the X server the test started, not on this test's offscreen platform. The GL drivers the
            // web engine loads and unloads again leave allocations a sanitizer build's leak checker can no
            // longer name; leaks are the other tests' business.
            "' QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 timeout 120 "
            "xvfb-run -a -s '-screen 0 1280x800x24' " + PAXIDVW_BINARY +
            " --screenshot='" + shot + "' '" + (folder / row.File) + "' 2>/dev/null");
        ASSERT_EQ(run.ExitCode, 0) << run.Out;
        const QImage screenshot(QString::fromStdString(shot));
        ASSERT_FALSE(screenshot.isNull());
        const QImage sheet = screenshot.copy(160, 100, screenshot.width() - 180, screenshot.height() - 140);
        const auto [ink, paper] = InkAndPaper(sheet);
        EXPECT_GT(paper, 0.2) << "a page is shown";
        EXPECT_GT(ink, 0.002) << "with words on it";
        sheet.save(QString::fromStdString(folder / "sheet.png"));
        const std::string seen =
            test::RunCapturingOutput("tesseract '" + (folder / "sheet.png") + "' - 2>/dev/null").Out;
        EXPECT_NE(seen.find(row.Words), std::string::npos) << seen;
    }
}

}  // namespace
}  // namespace paxid
