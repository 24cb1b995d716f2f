/*
 * Exercises the loader of TPageRoot end to end against real files in a scratch folder. Each test
 * adds top-level sources, runs the loader through LoadAll or its own start and stop calls, then
 * checks the resulting content pages, their types and page numbers, and the events delivered on
 * the main thread. PAXID_TEMP_DIR points inside the scratch folder, so the temporary files a
 * document makes, and those Clear deletes, stay there. The container tests cover cabinets, lists
 * served over loopback HTTP, encrypted packages, index data and XML e-documents, with a small
 * Base64 encoder for the e-document payload.
 */
#include "EngineSupport.h"

#include "foundation/pLog.h"
#include "document/pXMLTools.h"
#include "foundation/pContentTypes.h"
#include "foundation/pFileUtils.h"
#include "retrieval/pDL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace paxid {
namespace {

using test::AddSource;
using test::LoadAll;
using test::WriteFile;

class ExpansionTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return FFolder / name; }

    // Each content page is named by its file name, '#', and its page number. For example, page 2
    // of three.tif gives "three.tif#2". URLName keeps any ';' suffix, so a page-suffixed source
    // shows as "three.tif;2#2".
    std::vector<std::string> PageNames() {
        std::vector<std::string> names;
        for (int i = 0; i < FRoot.ContentCount(); ++i) {
            const TPageListObj& page = *FRoot.ContentItem(i);
            names.push_back(ExtractFileName(page.URLName) + "#" + std::to_string(page.PageNo));
        }
        return names;
    }

    test::TScratchFolder FFolder;
    // Members are destroyed in reverse order, so this variable stays set for as long as FRoot
    // exists.
    test::TScopedEnv FTemp{"PAXID_TEMP_DIR", FFolder / "tmp"};
    TQueueMainThread FMainThread;
    // Declared after FMainThread because the root is handed the queue at construction. It is
    // destroyed before the queue it posts events to.
    TPageRoot FRoot{FMainThread};
};

TEST_F(ExpansionTest, PageSuffixSelectsOnePageOfAMultiPageFile) {
    test::MakeImage(Path("three.tif"), 3);
    // ";2" selects only page 2, and the plain name expands to all three pages. ";x" is not a
    // number, so the whole string is taken as a file name. No such file exists, which gives one
    // missing page numbered 0.
    AddSource(FRoot, Path("three.tif") + ";2");
    AddSource(FRoot, Path("three.tif"));
    AddSource(FRoot, Path("three.tif") + ";x");  // not a page number: taken whole, not found
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"three.tif;2#2", "three.tif#1", "three.tif#2", "three.tif#3",
                                                     "three.tif;x#0"}));
    EXPECT_EQ(FRoot.ContentItem(0)->DLType, dltImage);
    EXPECT_EQ(FRoot.ContentItem(4)->DLType, dltMissing);
}

TEST_F(ExpansionTest, SourcesAreTypedByNameAndContent) {
    WriteFile(Path("note.txt"), "text");
    WriteFile(Path("page.html"), "<p>x</p>");
    WriteFile(Path("broken.tif"), "not a tiff at all");
    WriteFile(Path("data.bin"), "\x01\x02");
    WriteFile(Path("letter.rtf"), "{\\rtf1 x}");
    WriteFile(Path("letter.odt"), "PK\x03\x04");
    const struct {
        const char* Name;
        TDLType Type;
        const char* ContentType;
    } cases[] = {
        {"note.txt", dltFileText, "text/plain"},
        {"page.html", dltFileWeb, "text/html"},
        {"broken.tif", dltImage, "image/tiff"},  // an image that cannot be read is an image page with an error
        {"data.bin", dltFileOther, ""},  // no type known for it
        {"missing.png", dltMissing, ""},
        {"letter.rtf", dltFileOLE, "application/rtf"},  // office documents beside the Microsoft formats
        {"letter.odt", dltFileOLE, "application/vnd.oasis.opendocument.text"},
    };
    // Sources are added in array order and each yields exactly one page, so content page i belongs
    // to cases[i] in the loop below.
    for (const auto& c : cases) {
        AddSource(FRoot, Path(c.Name));
    }
    LoadAll(FRoot, FMainThread);
    const int count = static_cast<int>(std::size(cases));
    ASSERT_EQ(FRoot.ContentCount(), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(FRoot.ContentItem(i)->DLType, cases[i].Type);
        EXPECT_EQ(FRoot.ContentItem(i)->ContentType, cases[i].ContentType);
        EXPECT_NE(FRoot.ContentItem(i)->Thumbnail, nullptr);
        // Only broken.tif carries an error code. missing.png becomes a dltMissing page with
        // ErrorCode 0.
        EXPECT_EQ(FRoot.ContentItem(i)->ErrorCode != 0, std::string(cases[i].Name) == "broken.tif");
    }
}

TEST_F(ExpansionTest, CollectionListsExpandLevelByLevelAndResolveAgainstTheirFolder) {
    std::filesystem::create_directory(Path("sub"));
    test::MakeImage(Path("sub/a.png"));
    test::MakeImage(Path("sub/b.tif"), 2);
    WriteFile(Path("sub/inner.paxid"), "b.tif\r\n");
    // Entries are trimmed and blank or whitespace-only lines are skipped, so the list yields three
    // children: a.png, inner.paxid and the backslash path.
    WriteFile(Path("sub/list.paxid"), "  a.png  \r\n\r\n   \r\ninner.paxid\r\n..\\sub\\A.PNG\r\n");
    AddSource(FRoot, Path("sub/list.paxid"));
    std::vector<std::string> passes;
    // The marker lets the search below start after it, so earlier loads' pass lines are not
    // counted.
    WriteLog(nullptr, "marker before the load");
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"a.png#1", "b.tif#1", "b.tif#2", "..\\sub\\A.PNG#1"}));
    const std::vector<std::string> lines = LogLines();
    // Searching from the back finds the newest marker, and line.base() points just after it.
    auto line = std::find_if(lines.rbegin(), lines.rend(),
                             [](const std::string& text) { return text.find("marker before the load") != std::string::npos; });
    for (auto it = line.base(); it != lines.end(); ++it) {
        const std::size_t at = it->find("ExpandAllLevels cnt=");
        if (at != std::string::npos) {
            // at + 16 skips "ExpandAllLevels " (16 characters), keeping for example "cnt=3 lvl=1".
            passes.push_back(it->substr(at + 16));
        }
    }
    // Pass 1 reads the list (3 children), pass 2 the inner list (1 child), pass 3 adds nothing.
    EXPECT_EQ(passes, (std::vector<std::string>{"cnt=3 lvl=1", "cnt=1 lvl=2", "cnt=0 lvl=3"}));
    // Every node, the list nodes included, counts as completed once the loader has ended.
    EXPECT_EQ(FRoot.CompletedCount(), FRoot.NodeCount());
}

TEST_F(ExpansionTest, NamesDifferingOnlyInCaseAreDifferentFiles) {
    test::MakeImage(Path("x.tif"), 3);
    test::MakeImage(Path("X.TIF"), 1);
    // Both entries are found as separate files: x.tif yields three pages and X.TIF yields one.
    WriteFile(Path("list.paxid"), "x.tif\r\nX.TIF\r\n");
    AddSource(FRoot, Path("list.paxid"));
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"x.tif#1", "x.tif#2", "x.tif#3", "X.TIF#1"}));
}

TEST_F(ExpansionTest, AListNamingItselfStopsAfter101Passes) {
    WriteFile(Path("self.paxid"), "self.paxid\r\n");
    FRoot.Limits.MaxSourceRepeats = 1000;  // the loop guard allows it: only the pass limit ends it
    AddSource(FRoot, Path("self.paxid"));
    LoadAll(FRoot, FMainThread);
    // The added node is level 1 and each pass adds one deeper node. The pass limit therefore
    // leaves 102 nodes, with the deepest at index 101 on level 102.
    EXPECT_EQ(FRoot.NodeCount(), 102);
    EXPECT_EQ(FRoot.Nodes(101)->Level, 102);
}

TEST_F(ExpansionTest, PagesLandingInFrontMakeTheNewFirstPageCurrent) {
    test::MakeImage(Path("late.png"));
    test::MakeImage(Path("early.png"));
    WriteFile(Path("list.paxid"), "late.png\r\n");
    AddSource(FRoot, Path("list.paxid"));
    // early.png is added after the list, but its page is ready in the first pass, while late.png
    // appears only when the list is read. early.png becomes current first, then late.png's page
    // lands in front of it at index 0.
    AddSource(FRoot, Path("early.png"));
    std::vector<std::string> currentEvents;
    FRoot.OnCurrentContentChanged = [&](TPageListObj* page) {
        // Events are queued and run inside WaitUntil on the main thread, never on the loader
        // thread.
        EXPECT_TRUE(FMainThread.IsMainThread());
        currentEvents.push_back(ExtractFileName(page->URLName));
    };
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"late.png#1", "early.png#1"}));
    EXPECT_EQ(FRoot.CurrentContentIndex(), 0);
    // The second event comes when late.png is inserted in front of the current first page.
    EXPECT_EQ(currentEvents, (std::vector<std::string>{"early.png", "late.png"}));
}

TEST_F(ExpansionTest, NavigationStaysInsideThePages) {
    test::MakeImage(Path("two.tif"), 2);
    AddSource(FRoot, Path("two.tif"));
    LoadAll(FRoot, FMainThread);
    int events = 0;
    FRoot.OnCurrentContentChanged = [&events](TPageListObj*) { ++events; };
    // After loading, the first page is current.
    ASSERT_EQ(FRoot.CurrentContentIndex(), 0);
    EXPECT_TRUE(FRoot.IsFirstContent());
    EXPECT_EQ(FRoot.PrevContent(), nullptr);  // no page is current, and no event
    EXPECT_EQ(FRoot.CurrentContentIndex(), -1);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(FRoot.NextContent(), FRoot.ContentItem(0));
    EXPECT_EQ(events, 1);
    EXPECT_EQ(FRoot.GoToContent(FRoot.ContentCount()), FRoot.ContentItem(0));  // out of range: unchanged
    // Moving to the last page fires the second event.
    EXPECT_EQ(FRoot.LastContent(), FRoot.ContentItem(1));
    EXPECT_TRUE(FRoot.IsLastContent());
    EXPECT_EQ(events, 2);
}

TEST_F(ExpansionTest, CommandsReachTheMainThreadInListOrder) {
    test::MakeImage(Path("a.png"));
    // Lines starting with '-' are commands, not sources. They reach OnCommand in list order, and
    // only a.png becomes a page.
    WriteFile(Path("list.paxid"), "-lock save\r\na.png\r\n-next\r\n");
    AddSource(FRoot, Path("list.paxid"));
    std::vector<std::string> commands;
    FRoot.OnCommand = [&](const std::string& command) {
        EXPECT_TRUE(FMainThread.IsMainThread());
        commands.push_back(command);
    };
    int newPages = 0;
    FRoot.OnNewContent = [&](TPageListObj*) {
        EXPECT_TRUE(FMainThread.IsMainThread());
        ++newPages;
    };
    bool done = false;
    FRoot.OnExpandDone = [&done] { done = true; };
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(commands, (std::vector<std::string>{"-lock save", "-next"}));
    EXPECT_EQ(newPages, 1);
    EXPECT_TRUE(done);
}

TEST_F(ExpansionTest, NewPagesReachTheMainThreadInBatchesInDocumentOrder) {
    constexpr int kPages = 150;
    // ImageMagick's -duplicate with kPages - 1 copies makes a TIFF of kPages pages, here 150.
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 8x8 xc:white -duplicate " + std::to_string(kPages - 1) + " '" +
                               Path("many.tif") + "'"),
              0);
    test::MakeImage(Path("a.png"));
    WriteFile(Path("list.paxid"), "many.tif\r\n-lock save\r\na.png\r\n");
    // The same root runs twice, cleared between runs. Pages are announced from the TIFF header
    // without thumbnails in one run and drawn as they load in the other.
    for (const bool drawn : {false, true}) {
        SCOPED_TRACE(drawn ? "pages drawn while loading" : "pages announced from the header");
        ASSERT_TRUE(FRoot.Clear());
        FRoot.Downloader().DrawPageThumbnails = drawn;
        AddSource(FRoot, Path("list.paxid"));
        std::vector<TPageListObj*> pages;
        std::vector<std::string> events;  // "pages N" per batch, "command" for the command
        std::size_t batchStart = 0;
        FRoot.OnNewContent = [&](TPageListObj* page) {
            EXPECT_TRUE(FMainThread.IsMainThread());
            EXPECT_GT(FRoot.IndexOfContent(page), -1);  // listed before it is announced
            pages.push_back(page);
        };
        FRoot.OnNewContentDone = [&] {
            // Each OnNewContentDone closes one batch and records how many pages arrived since the
            // previous one, e.g. "pages 1" for the lone first page.
            events.push_back("pages " + std::to_string(pages.size() - batchStart));
            batchStart = pages.size();
        };
        FRoot.OnCommand = [&](const std::string&) { events.push_back("command"); };
        LoadAll(FRoot, FMainThread);

        // 150 TIFF pages plus a.png; the command adds no page.
        ASSERT_EQ(FRoot.ContentCount(), kPages + 1);
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(kPages + 1));  // none lost, none twice
        for (int i = 0; i <= kPages; ++i) {
            ASSERT_EQ(pages[static_cast<std::size_t>(i)], FRoot.ContentItem(i)) << "page " << i;
        }
        // Index 149 is the last TIFF page, numbered 150 because page numbers start at 1.
        EXPECT_EQ(FRoot.ContentItem(kPages - 1)->PageNo, kPages);
        EXPECT_EQ(FRoot.ContentItem(kPages - 1)->Thumbnail != nullptr, drawn);
        // The first page alone, the rest of the file in batches, then the
        // command, then the last file's page.
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(events.front(), "pages 1");
        EXPECT_EQ(events[events.size() - 2], "command");
        EXPECT_EQ(events.back(), "pages 1");
        // Fewer than 75 events shows that pages came in batches rather than one event per page.
        EXPECT_LT(events.size(), static_cast<std::size_t>(kPages / 2));
        // The lambdas capture this iteration's locals, which go out of scope, so the handlers are
        // reset before they could run with dangling references.
        FRoot.OnNewContent = nullptr;
        FRoot.OnNewContentDone = nullptr;
        FRoot.OnCommand = nullptr;
    }
}

// The header walk gives every page its size as it is announced: the page
// node carries it when OnNewContent comes, before any pixel is decoded.
TEST_F(ExpansionTest, PagesAreAnnouncedWithTheirSizeBeforeAnyPixelIsDecoded) {
    // Page 1 is 40x30 at 100 dpi and page 2 is 50x70 at 200x150 dpi, both LZW-compressed.
    ASSERT_EQ(test::RunCommand("/usr/bin/convert \\( -size 40x30 xc:white -set units PixelsPerInch -set density 100 \\) "
                               "\\( -size 50x70 xc:gray -set units PixelsPerInch -set density 200x150 \\) -compress LZW '" +
                               Path("two.tif") + "'"),
              0);
    // Page 2's pixels are in a compression libtiff does not have: its size can
    // only come from the header.
    ASSERT_EQ(test::RunCommand("tiffset -d 1 -s 259 34661 '" + Path("two.tif") + "'"), 0);
    // A two-frame GIF whose pages are expected with resolution 0.
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 30x20 xc:red -size 30x20 xc:blue '" + Path("two.gif") + "'"), 0);
    // With no thumbnails drawn, nothing is decoded, so every announced field must come from the
    // header walk.
    FRoot.Downloader().DrawPageThumbnails = false;
    AddSource(FRoot, Path("two.tif"));
    AddSource(FRoot, Path("two.gif"));
    struct TAnnounced {
        int PageNo, Width, Height, XResolution, YResolution;
        bool Drawn;
        bool operator==(const TAnnounced&) const = default;
    };
    std::vector<TAnnounced> announced;
    FRoot.OnNewContent = [&](TPageListObj* page) {
        announced.push_back({page->PageNo, page->Width, page->Height, page->XResolution, page->YResolution,
                             page->Thumbnail != nullptr});
    };
    LoadAll(FRoot, FMainThread);
    const std::vector<TAnnounced> expected{
        {1, 40, 30, 100, 100, false}, {2, 50, 70, 200, 150, false}, {1, 30, 20, 0, 0, false}, {2, 30, 20, 0, 0, false}};
    ASSERT_EQ(announced.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        EXPECT_EQ(announced[i], expected[i]);
        EXPECT_EQ(FRoot.ContentItem(static_cast<int>(i))->ErrorCode, 0) << "no page was decoded";
    }
    FRoot.OnNewContent = nullptr;
}

TEST_F(ExpansionTest, PagesAddedBeforeAStopAreStillHandedOver) {
    constexpr int kPages = 2000;
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 8x8 xc:white -duplicate " + std::to_string(kPages - 1) + " '" +
                               Path("many.tif") + "'"),
              0);
    FRoot.Downloader().DrawPageThumbnails = false;
    AddSource(FRoot, Path("many.tif"));
    std::vector<TPageListObj*> pages;
    FRoot.OnNewContent = [&](TPageListObj* page) { pages.push_back(page); };
    // The first page comes alone; the stop follows it while the rest are coming.
    FRoot.StartAllLevelsExpandThread();
    // Waits for the first handed-over page, or for the end if loading was faster, then stops
    // mid-load.
    FMainThread.WaitUntil([&] { return !pages.empty() || FRoot.LoaderFinished(); });
    EXPECT_TRUE(FRoot.StopAllLevelsExpandThread());
    const int listed = FRoot.ContentCount();
    EXPECT_GE(listed, 1);
    EXPECT_LE(listed, kPages);
    // Every page listed before the stop was announced, in list order and exactly once.
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(listed));
    for (int i = 0; i < listed; ++i) {
        EXPECT_EQ(pages[static_cast<std::size_t>(i)], FRoot.ContentItem(i));
    }
}

TEST_F(ExpansionTest, ASecondStartWithoutStopLoadsNothing) {
    test::MakeImage(Path("a.png"));
    AddSource(FRoot, Path("a.png"));
    FRoot.StartAllLevelsExpandThread();
    FMainThread.WaitUntil([this] { return FRoot.LoaderFinished(); });
    EXPECT_FALSE(FRoot.IsLoading());
    AddSource(FRoot, Path("a.png"));
    // The earlier loader finished but was never stopped, so this start only logs, and the second
    // a.png stays unloaded.
    FRoot.StartAllLevelsExpandThread();
    EXPECT_NE(LogLines().back().find("  FPageRootThread = nil (no files will be loaded)!"), std::string::npos);
    EXPECT_EQ(FRoot.ContentCount(), 1);
    EXPECT_TRUE(FRoot.StopAllLevelsExpandThread());
    // After the stop, LoadAll starts afresh and loads the pending source.
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(FRoot.ContentCount(), 2);
}

TEST_F(ExpansionTest, StopWithoutALoaderChangesNothing) {
    EXPECT_TRUE(FRoot.StopAllLevelsExpandThread());
    EXPECT_FALSE(FRoot.Stopping());
    EXPECT_TRUE(FRoot.EventsOff());
}

TEST_F(ExpansionTest, ClearEmptiesTheDocumentAndItsTemporaryFiles) {
    test::MakeImage(Path("a.png"));
    AddSource(FRoot, Path("a.png"));
    LoadAll(FRoot, FMainThread);
    const std::string temp = GetTempDir();
    // Files named like the document's temporary files (the pxdtmp prefix and the _PaxidList.Paxid
    // list) are deleted by Clear. keep.txt and the source file itself stay.
    WriteFile(temp + "pxdtmp1.tif", "x");
    WriteFile(temp + "_PaxidList.Paxid", "x");
    WriteFile(temp + "keep.txt", "x");
    EXPECT_TRUE(FRoot.Clear());
    EXPECT_EQ(FRoot.NodeCount(), 0);
    EXPECT_EQ(FRoot.ContentCount(), 0);
    EXPECT_EQ(FRoot.CurrentContentIndex(), -1);
    EXPECT_FALSE(std::filesystem::exists(temp + "pxdtmp1.tif"));
    EXPECT_FALSE(std::filesystem::exists(temp + "_PaxidList.Paxid"));
    EXPECT_TRUE(std::filesystem::exists(temp + "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(Path("a.png")));
}

TEST_F(ExpansionTest, ClearLeavesAnotherLiveViewersFiles) {
    const std::string temp = GetTempDir();
    WriteFile(temp + "pxdtmp11.tif", "mine");
    WriteFile(temp + "pxdtmp22.tif", "theirs");
    AddSource(FRoot, temp + "pxdtmp11.tif");
    LoadAll(FRoot, FMainThread);
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The child process holds a TInstanceLock as a second live viewer. It reports on ready, then
    // keeps the lock until the parent closes release.
    const pid_t other = ::fork();
    if (other == 0) {
        ::close(release[1]);
        TInstanceLock lock;
        (void)!::write(ready[1], "1", 1);
        char byte;
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(release[0]);
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // While the other instance lives, Clear deletes the file this document loaded but leaves
    // pxdtmp22.tif.
    EXPECT_TRUE(FRoot.Clear());
    EXPECT_FALSE(std::filesystem::exists(temp + "pxdtmp11.tif"));
    EXPECT_TRUE(std::filesystem::exists(temp + "pxdtmp22.tif"));
    ::close(release[1]);
    ::waitpid(other, nullptr, 0);
    // Once the other instance has exited, a second Clear also deletes pxdtmp22.tif.
    EXPECT_TRUE(FRoot.Clear());
    EXPECT_FALSE(std::filesystem::exists(temp + "pxdtmp22.tif"));
}

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

class ContainerExpansionTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return FFolder / name; }

    test::TScratchFolder FFolder;
    test::TScopedEnv FTemp{"PAXID_TEMP_DIR", FFolder / "tmp"};
    test::TScopedEnv FCerts{"PAXID_CERT_DIR", FFolder / "certs"};
    TQueueMainThread FMainThread;
    TPageRoot FRoot{FMainThread};
};

TEST_F(ContainerExpansionTest, CabinetsMadeByZipOpenAsTheirListsPages) {
    std::filesystem::create_directory(Path("in"));
    test::MakeImage(Path("in/pxdtmp1.tif"), 3);
    test::MakeImage(Path("in/pxdtmp2.png"));
    // The cabinet's list picks pages by ';N' in its own order: page 3, the PNG, then page 1.
    WriteFile(Path("in/_PaxidList.Paxid"), "pxdtmp1.tif;3\r\npxdtmp2.png;1\r\npxdtmp1.tif;1\r\n");
    // "zip -0" stores the members uncompressed.
    ASSERT_EQ(test::RunCommand("cd '" + Path("in") + "' && zip -q -0 ../doc.paxidcab pxdtmp1.tif pxdtmp2.png "
                               "_PaxidList.Paxid"),
              0);
    AddSource(FRoot, Path("doc.paxidcab"));
    AddSource(FRoot, Path("doc.paxidcab"));  // a second cabinet never replaces the first one's list
    LoadAll(FRoot, FMainThread);
    ASSERT_EQ(FRoot.ContentCount(), 6);
    // Each cabinet yields its list's three pages, so the pattern appears twice.
    const std::vector<int> pageNumbers{3, 1, 1, 3, 1, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(FRoot.ContentItem(i)->PageNo, pageNumbers[static_cast<std::size_t>(i)]);
        EXPECT_EQ(FRoot.ContentItem(i)->DLType, dltImage);
    }
    // Each cabinet is extracted to its own files, so the same member of the two cabinets gets
    // different local names.
    EXPECT_NE(FRoot.ContentItem(0)->FileName, FRoot.ContentItem(3)->FileName);
    const std::string extracted = FRoot.ContentItem(0)->FileName;
    // Extracted files lie in the document's temp folder, and Clear deletes them.
    EXPECT_EQ(extracted.rfind(GetTempDir(), 0), 0u) << extracted;
    EXPECT_TRUE(FRoot.Clear());
    EXPECT_FALSE(std::filesystem::exists(extracted));
}

TEST_F(ContainerExpansionTest, ListsFromServersAndCabinetsNameOnlyTheirOwnKindOfSource) {
    test::MakeImage(Path("canary.png"));  // a local file that neither list may reach
    test::MakeImage(Path("served.png"));
    const std::string png = test::ReadFile(Path("served.png"));
    test::THttpServer http;
    std::string listText;
    http.Server().Get("/docs/list.paxid", [&listText](const httplib::Request&, httplib::Response& response) {
        response.set_content(listText, "application/paxid");
    });
    // One route serves the same PNG for any .png under /docs or /other, so every name the list
    // resolves on the server loads as an image.
    http.Server().Get(R"(/docs/.*\.png|/other/.*\.png)", [&png](const httplib::Request&, httplib::Response& response) {
        response.set_content(png, "image/png");
    });
    listText = Path("canary.png") + "\r\nfile://" + Path("canary.png") + "\r\n-msg hello\r\n../other/up.png\r\n"
               "near.png\r\n" + http.URL("/docs/far.png") + "\r\nC:\\canary.png\r\n";

    std::filesystem::create_directory(Path("in"));
    test::MakeImage(Path("in/pxdtmp1.tif"), 2);
    // The cabinet's list tries an absolute path, upward escapes with either slash, a page suffix
    // carrying a path, and a URL. Only its own member's page 2 is kept.
    WriteFile(Path("in/_PaxidList.Paxid"), "pxdtmp1.tif;2\r\n-msg hello\r\n" + Path("canary.png") +
                                               "\r\n../../canary.png\r\n..\\..\\canary.png\r\npxdtmp1.tif;/../../../canary.png\r\n" +
                                               http.URL("/docs/far.png") + "\r\n");
    ASSERT_EQ(test::RunCommand("cd '" + Path("in") + "' && zip -q -0 ../doc.paxidcab pxdtmp1.tif _PaxidList.Paxid"), 0);

    std::vector<std::string> commands;
    FRoot.OnCommand = [&commands](const std::string& command) { commands.push_back(command); };
    AddSource(FRoot, http.URL("/docs/list.paxid"));
    AddSource(FRoot, Path("doc.paxidcab"));
    LoadAll(FRoot, FMainThread);

    std::vector<std::string> pages;
    for (int i = 0; i < FRoot.ContentCount(); ++i) {
        const TPageListObj& page = *FRoot.ContentItem(i);
        // No page's local file may be the canary, whichever path a list tried.
        EXPECT_EQ(page.FileName.find("canary"), std::string::npos) << page.URLName;
        pages.push_back(page.URLName);
    }
    // A path in a server's list is a path on that server.
    EXPECT_EQ(pages, (std::vector<std::string>{http.URL(Path("canary.png")), http.URL("/other/up.png"), http.URL("/docs/near.png"),
                                               http.URL("/docs/far.png"), "pxdtmp1.tif;2"}));
    // The "-msg" lines in both lists are not delivered as commands.
    EXPECT_TRUE(commands.empty());
}

TEST_F(ContainerExpansionTest, AnUndecryptablePackageCarriesItsErrorToItsPage) {
    // The package signature followed by 64 filler bytes.
    WriteFile(Path("report.pdf.datacrypt"), std::string(kPackageSignature) + std::string(64, '\x01'));
    AddSource(FRoot, Path("report.pdf.datacrypt"));
    LoadAll(FRoot, FMainThread);
    ASSERT_EQ(FRoot.ContentCount(), 1);
    const TPageListObj& page = *FRoot.ContentItem(0);
    // The plaintext's name keeps the package's inner name, in a folder the document owns.
    const std::string folder = ExtractFilePath(page.URLName);
    EXPECT_EQ(ExtractFileName(page.URLName), "report.pdf");
    EXPECT_EQ(folder.rfind(GetTempDir() + "pxdtmp", 0), 0u) << folder;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_NE(page.ErrorCode, 0);
    EXPECT_FALSE(page.ErrorText.empty());
    // The page's grandparent is the package node, typed dltDataCrypt.
    EXPECT_EQ(page.Parent->Parent->DLType, dltDataCrypt);
    EXPECT_TRUE(FRoot.Clear());
    EXPECT_FALSE(std::filesystem::exists(folder)) << "deleted with the document";
}

TEST_F(ContainerExpansionTest, IndexDataWithoutARecordIsAPageOfItsOwn) {
    // A single index line, and the file is expected to stay one dltIndexDat page.
    WriteFile(Path("index.dat"), "\"I02R\";doc;1;1\r\n");
    AddSource(FRoot, Path("index.dat"));
    LoadAll(FRoot, FMainThread);
    ASSERT_EQ(FRoot.ContentCount(), 1);
    EXPECT_EQ(FRoot.ContentItem(0)->DLType, dltIndexDat);
    EXPECT_EQ(FRoot.ContentItem(0)->ContentType, "application/indexdat");
}

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

// Standard Base64 with '=' padding: each 3 input bytes become 4 characters. For "ab", the 24 bits
// are packed from 0x61, 0x62 and 0, giving "YWI=".
std::string Base64(const std::string& data) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const unsigned a = static_cast<unsigned char>(data[i]);
        // A missing byte counts as zero so the packing stays uniform. Its output characters are
        // then replaced by '=' below.
        const unsigned b = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0;
        const unsigned c = i + 2 < data.size() ? static_cast<unsigned char>(data[i + 2]) : 0;
        const unsigned triple = (a << 16) | (b << 8) | c;
        out += kAlphabet[(triple >> 18) & 63];
        out += kAlphabet[(triple >> 12) & 63];
        // With one byte left, the third and fourth characters are '='. With two left, only the
        // fourth is.
        out += i + 1 < data.size() ? kAlphabet[(triple >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kAlphabet[triple & 63] : '=';
    }
    return out;
}

TEST_F(ContainerExpansionTest, EDocumentsYieldTheirContentsAndPlainXmlIsOnePage) {
    // A BKeDoc in the e-document namespace whose visualization Content holds Base64 plain text.
    WriteFile(Path("invoice.xml"), "<?xml version=\"1.0\"?>\n<BKeDoc xmlns=\"" + std::string(kEDocumentNamespace) +
                                       "\"><Glava><Naslov>Invoice</Naslov></Glava><Vsebina><Vizualizacija>"
                                       "<Content MimeType=\"text/plain\">" + Base64("invoice text") +
                                       "</Content></Vizualizacija></Vsebina></BKeDoc>\n");
    WriteFile(Path("plain.xml"), "<?xml version=\"1.0\"?><notes><note>hello</note></notes>\n");
    AddSource(FRoot, Path("invoice.xml"));
    AddSource(FRoot, Path("plain.xml"));
    LoadAll(FRoot, FMainThread);
    // Only "at least two" pages is required, so the plain XML page is taken as the last page
    // rather than as index 1.
    ASSERT_GE(FRoot.ContentCount(), 2);
    const TPageListObj& text = *FRoot.ContentItem(0);
    EXPECT_EQ(text.DLType, dltFileText);
    // The text page's local file holds the decoded bytes of the Content element.
    EXPECT_EQ(test::ReadFile(text.LocalFileName()), "invoice text");
    const TPageListObj& plain = *FRoot.ContentItem(FRoot.ContentCount() - 1);
    // XML outside the e-document namespace is not unpacked. It stays a single dltFileXml page
    // under its own name.
    EXPECT_EQ(plain.DLType, dltFileXml);
    EXPECT_EQ(plain.URLName, Path("plain.xml"));
}

}  // namespace
}  // namespace paxid
