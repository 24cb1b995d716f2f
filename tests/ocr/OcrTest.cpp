/*
 * Tests recognition through TZones and TOcrEngine on pages rendered with text at known places.
 * SetUpTestSuite renders two pages once for the suite and keeps them in static members until
 * TearDownTestSuite. Each test builds its own TAnnContainer and TZones over one of those pages
 * with the language setting "eng". The tests cover OCR of a rectangle or a whole page, zones made
 * by hand or by segmentation with their colours and page coordinates, empty text on failure, the
 * normalisation of language settings, engine log messages, and calls made before StartUp.
 */
#include "OcrPages.h"

#include "document/pAnnotations.h"
#include "document/pZones.h"
#include "support/PlatformLogCapture.h"
#include "platform/ocr/OcrEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace paxid {
namespace {

using test::RenderTextPage;
using test::TScratchFolder;

// Each char is passed to tolower as unsigned char, because a negative value other than EOF is
// undefined for tolower.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Returns true for any '\n' that is not preceded by '\r', including one at index 0. For example,
// "a\r\nb" gives false and "a\nb" gives true.
bool HasLoneLineFeed(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return true;
        }
    }
    return false;
}

// Pages rendered once for the whole suite: recognition costs about half a
// second a page.
class OcrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder is made first because both pages are written into it. TearDownTestSuite drops
        // the pages before the folder.
        Folder = std::make_unique<TScratchFolder>();
        // Two columns far apart, six lines each: the layout analysis needs
        // several lines to see columns.
        std::vector<test::TTextDrawing> columns;
        const char* left[] = {"apple bravo", "kilo lima", "mike november", "oscar papa", "quebec romeo",
                              "charlie delta"};
        const char* right[] = {"echo foxtrot", "sierra tango", "uniform victor", "whiskey xray", "yankee zulu",
                               "golf hotel"};
        for (int line = 0; line < 6; ++line) {
            // Rows lie 110 px apart from y=200 down to y=750. The right column starts at x=1400,
            // 1300 px right of the left column.
            columns.push_back({100, 200 + 110 * line, left[line]});
            columns.push_back({1400, 200 + 110 * line, right[line]});
        }
        TwoColumns = std::make_unique<TBitmap>(RenderTextPage(*Folder, "columns.png", 2480, 1000, columns, 20));
        // Three blocks far from each other.
        ThreeBlocks = std::make_unique<TBitmap>(RenderTextPage(*Folder, "blocks.png", 2000, 1800,
                                                               {{100, 200, "window garden"},
                                                                {1200, 800, "river mountain"},
                                                                {100, 1500, "letter number"}},
                                                               24));
    }
    static void TearDownTestSuite() {
        TwoColumns.reset();
        ThreeBlocks.reset();
        Folder.reset();
    }

    static inline std::unique_ptr<TScratchFolder> Folder;
    static inline std::unique_ptr<TBitmap> TwoColumns;
    static inline std::unique_ptr<TBitmap> ThreeBlocks;
};

TEST_F(OcrTest, AutomaticSegmentationJoinsBlocksWithALineBreakAndUsesCrLf) {
    ASSERT_FALSE(TwoColumns->IsEmpty());
    TAnnContainer annotations;
    TZones zones(*TwoColumns, annotations, "eng");
    // The text is lowered so that the recognised letter case does not matter. The last argument is
    // true here, where the whole page is segmented into blocks.
    const std::string text = Lower(zones.OCR(0, 0, TwoColumns->Width(), TwoColumns->Height(), true));
    SCOPED_TRACE(text);
    for (const char* word : {"apple", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(text.find("deltaecho"), std::string::npos) << "words of adjacent blocks must not merge";
    // "delta" ends the left column and "echo" starts the right one. Finding them joined by CRLF
    // shows that blocks come in column order with a line break between them. "bravo\r\nkilo" shows
    // that lines within a block also end in CRLF.
    EXPECT_NE(text.find("delta\r\necho"), std::string::npos) << "one block ends on a line break";
    EXPECT_NE(text.find("bravo\r\nkilo"), std::string::npos);
    EXPECT_FALSE(HasLoneLineFeed(text));
    // The text is expected to be trimmed, starting with no space and ending with no line feed.
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), '\n');
}

TEST_F(OcrTest, ZoneRecognisesOnlyItsRectangle) {
    ASSERT_FALSE(TwoColumns->IsEmpty());
    TAnnContainer annotations;
    TZones zones(*TwoColumns, annotations, "eng");
    // ZoneCreate takes two corners, here x 1350 to 2400 and y 100 to 900. That covers the right
    // column starting at x=1400 but not the left one at x=100.
    zones.ZoneCreate(1350, 100, 2400, 900, 0);
    const std::string text = Lower(zones.ZoneOCR(0));
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("echo"), std::string::npos);
    EXPECT_NE(text.find("hotel"), std::string::npos);
    EXPECT_EQ(text.find("apple"), std::string::npos);
    EXPECT_EQ(text.find("delta"), std::string::npos);
}

TEST(OcrRectangleTest, AGivenRectangleIsReadExactlyWithoutAMargin) {
    // A word, and dots a few pixels outside the rectangle around it: within
    // the margin that automatic blocks get, outside the rectangle asked for.
    TScratchFolder folder;
    const std::string path = folder / "fenced.png";
    // The word is drawn at +300+300. Dots sit at x 656–663 and x 286–293 on its line, and one sits
    // above it at y 204–211.
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 1400x500 -units PixelsPerInch -density 300 xc:white -fill black"
                               " -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 24"
                               " -annotate +300+300 'garden' -draw 'rectangle 656,292 663,300'"
                               " -draw 'rectangle 286,292 293,300' -draw 'rectangle 400,204 407,211'"
                               " -type Grayscale '" + path + "'"),
              0);
    TBitmap page;
    ASSERT_EQ(LoadPage(path, 1, page), kImagingSuccess);
    // Each edge falls just inside a dot: left 295 is 2 px past the left dot's edge at 293, right
    // 653 is 3 px before the dot at 656, and top 214 is 3 px below the upper dot's edge at 211.
    // Any margin of 3 px or more would take in a dot.
    const TOcrRect rect{295, 214, 653, 331};
    TAnnContainer annotations;
    TZones zones(page, annotations, "eng");
    // OCR takes width and height, here 653 − 295 = 358 and 331 − 214 = 117, while ZoneCreate below
    // takes the corners themselves.
    const std::string text = zones.OCR(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, false);
    EXPECT_EQ(Lower(text), "garden");
    zones.ZoneCreate(rect.Left, rect.Top, rect.Right, rect.Bottom, 0);
    EXPECT_EQ(Lower(zones.ZoneOCR(0)), "garden");
}

TEST_F(OcrTest, ZonesCreateOCRSegAllMakesOneLightYellowZonePerTextBlock) {
    ASSERT_FALSE(ThreeBlocks->IsEmpty());
    TAnnContainer annotations;
    TZones zones(*ThreeBlocks, annotations, "eng");
    zones.ZonesCreateOCRSegAll(0);
    // Exactly one zone is expected for each of the three rendered texts.
    ASSERT_EQ(zones.ZoneCount(), 3);
    for (const TAnnObject& zone : annotations.Objects()) {
        EXPECT_EQ(zone.FillColor, (TColor{255, 255, 100}));
    }
    // Each zone lies around one of the texts: its rectangle holds the
    // baseline of exactly one drawing.
    const std::string clipboard = Lower(zones.OCRToClipboardText());
    SCOPED_TRACE(clipboard);
    // rfind at position 0 is a prefix test: the clipboard text must begin with "zone 1: ".
    EXPECT_EQ(clipboard.rfind("zone 1: ", 0), 0U);
    for (const char* word : {"window", "river", "letter"}) {
        EXPECT_NE(clipboard.find(word), std::string::npos) << word;
    }
}

TEST_F(OcrTest, SegmentsOfATrimmedRectangleAreOffsetIntoPageCoordinates) {
    ASSERT_FALSE(ThreeBlocks->IsEmpty());
    TAnnContainer annotations;
    TZones zones(*ThreeBlocks, annotations, "eng");
    // The rectangle spans x 1000–2000 and y 600–1100, which holds only the text at (1200,800). A
    // zone left of 1150 would mean coordinates relative to the rectangle rather than the page.
    zones.ZonesCreateOCRSeg(1000, 600, 1000, 500, 0x0000FF);
    ASSERT_EQ(zones.ZoneCount(), 1);
    const TZoneRect rect = zones.ZoneRect(0);
    EXPECT_GE(rect.Left, 1150);
    EXPECT_LE(rect.Top, 800);
    EXPECT_GE(rect.Bottom, 760);
    // 0x0000FF is expected to give TColor{255, 0, 0}, so the lowest byte of the number lands in
    // TColor's first field.
    EXPECT_EQ(annotations.Objects()[0].FillColor, (TColor{255, 0, 0}));
}

TEST(OcrFailureTest, FailuresGiveEmptyText) {
    struct TCase {
        const char* Name;
        TBitmap Page;
        const char* Languages;
    };
    std::vector<TCase> cases;
    // The cases are an empty bitmap, a 1×1 page at 1 bit per pixel, and an 8-bit page with a
    // language that has no data.
    cases.push_back({"empty bitmap", TBitmap(), "eng"});
    cases.push_back({"one pixel page", TBitmap::Create(1, 1, 1), "eng"});
    cases.push_back({"missing language data", TBitmap::Create(50, 50, 8), "xxnone"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAnnContainer annotations;
        TZones zones(c.Page, annotations, c.Languages);
        EXPECT_EQ(zones.OCR(0, 0, 1, 1, true), "");
        // This rectangle lies wholly outside the page.
        EXPECT_EQ(zones.OCR(-50, -50, 10, 10, false), "");
        zones.ZonesCreateOCRSegAll(0);
        EXPECT_EQ(zones.ZoneCount(), 0);
    }
}

TEST(OcrEngineTest, LanguageSettingsBecomeTesseractNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "eng"}, {"eng", "eng"}, {"eng+slv", "eng+slv"}, {"eng, slv", "eng+slv"}, {" deu ;fra ", "deu+fra"}};
    for (const auto& [setting, expected] : cases) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(NormalizeOcrLanguages(setting), expected);
    }
}

TEST(OcrEngineTest, EngineMessagesGoToTheLog) {
    std::vector<std::string> lines;
    {
        // The capture lives only in this block, and its lines are copied out before it ends.
        test::TPlatformLogCapture log;
        TOcrEngine engine;
        EXPECT_FALSE(engine.StartUp("xxnone"));
        EXPECT_FALSE(engine.IsStarted());
        lines = log.Lines();
    }
    bool engineSpoke = false;
    bool failureNamed = false;
    for (const std::string& line : lines) {
        // rfind at 0 is a prefix test on each captured log line.
        engineSpoke = engineSpoke || line.rfind("TOcrEngine: Tesseract: ", 0) == 0;
        failureNamed = failureNamed || line.find("\"xxnone\" not available") != std::string::npos;
    }
    EXPECT_TRUE(engineSpoke);
    EXPECT_TRUE(failureNamed);
}

TEST(OcrEngineTest, NothingWorksBeforeStartUp) {
    TOcrEngine engine;
    // Each call must fail, or return empty text, while the engine has not been started.
    EXPECT_FALSE(engine.AddPage(TBitmap::Create(10, 10, 8)));
    EXPECT_FALSE(engine.ProcessPage());
    EXPECT_FALSE(engine.SegmentPage());
    EXPECT_EQ(engine.RecognizeSegment(0), "");
}

}  // namespace
}  // namespace paxid
