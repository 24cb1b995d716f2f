#include "EngineSupport.h"

#include "app/AppTestSupport.h"
#include "app/pPageEdit.h"
#include "document/pPageDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace paxid {
namespace {

using test::AddSource;

// What one dump shows: its content pages, and the tree's nodes that say they are pages.
struct TDumpCounts {
    int ContentPages = 0;
    int TreePages = 0;
    bool ThumbNumbersInOrder = true;
};

TDumpCounts CountDump(const std::vector<std::string>& lines) {
    TDumpCounts counts;
    bool inContent = false;
    for (const std::string& line : lines) {
        if (line == "ContentList:") {
            inContent = true;
        }
        const std::size_t thumb = line.find("ThumbNo: ");
        if (inContent && thumb != std::string::npos) {
            counts.ThumbNumbersInOrder &= line.substr(thumb + 9) == std::to_string(counts.ContentPages);
            ++counts.ContentPages;
        }
        if (!inContent && line.find("IsContent: True") != std::string::npos) {
            ++counts.TreePages;
        }
    }
    return counts;
}

class ExpansionDumpTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return FFolder / name; }

    test::TScratchFolder FFolder;
    test::TScopedEnv FTemp{"PAXID_TEMP_DIR", FFolder / "tmp"};
    TQueueMainThread FMainThread;
    TPageRoot FRoot{FMainThread};
};

// The dump (diagnostics package, Ctrl+Shift+D) may be taken at any moment of a
// loading: each one shows the tree as it stood at one instant, with every page
// of the tree in the content list, and none of it races the loader (the
// sanitizer build runs this).
TEST_F(ExpansionDumpTest, DumpsTakenWhileTheLoaderAddsThousandsOfPagesSeeOneMoment) {
    constexpr int kTiffPages = 2000;
    constexpr int kListEntries = 500;
    // A multi-page TIFF made by libtiff's own tools from one small page.
    test::MakeImage(Path("one.tif"), 1, "-resize 16x16 -monochrome -compress Group4");
    std::string tiffcp = "tiffcp";
    for (int page = 0; page < kTiffPages; ++page) {
        tiffcp += " '" + Path("one.tif") + "'";
    }
    ASSERT_EQ(test::RunCommand(tiffcp + " '" + Path("many.tif") + "'"), 0);
    // A long list whose entries are missing files: each one a node, then a "not found" page.
    {
        std::ofstream list(Path("long.paxid"));
        for (int entry = 0; entry < kListEntries; ++entry) {
            list << Path("missing-" + std::to_string(entry) + ".png") << "\n";
        }
    }
    AddSource(FRoot, Path("long.paxid"));
    AddSource(FRoot, Path("many.tif"));
    int announced = 0;
    FRoot.OnNewContent = [&announced](TPageListObj*) { ++announced; };

    FRoot.StartAllLevelsExpandThread();
    int dumpsWhileLoading = 0;
    int largestDump = 0;
    for (;;) {
        const bool finished = FRoot.LoaderFinished();
        // The loader waits here for its pages to be handed over: the dump must not block it for good.
        FMainThread.ProcessPending();
        const TDumpCounts counts = CountDump(DebugList(FRoot, "TPaxidVW3"));
        ASSERT_EQ(counts.TreePages, counts.ContentPages);
        ASSERT_TRUE(counts.ThumbNumbersInOrder);
        ASSERT_GE(counts.ContentPages, largestDump);  // pages are only ever added
        largestDump = counts.ContentPages;
        if (finished) {
            break;
        }
        ++dumpsWhileLoading;
    }
    FRoot.StopAllLevelsExpandThread();

    EXPECT_GE(dumpsWhileLoading, 2);
    const TDumpCounts last = CountDump(DebugList(FRoot, "TPaxidVW3"));
    EXPECT_EQ(last.ContentPages, kTiffPages + kListEntries);
    EXPECT_EQ(last.ContentPages, FRoot.ContentCount());
    EXPECT_EQ(announced, FRoot.ContentCount());
}

// The page properties may be opened while the loader still reads the page's
// file. The source's type and file are filled in once its last page is in:
// each description shows them as they stood at one moment, never half
// written (the sanitizer build runs this).
TEST(ExpansionPageProperties, ShowTheSourceOfTheNewestPageWholeWhileTheLoaderFillsItIn) {
    constexpr int kTiffPages = 300;
    test::TControllerFixture fixture;
    const std::string one = fixture.FFolder / "one.tif";
    test::MakeImage(one, 1, "-resize 16x16 -monochrome -compress Group4");
    std::string tiffcp = "tiffcp";
    for (int page = 0; page < kTiffPages; ++page) {
        tiffcp += " '" + one + "'";
    }
    TPaxidVW3& vw = fixture.Controller();
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) {
        const std::string source = fixture.FFolder / name;
        ASSERT_EQ(test::RunCommand(tiffcp + " '" + source + "'"), 0);
        vw.AddEntry(source);
    }
    TPageRoot& root = vw.PageRoot();

    root.StartAllLevelsExpandThread();
    int whileLoading = 0;
    for (;;) {
        const bool finished = root.LoaderFinished();
        fixture.FMainThread.ProcessPending();
        // The newest page: its source is the one being read.
        if (root.LastContent() != nullptr) {
            const std::vector<std::string> memo = PageProperties(vw, [](const std::string&) {});
            const auto source = std::find(memo.begin(), memo.end(), "------1");
            ASSERT_NE(source, memo.end());
            const auto value = [&](const std::string& field) {
                const auto line = std::find_if(source, memo.end(), [&](const std::string& text) {
                    return text.rfind("  " + field + ": ", 0) == 0;
                });
                return line == memo.end() ? std::string("(none)") : line->substr(field.size() + 4);
            };
            const std::string fileName = value("FileName");
            SCOPED_TRACE(value("URLName"));
            if (fileName.empty()) {
                ASSERT_EQ(value("DLType"), "dltUnknown");
            } else {
                ASSERT_EQ(fileName, value("URLName"));
                ASSERT_EQ(value("DLType"), "dltImage");
            }
        }
        if (finished) {
            break;
        }
        ++whileLoading;
    }
    root.StopAllLevelsExpandThread();

    EXPECT_GE(whileLoading, 2);
    EXPECT_EQ(root.ContentCount(), 3 * kTiffPages);
}

}  // namespace
}  // namespace paxid
