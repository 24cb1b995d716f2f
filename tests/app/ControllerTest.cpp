#include "AppTestSupport.h"

#include "app/pSettings.h"
#include "app/pThumbCaption.h"
#include "document/pPageObj.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace paxid {
namespace {

std::vector<std::string> SourceNames(TPageRoot& root) {
    std::vector<std::string> names;
    for (int i = 0; i < root.PageEnum.Count(); ++i) {
        names.push_back(root.PageEnum.Items(i)->URLName);
    }
    return names;
}

using test::TRecordingWindow;

class ControllerTest : public ::testing::Test, public test::TControllerFixture {};

TEST_F(ControllerTest, CommandLineJoinsSplitPathsKeepsSelectorsAndRunsCommandsFirst) {
    test::WriteFile(FFolder / "my notes.txt", "words");
    test::MakeImage(FFolder / "three.tif", 3);
    const std::string folder = FFolder.Path();
    TPaxidVW3& controller =
        Controller({"paxidvw", "-lock_save", folder + "/my", "notes.txt", folder + "/three.tif;3",
                    "http://example.invalid/x.tif", "/AUTOMATIONX", "no-such-file"});
    EXPECT_TRUE(controller.OpenCommandLine());
    EXPECT_FALSE(controller.Flags.FUISaveEnabled) << "the lock acts before any document loads";
    const std::string resolved = ResolveShellPath(folder);
    EXPECT_EQ(SourceNames(controller.PageRoot()),
              (std::vector<std::string>{resolved + "/my notes.txt", resolved + "/three.tif;3",
                                        "http://example.invalid/x.tif"}));
    EXPECT_EQ(controller.FLastFileOpen, "http://example.invalid/x.tif");
    EXPECT_FALSE(controller.IsEmbedded());
}

TEST_F(ControllerTest, CommandLineWithoutSourcesAddsNothing) {
    TPaxidVW3& controller = Controller({"paxidvw", "-beep", "missing", "file"});
    EXPECT_FALSE(controller.OpenCommandLine());
    EXPECT_EQ(controller.PageRoot().PageEnum.Count(), 0);
    EXPECT_EQ(FMessages.Beeps.size(), 1u);
}

TEST_F(ControllerTest, EmbeddingSwitchesInAnyCase) {
    for (const char* sw : {"/AUTOMATION", "-embedding", "/Automation"}) {
        SCOPED_TRACE(sw);
        EXPECT_TRUE(Controller({"paxidvw", sw}).IsEmbedded());
    }
    EXPECT_FALSE(Controller({"paxidvw", "AUTOMATION"}).IsEmbedded());
}

TEST_F(ControllerTest, AddEntryAndAddFolder) {
    std::filesystem::create_directories(FFolder / "docs/sub");
    test::WriteFile(FFolder / "docs/a.txt", "a");
    test::WriteFile(FFolder / "docs/.hidden", "h");
    test::WriteFile(FFolder / "docs/sub/deeper.txt", "d");
    TPaxidVW3& controller = Controller();
    EXPECT_EQ(controller.AddEntry("-beep"), nullptr);
    TPageListObj* node = controller.AddEntry(FFolder / "docs/a.txt");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->URLName, FFolder / "docs/a.txt");
    controller.ClearDocument();
    controller.AddFolder(FFolder / "docs");
    std::vector<std::string> names = SourceNames(controller.PageRoot());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{FFolder / "docs/.hidden", FFolder / "docs/a.txt"}));
    EXPECT_EQ(controller.FLastFileOpen.substr(0, (FFolder / "docs/").size()), FFolder / "docs/");
    controller.AddFolder(FFolder / "docs/sub/");
    controller.ClearDocument();
    std::filesystem::create_directories(FFolder / "empty");
    controller.AddFolder(FFolder / "empty");
    EXPECT_EQ(controller.FLastFileOpen, FFolder / "empty/");
}

TEST_F(ControllerTest, AddFolderListsNamesInNaturalOrderWithoutRegardToCase) {
    std::filesystem::create_directories(FFolder / "scan");
    const std::vector<std::string> expected = {"page01.png", "page2.png",  "Page03.png", "page04.png",
                                               "page05.png", "PAGE06.png", "page07.png", "page08.png",
                                               "page09.png", "page10.png", "page11.png", "page100.png"};
    // Created in reverse so neither creation order nor the directory's own order matches.
    for (auto name = expected.rbegin(); name != expected.rend(); ++name) {
        test::WriteFile(FFolder / ("scan/" + *name), "x");
    }
    TPaxidVW3& controller = Controller();
    controller.AddFolder(FFolder / "scan");
    std::vector<std::string> expectedSources;
    for (const std::string& name : expected) {
        expectedSources.push_back(FFolder / ("scan/" + name));
    }
    EXPECT_EQ(SourceNames(controller.PageRoot()), expectedSources);
    EXPECT_EQ(controller.FLastFileOpen, FFolder / "scan/page100.png");
}

TEST_F(ControllerTest, DropReplacesTheDocumentWithExistingFilesAndFolders) {
    std::filesystem::create_directories(FFolder / "drop");
    test::WriteFile(FFolder / "drop/in.txt", "x");
    test::WriteFile(FFolder / "one.txt", "y");
    TPaxidVW3& controller = Controller();
    controller.AddEntry(FFolder / "one.txt");
    Load();
    ASSERT_EQ(controller.PageRoot().ContentCount(), 1);
    EXPECT_EQ(controller.OnDrop({FFolder / "drop", FFolder / "gone.txt", FFolder / "one.txt"}), 0);
    Load();  // the drop started the loader; this waits for it
    EXPECT_EQ(SourceNames(controller.PageRoot()), (std::vector<std::string>{FFolder / "drop/in.txt", FFolder / "one.txt"}));
}

TEST_F(ControllerTest, AWindowIsRefreshedPerBatchAndItsPagesAreDrawnOnRequest) {
    constexpr int kPages = 300;
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 8x8 xc:white -duplicate " + std::to_string(kPages - 1) + " '" +
                               FFolder / "many.tif" + "'"),
              0);
    TRecordingWindow window;
    TPaxidVW3& controller = Controller();
    controller.CreateMainForm(&window);
    const int appliedBefore = window.ApplyCount;
    controller.AddEntry(FFolder / "many.tif");
    Load();
    EXPECT_EQ(window.ThumbnailCount, kPages);
    EXPECT_EQ(window.Selected.front(), 0);
    // One refresh per batch and per other event, far fewer than one per page.
    EXPECT_LT(window.ApplyCount - appliedBefore, kPages / 4);
    // The window's pages come without pictures: its strip has them drawn.
    EXPECT_EQ(controller.PageRoot().ContentItem(kPages - 1)->Thumbnail, nullptr);

    // Without a window (the tool) every page comes with its picture.
    controller.DestroyMainForm(TExitSettings{});
    controller.LoadSettings();
    ASSERT_TRUE(controller.ClearDocument());
    controller.AddEntry(FFolder / "many.tif;7");
    Load();
    ASSERT_EQ(controller.PageRoot().ContentCount(), 1);
    EXPECT_NE(controller.PageRoot().ContentItem(0)->Thumbnail, nullptr);
}

TEST_F(ControllerTest, WithAWindowEventsReachItAndWithoutOneNothingHappens) {
    test::MakeImage(FFolder / "two.tif", 2);
    TRecordingWindow window;
    TPaxidVW3& controller = Controller();
    controller.CreateMainForm(&window);
    EXPECT_GE(window.ApplyCount, 1) << "CreateMainForm refreshes the controls";
    controller.AddEntry(FFolder / "two.tif");
    Load();
    EXPECT_EQ(window.ThumbnailCount, 2);
    EXPECT_EQ(window.Status[0], "");
    EXPECT_EQ(window.Status[1], "") << "cleared when the expansion is done";
    ASSERT_FALSE(window.Shown.empty());
    EXPECT_EQ(window.Shown.front(), controller.PageRoot().ContentItem(0));
    EXPECT_EQ(window.Applied.PageNumberText, "1");
    EXPECT_TRUE(window.Applied.Enabled("miNextPage"));
    controller.ExecuteCommand("-lock navigation");
    EXPECT_FALSE(window.Applied.Enabled("miNextPage")) << "a lock refreshes the controls";
    EXPECT_EQ(window.Memo.back(), "Cmd: -lock navigation");

    window.View.LoopChecked = true;
    controller.ExecuteCommand("-unlock navigation");
    FTimer.Start();
    FTimer.Tick();
    EXPECT_EQ(controller.PageRoot().CurrentContentIndex(), 1);
    FTimer.Tick();
    EXPECT_EQ(controller.PageRoot().CurrentContentIndex(), 0) << "Loop starts over at the first page";
    EXPECT_TRUE(FTimer.Running());
    window.View.LoopChecked = false;
    FTimer.Tick();
    FTimer.Tick();
    EXPECT_FALSE(FTimer.Running()) << "without Loop the timer stops on the last page";

    controller.DestroyMainForm({});
    const std::size_t applied = window.ApplyCount;
    controller.ExecuteCommand("-lock view");
    EXPECT_EQ(static_cast<std::size_t>(window.ApplyCount), applied) << "no window, no refresh";
}

TEST(ProgressPercentTest, RoundsHalvesToEvenAndShowsNothingAtZero) {
    const struct {
        int Nodes;
        int Completed;
        const char* Text;
    } cases[] = {{10, 4, "40%"}, {10, 0, ""}, {0, 0, ""}, {-1, 3, ""}, {8, 1, "12%"}, {200, 1, ""}, {200, 3, "2%"}, {3, 3, "100%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Nodes) + "/" + std::to_string(c.Completed));
        EXPECT_EQ(TPaxidVW3::ProgressPercentText(c.Nodes, c.Completed), c.Text);
    }
}

TEST(ThumbCaptionTest, LinesByLevel) {
    TPageObj local(nullptr);
    local.URLName = local.FileName = "/data/scan.tif";
    local.ErrorCode = 5;
    TPageObj remote(nullptr);
    remote.URLName = "http://ann:hunter2@example.com/docs/a.tif";
    remote.FileName = "/tmp/pxdtmp1.tif";
    remote.ErrorCode = 7;
    TPageObj atInPath(nullptr);
    atInPath.URLName = "http://127.0.0.1:9/docs/a@127.0.0.1:18765/x.tif";
    atInPath.FileName = "/tmp/pxdtmp2.tif";
    TPageObj listed(nullptr);
    listed.URLName = "sub\\b.tif";
    listed.FileName = "/lists/sub/b.tif";
    const struct {
        const char* Name;
        const TPageObj* Page;
        int Level;
        const char* Format;
        const char* Expected;
    } cases[] = {
        {"local file: no error line", &local, 3, "", "Page 1 of 4\r\nscan.tif"},
        {"level 1 with empty error is the position alone", &local, 1, "Untranslated", "Page 1 of 4"},
        {"level 2 shows the file name", &remote, 2, "", "Page 1 of 4\r\npxdtmp1.tif\r\nError: 7"},
        {"level 3 hides the credentials", &remote, 3, "", "Page 1 of 4\r\nhttp://example.com/docs/a.tif\r\nError: 7"},
        {"level 1 with an error", &remote, 1, "", "Page 1 of 4\r\nError: 7"},
        {"an @ in the path keeps the host", &atInPath, 3, "",
         "Page 1 of 4\r\nhttp://127.0.0.1:9/docs/a@127.0.0.1:18765/x.tif"},
        {"other levels: position only", &remote, -1, "", "Page 1 of 4"},
        {"translated format", &listed, 3, "Stran %d od %d", "Stran 1 od 4\r\nb.tif"},
        {"format without numbers", &listed, 0, "100%% page", "100% page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ThumbCaption(*c.Page, 0, 4, c.Level, c.Format), c.Expected);
    }
    EXPECT_EQ(FormatPosition("%d/%d/%d %s", 1, 2), "1/2/%d %s") << "never more than two numbers";
    EXPECT_EQ(CaptionSourceName("file:///home/x/c.tif?a=1"), "c.tif");
}

TEST(PageViewTest, TypesChooseTheirViewAndErrorsTheirLabel) {
    const std::pair<TDLType, TPageView> views[] = {
        {dltFileOLE, TPageView::Web},   {dltFileWeb, TPageView::Web},       {dltFileXml, TPageView::Web},
        {dltFileText, TPageView::Text}, {dltIndexDat, TPageView::Text},     {dltImage, TPageView::Image},
        {dltMissing, TPageView::Program}, {dltFileOther, TPageView::Program}, {dltDataCrypt, TPageView::Program},
    };
    for (const auto& [type, view] : views) {
        SCOPED_TRACE(DLTypeName(type));
        EXPECT_EQ(ViewForType(type), view);
    }
    test::TScratchFolder folder;
    test::WriteFile(folder / "x.lng", "[Project_Messages]\nDataCrypt_Decrypt: open=The package cannot be opened\n");
    TLang lang;
    lang.LoadFromFile(folder / "x.lng");
    TPageObj page(nullptr);
    EXPECT_EQ(ErrorLabelText(page, lang), "");
    page.ErrorCode = static_cast<std::int32_t>(0x80092004u);
    page.ErrorText = "DataCrypt_Decrypt: open";
    EXPECT_EQ(ErrorLabelText(page, lang), "The package cannot be opened (80092004)");
    page.ErrorText = "something else";
    EXPECT_EQ(ErrorLabelText(page, lang), "Error: (80092004)");
}

TEST(SettingsTableTest, EveryValueHasItsDefaultAndLimits) {
    test::TScratchFolder folder;
    const struct {
        const char* Name;
        const char* Section;
        const char* Key;
        std::string Value;
        std::function<bool(const TViewerSettings&)> Check;
    } cases[] = {
        {"jpgQ read", "Settings", "jpgQ", "80", [](auto& s) { return s.JpegQuality == 80; }},
        {"jpgQ not a number", "Settings", "jpgQ", "high", [](auto& s) { return s.JpegQuality == 48; }},
        {"jpgQ out of range", "Settings", "jpgQ", "0", [](auto& s) { return s.JpegQuality == 48; }},
        {"thumb width", "Settings", "ThumbWidth", "120", [](auto& s) { return s.ThumbWidth == 120; }},
        {"thumb width too long", "Settings", "ThumbWidth", std::string(254, ' ') + "99",
         [](auto& s) { return s.ThumbWidth == 100; }},
        {"thumb height", "Settings", "ThumbHeight", "7", [](auto& s) { return s.ThumbHeight == 140; }},
        {"caption level", "Settings", "ThumbShowTextLevel", "2", [](auto& s) { return s.CaptionLevel(false) == 2; }},
        {"proxy password kept", "Settings", "ProxyPassword", "pw", [](auto& s) { return s.ProxyPassword == "pw"; }},
        {"proxy user too long", "Settings", "ProxyUser", std::string(256, 'u'), [](auto& s) { return s.ProxyUser.empty(); }},
        {"fit to page off only for False", "Settings", "PrintFitToPage", "fALSE",
         [](auto& s) { return !s.PrintFitToPage; }},
        {"fit to page stays on for other text", "Settings", "PrintFitToPage", "no",
         [](auto& s) { return s.PrintFitToPage; }},
        {"printer trimmed", "Settings", "CurrentPrinter", "  Office  ", [](auto& s) { return s.CurrentPrinter == "Office"; }},
        {"landscape", "Settings", "PrinterOrientation", "LANDSCAPE", [](auto& s) { return s.PrinterLandscape; }},
        {"paper size 0 ignored", "Settings", "PrinterPaperSize", "0", [](auto& s) { return s.PrinterPaperSize == 0; }},
        {"paper size", "Settings", "PrinterPaperSize", "9", [](auto& s) { return s.PrinterPaperSize == 9; }},
        {"last file", "Pos", "LastFileOpen", "/x/y.tif", [](auto& s) { return s.LastFileOpen == "/x/y.tif"; }},
        {"window left may be negative", "Pos", "WndLeft", "-20", [](auto& s) { return s.WndLeft == -20; }},
        {"window width 0", "Pos", "WndWidth", "0", [](auto& s) { return s.WndWidth == 500; }},
        {"window height", "Pos", "WndHeight", "600", [](auto& s) { return s.WndHeight == 600; }},
        {"panel width", "Pos", "ThumbWidth", "200", [](auto& s) { return s.ThumbPanelWidth == 200; }},
        {"centre image only for True", "Pos", "CenterImage", "true", [](auto& s) { return s.CenterImage; }},
        {"zoom", "Pos", "ImageZoom", "150%", [](auto& s) { return s.ImageZoom == 100; }},
        {"zoom within limits", "Pos", "ImageZoom", "50", [](auto& s) { return s.ImageZoom == 50; }},
        {"zoom lowest kept", "Pos", "ImageZoom", "5", [](auto& s) { return s.ImageZoom == 5; }},
        {"zoom above 100 becomes 100", "Pos", "ImageZoom", "400", [](auto& s) { return s.ImageZoom == 100; }},
        {"zoom below 5 becomes 100", "Pos", "ImageZoom", "3", [](auto& s) { return s.ImageZoom == 100; }},
        {"zoom state fit whole", "Pos", "ImageZoomState", "2", [](auto& s) { return s.ImageZoomState == 2; }},
        {"zoom state actual size", "Pos", "ImageZoomState", "3", [](auto& s) { return s.ImageZoomState == 3; }},
        {"zoom state unknown", "Pos", "ImageZoomState", "4", [](auto& s) { return s.ImageZoomState == 0; }},
        {"zoom state negative", "Pos", "ImageZoomState", "-1", [](auto& s) { return s.ImageZoomState == 0; }},
        {"language", "Language", "Language", "SLO.lng", [](auto& s) { return s.Language == "SLO.lng"; }},
        {"stall timeout", "Settings", "DownloadStallTimeout", "5", [](auto& s) { return s.DownloadStallTimeout == 5; }},
        {"node bound", "Settings", "MaxNodes", "5000", [](auto& s) { return s.DocumentLimits.MaxNodes == 5000; }},
        {"node bound 0", "Settings", "MaxNodes", "0", [](auto& s) { return s.DocumentLimits.MaxNodes == TDocumentLimits{}.MaxNodes; }},
        {"source repeats", "Settings", "MaxSourceRepeats", "3",
         [](auto& s) { return s.DocumentLimits.MaxSourceRepeats == 3; }},
        {"transformation seconds", "Settings", "MaxXslSeconds", "5", [](auto& s) { return s.DocumentLimits.MaxXslSeconds == 5; }},
        {"transformation memory below a MiB", "Settings", "MaxXslMemory", "1000",
         [](auto& s) { return s.DocumentLimits.MaxXslMemoryBytes == std::int64_t{512} << 20; }},
        {"list line", "Settings", "MaxListLine", "1024", [](auto& s) { return s.DocumentLimits.MaxListLineBytes == 1024; }},
        {"pages of one file", "Settings", "MaxPagesPerFile", "50", [](auto& s) { return s.DocumentLimits.MaxPagesPerFile == 50; }},
        {"feed memory", "Settings", "ImageFeedMemory", "16777216",
         [](auto& s) { return s.DocumentLimits.FeedMemoryBytes == std::int64_t{16} << 20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSettingsStore store(folder / (std::string(c.Name) + ".ini"));
        ASSERT_TRUE(store.WriteString(c.Section, c.Key, c.Value));
        EXPECT_TRUE(c.Check(ReadViewerSettings(store)));
    }
    const TViewerSettings defaults = ReadViewerSettings(TSettingsStore(folder / "none.ini"));
    EXPECT_EQ(defaults.CaptionLevel(false), 3);
    EXPECT_EQ(defaults.CaptionLevel(true), -1);
    EXPECT_EQ(defaults.WndLeft, 50);
    EXPECT_EQ(defaults.ThumbPanelWidth, 130);
}

TEST(SettingsTableTest, TheThumbnailCacheBoundIsReadInMebibytes) {
    test::TScratchFolder folder;
    const struct {
        const char* Name;
        const char* Value;  // nullptr: not set
        std::size_t Bytes;
    } cases[] = {
        {"missing", nullptr, std::size_t{256} << 20},
        {"set", "64", std::size_t{64} << 20},
        {"below the least", "1", std::size_t{16} << 20},
        {"above the most", "99999999", std::size_t{65536} << 20},
        {"not a number", "lots", std::size_t{256} << 20},
        {"trailing text", "64MB", std::size_t{256} << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSettingsStore store(folder / (std::string(c.Name) + ".ini"));
        if (c.Value != nullptr) {
            ASSERT_TRUE(store.WriteString("Settings", "ThumbCacheMB", c.Value));
        }
        EXPECT_EQ(ThumbnailCacheBytes(store), c.Bytes);
    }
}

TEST(SettingsTableTest, ExitWritesTheValuesOfTheWindowAndTheDocument) {
    test::TScratchFolder folder;
    TSettingsStore store(folder / "s.ini");
    TExitSettings exit;
    exit.LastFileOpen = "/d/a.tif";
    exit.WindowBounds = TWindowBounds{1, 2, 300, 400};
    exit.LanguageFile = "/usr/share/paxidvw/lang/SLO.lng";
    exit.PrintFitToPage = false;
    WriteExitSettings(store, exit);
    const TViewerSettings read = ReadViewerSettings(store);
    EXPECT_EQ(read.LastFileOpen, "/d/a.tif");
    EXPECT_EQ(read.WndWidth, 300);
    EXPECT_FALSE(read.PrintFitToPage);
    EXPECT_EQ(store.ReadString("Pos", "CenterImage"), "False");
    EXPECT_FALSE(store.ReadString("Pos", "ThumbWidth").has_value()) << "only in the page-and-thumbnails mode";

    exit.WindowBounds.reset();
    exit.LastFileOpen = "/d/b.tif";
    WriteExitSettings(store, exit);
    EXPECT_EQ(ReadViewerSettings(store).WndWidth, 300) << "a maximised or full-screen exit keeps the old bounds";
}

TEST(SettingsTableTest, ExitWritesWhatIsValidAndLogsWhatIsNot) {
    test::TScratchFolder folder;
    TSettingsStore store(folder / "s.ini");
    TExitSettings exit;
    exit.WindowBounds = TWindowBounds{1, 2, 300, 400};
    exit.LanguageFile = "/usr/share/paxidvw/lang/SLO.lng";
    exit.PrintFitToPage = false;
    const struct {
        const char* Behaviour;
        std::string LastFileOpen;
    } cases[] = {{"line feed", "/d/new\nline.tif"}, {"carriage return", "/d/new\rline.tif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        exit.LastFileOpen = c.LastFileOpen;
        WriteExitSettings(store, exit);
        const TViewerSettings read = ReadViewerSettings(store);
        EXPECT_EQ(read.WndWidth, 300);
        EXPECT_EQ(read.WndHeight, 400);
        EXPECT_EQ(read.Language, "/usr/share/paxidvw/lang/SLO.lng");
        EXPECT_FALSE(read.PrintFitToPage);
        EXPECT_EQ(read.LastFileOpen, "") << "the value that cannot be stored stays out";
        const std::vector<std::string> lines = LogLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("not written (cannot be stored): Pos/LastFileOpen") != std::string::npos;
        }));
    }
}

TEST_F(ControllerTest, LanguageMenuListsTheFilesAndLoadsTheChosenOne) {
    std::filesystem::copy_file(std::string(PAXID_SOURCE_DIR) + "/data/lang/ENG.lng", FFolder / "program/ENG.lng");
    std::filesystem::copy_file(std::string(PAXID_SOURCE_DIR) + "/data/lang/SLO.lng", FFolder / "program/SLO.lng");
    TSettingsStore::User().WriteString("Language", "Language", "/somewhere/else/SLO.lng");
    TRecordingWindow window;
    TPaxidVW3& controller = Controller();
    controller.CreateMainForm(&window);
    std::vector<std::string> items = window.LanguageItems;
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"English", "Slovenščina"}));
    EXPECT_EQ(controller.Lang.FileName(), FFolder / "program/SLO.lng");
    controller.LanguageMenuClick("&English");
    EXPECT_EQ(controller.Lang.FileName(), FFolder / "program/ENG.lng");
    EXPECT_EQ(window.Translations, 2);
    controller.LanguageMenuClick("Klingon");
    EXPECT_EQ(controller.Lang.FileName(), FFolder / "program/ENG.lng");
    controller.DestroyMainForm({});
    EXPECT_EQ(TSettingsStore::User().ReadString("Language", "Language"), FFolder / "program/ENG.lng");
}

TEST_F(ControllerTest, ExceptionsAreLoggedAndPasswordsOfTheCommandLineAreNot) {
    TPaxidVW3& controller = Controller({"paxidvw", "http://ann:hunter2@example.invalid/a.tif"});
    controller.AppOnException(std::runtime_error("boom"));
    const std::vector<std::string> lines = LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with("AppOnException: boom"); }));
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("hunter2") != std::string::npos; }));
    EXPECT_EQ(PaxidVW3, &controller);
    FController.reset();
    EXPECT_EQ(PaxidVW3, nullptr);
}

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

TEST_F(ControllerTest, EmbeddedExitKeepsTheWindowBoundsAndCaptionLevel) {
    TSettingsStore::User().WriteString("Pos", "WndWidth", "640");
    test::TRecordingWindow window;
    TPaxidVW3& controller = Controller({"paxidvw", "/AUTOMATION"});
    controller.CreateMainForm(&window);
    EXPECT_EQ(controller.PageRoot().ThumbShowTextLevel(), -1) << "-1 stays -1 when embedded";
    EXPECT_EQ(controller.Lang.FileName(), "") << "no language file in the program folder";
    TExitSettings exit;
    exit.WindowBounds = TWindowBounds{0, 0, 999, 999};
    controller.DestroyMainForm(exit);
    EXPECT_EQ(TSettingsStore::User().ReadString("Pos", "WndWidth"), "640");
    EXPECT_EQ(TSettingsStore::User().ReadString("Language", "Language"), "");
    EXPECT_EQ(TSettingsStore::User().ReadString("Settings", "PrintFitToPage"), "True");
}

}  // namespace
}  // namespace paxid
