#include "app/pHelp.h"
#include "app/pMainKeys.h"
#include "app/pThumbStrip.h"
#include "engine/EngineSupport.h"
#include "gui/GuiTestSupport.h"
#include "views/pImageView.h"
#include "views/pTextView.h"
#include "views/pWebView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace paxid {
namespace {

using test::TViewerFixture;

std::string MakeTiff(const test::TScratchFolder& folder, const std::string& name, int pages) {
    const std::string path = folder / name;
    test::MakeImage(path, pages);
    return path;
}

// ---- enabled states -------------------------------------------------------------------

struct TStateCase {
    const char* Name;
    int Pages;                                 // pages of the document (a TIFF), 0 = empty
    int Current;                               // page made current
    std::function<void(TPaxidVW3&)> Prepare;   // flags set before the refresh
    std::vector<std::pair<const char*, bool>> Expected;
};

TEST(MainWindowStates, ControlsFollowTheDocumentAndTheLocks) {
    const std::vector<TStateCase> cases = {
        {"empty document", 0, -1, {},
         {{"miOpen", true}, {"tbOpen", true}, {"miClear", false}, {"miSave", false}, {"miNextPage", false},
          {"tbPrev", false}, {"tbStop", false}, {"miImageFind", false}, {"popiThumbOpen", false}}},
        {"first of three pages", 3, 0, {},
         {{"miClear", true}, {"miSave", true}, {"popiSaveTiff", true}, {"miNextPage", true}, {"tbNext", true},
          {"tbFastNext", true}, {"tbStopTimer", false}, {"miPreviousPage", false}, {"tbFirst", false},
          {"popiThumbOpen", true}}},
        {"last of three pages", 3, 2, {},
         {{"miNextPage", false}, {"tbFastNext", false}, {"miPreviousPage", true}, {"tbFirst", true}}},
        {"navigation locked", 3, 1, [](TPaxidVW3& c) { c.ExecuteCommand("-lock_navigation"); },
         {{"miNextPage", false}, {"miPreviousPage", false}, {"tbNext", false}, {"tbFastNext", false}}},
        {"read-only", 3, 1, [](TPaxidVW3& c) { c.Flags.FReadOnly = true; },
         {{"miOpen", false}, {"tbOpen", false}, {"miClear", false}, {"miSave", true}, {"miNextPage", true}}},
        {"saving locked", 3, 1, [](TPaxidVW3& c) { c.ExecuteCommand("-lock_save"); },
         {{"miSave", false}, {"tbSave", false}, {"popiSaveCAB", false}, {"miPageSavePage", false}}},
        {"view locked", 3, 1, [](TPaxidVW3& c) { c.ExecuteCommand("-lock view"); },
         {{"miViewPage", false}, {"tbThumbnails", false}, {"miViewFullscreen", false}}},
        {"mail, scanning and page editing", 3, 1, {},
         {{"miFileEmail", true}, {"tbEMail", true}, {"miPageDelete", true}, {"miFileScan", true},
          {"miPageAdd", true}, {"miPageProperties", true}}},
        // Features of later stages and a machine without printers stay disabled.
        {"not offered yet", 3, 1, {},
         {{"miPageCrop", false}, {"miImageCut", false}, {"miPrint", false},
          {"miPrintSetup", false}}},
    };
    for (const TStateCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TViewerFixture viewer;
        if (row.Pages > 0) {
            viewer.Open({MakeTiff(viewer.Folder, "doc.tif", row.Pages)});
            ASSERT_TRUE(viewer.WaitLoaded());
            viewer.Root().GoToContent(row.Current);
        }
        if (row.Prepare) {
            row.Prepare(*viewer.Controller);
        }
        viewer.Controller->UpdateControls();
        for (const auto& [name, enabled] : row.Expected) {
            ASSERT_NE(viewer.Window->Control(name), nullptr) << name;
            EXPECT_EQ(viewer.Window->ControlEnabled(name), enabled) << name;
        }
        const QString expectedNumber = row.Pages > 0 ? QString::number(row.Current + 1) : QString();
        EXPECT_EQ(viewer.Window->PageNumberBox()->text(), expectedNumber);
    }
}

// ---- keys ------------------------------------------------------------------------------

TEST(MainWindowKeys, EachKeyHasItsAction) {
    struct TKeyCase {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        TKeyAction Expected;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const TKeyCase cases[] = {
        {Qt::Key_D, ctrl | Qt::ShiftModifier, TKeyAction::Diagnostics},
        {Qt::Key_X, ctrl, TKeyAction::Cut},
        {Qt::Key_C, ctrl, TKeyAction::Copy},
        {Qt::Key_V, ctrl, TKeyAction::Paste},
        {Qt::Key_O, ctrl, TKeyAction::Open},
        {Qt::Key_S, ctrl, TKeyAction::Save},
        {Qt::Key_P, ctrl, TKeyAction::Print},
        {Qt::Key_F, ctrl, TKeyAction::Find},
        {Qt::Key_N, ctrl, TKeyAction::None},
        {Qt::Key_H, ctrl, TKeyAction::Help},
        {Qt::Key_A, ctrl, TKeyAction::About},
        {Qt::Key_Plus, Qt::KeypadModifier, TKeyAction::ZoomIn50},
        {Qt::Key_Minus, Qt::KeypadModifier, TKeyAction::ZoomOut50},
        {Qt::Key_F11, none, TKeyAction::FullScreen},
        {Qt::Key_Space, none, TKeyAction::SpaceKey},
        {Qt::Key_Return, none, TKeyAction::FastNext},
        {Qt::Key_Enter, Qt::KeypadModifier, TKeyAction::FastNext},
        {Qt::Key_Left, ctrl, TKeyAction::ScrollLeft},
        {Qt::Key_Right, ctrl, TKeyAction::ScrollRight},
        {Qt::Key_Up, ctrl, TKeyAction::ScrollUp},
        {Qt::Key_Down, ctrl, TKeyAction::ScrollDown},
        {Qt::Key_Equal, ctrl, TKeyAction::ZoomIn20},
        {Qt::Key_Minus, ctrl, TKeyAction::ZoomOut20},
        {Qt::Key_Left, none, TKeyAction::None},
        {Qt::Key_Right, none, TKeyAction::None},
        {Qt::Key_Up, none, TKeyAction::PreviousPage},
        {Qt::Key_PageUp, none, TKeyAction::PreviousPage},
        {Qt::Key_Down, none, TKeyAction::NextPage},
        {Qt::Key_PageDown, none, TKeyAction::NextPage},
        {Qt::Key_Home, none, TKeyAction::FirstPage},
        {Qt::Key_End, none, TKeyAction::LastPage},
        {Qt::Key_Escape, none, TKeyAction::LeaveFullScreen},
        {Qt::Key_Q, none, TKeyAction::None},
    };
    for (const TKeyCase& row : cases) {
        EXPECT_EQ(KeyDownAction(row.Key, row.Modifiers), row.Expected) << "key " << row.Key;
    }
}

class MainWindowTest : public ::testing::Test {
protected:
    void OpenPages(int pages) {
        Viewer.Open({MakeTiff(Viewer.Folder, "doc.tif", pages)});
        ASSERT_TRUE(Viewer.WaitLoaded());
        ASSERT_EQ(Viewer.Root().ContentCount(), pages);
        Viewer.Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer.Window.get()));
    }
    int Current() { return Viewer.Root().CurrentContentIndex(); }

    TViewerFixture Viewer;
};

TEST_F(MainWindowTest, PageKeysPageAndTypedCharactersReachNoControl) {
    OpenPages(5);
    QWidget* window = Viewer.Window.get();
    EXPECT_EQ(Current(), 0);
    QTest::keyClick(window, Qt::Key_PageDown);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(Current(), 2);
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_EQ(Current(), 1);
    QTest::keyClick(window, Qt::Key_End);
    EXPECT_EQ(Current(), 4);
    QTest::keyClick(window, Qt::Key_Home);
    EXPECT_EQ(Current(), 0);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(Current(), 1);
    // Letters do nothing, not even in the page number box.
    QTest::keyClicks(window, "abc");
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(Viewer.Window->PageNumberBox()->text(), "2");
}

TEST_F(MainWindowTest, PageNumberBoxGoesToTheTypedPage) {
    OpenPages(5);
    QLineEdit* box = Viewer.Window->PageNumberBox();
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, "4");
    EXPECT_EQ(Current(), 3);
    box->clear();
    QTest::keyClicks(box, "9");  // beyond the last page: nothing changes
    EXPECT_EQ(Current(), 3);
    box->clear();
    QTest::keyClicks(box, "x");  // not a number, and not even typed
    EXPECT_EQ(Current(), 3);
}

TEST_F(MainWindowTest, ShortcutsTheMenusShowOpenWhatTheMenusOpen) {
    OpenPages(2);
    int asked = 0;
    Viewer.Window->ChooseFiles = [&] {
        ++asked;
        return QStringList();
    };
    QTest::keyClick(Viewer.Window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    // A host that locked opening is not bypassed by the key.
    Viewer.Controller->ExecuteCommand("-lock_open");
    QTest::keyClick(Viewer.Window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
}

TEST_F(MainWindowTest, EnterHonoursTheNavigationLock) {
    OpenPages(3);
    Viewer.Controller->ExecuteCommand("-lock_navigation");
    QTest::keyClick(Viewer.Window.get(), Qt::Key_Return);
    EXPECT_FALSE(Viewer.Timer.Running());
    Viewer.Controller->ExecuteCommand("-unlock_navigation");
    QTest::keyClick(Viewer.Window.get(), Qt::Key_Return);
    EXPECT_TRUE(Viewer.Timer.Running());
}

TEST_F(MainWindowTest, TimedPagingStopsAtTheEndOrLoops) {
    OpenPages(3);
    Viewer.Timer.SetInterval(10);
    Viewer.Window->Click("miNextPage");
    qobject_cast<QToolButton*>(Viewer.Window->Control("tbFastNext"))->click();
    EXPECT_TRUE(Viewer.Timer.Running());
    EXPECT_FALSE(Viewer.Window->ControlEnabled("tbFastNext"));
    EXPECT_TRUE(Viewer.Window->ControlEnabled("tbStopTimer"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Viewer.Timer.Running(); }, 5000));
    EXPECT_EQ(Current(), 2);

    qobject_cast<QAction*>(Viewer.Window->Control("popiLoop"))->setChecked(true);
    Viewer.Window->RunKeyAction(TKeyAction::FastNext);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Current() == 0; }, 5000));
    EXPECT_TRUE(Viewer.Timer.Running());
    // Space stops it and clears Loop.
    Viewer.Window->RunKeyAction(TKeyAction::SpaceKey);
    EXPECT_FALSE(Viewer.Timer.Running());
    EXPECT_FALSE(qobject_cast<QAction*>(Viewer.Window->Control("popiLoop"))->isChecked());
}

TEST_F(MainWindowTest, WheelOverTheStripPagesAndInFullScreenToo) {
    OpenPages(4);
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewer.Window->Thumbs()->viewport(), &down);
    EXPECT_EQ(Current(), 1);
    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewer.Window->Thumbs()->viewport(), &up);
    QApplication::sendEvent(Viewer.Window->Thumbs()->viewport(), &up);  // already on the first page
    EXPECT_EQ(Current(), 0);
    // Over the page it scrolls the page, never turns it.
    QApplication::sendEvent(Viewer.Window->ImageView(), &down);
    EXPECT_EQ(Current(), 0);
}

TEST_F(MainWindowTest, FullScreenTwiceRestoresTheBounds) {
    OpenPages(2);
    Viewer.Window->setGeometry(40, 50, 800, 600);
    const QRect before = Viewer.Window->geometry();
    Viewer.Window->RunKeyAction(TKeyAction::FullScreen);
    EXPECT_TRUE(Viewer.Window->FullScreen());
    EXPECT_FALSE(Viewer.Window->menuBar()->isVisible());
    Viewer.Window->RunKeyAction(TKeyAction::LeaveFullScreen);
    EXPECT_FALSE(Viewer.Window->FullScreen());
    EXPECT_TRUE(Viewer.Window->menuBar()->isVisible());
    EXPECT_EQ(Viewer.Window->geometry(), before);
    // Esc outside full screen changes nothing.
    Viewer.Window->RunKeyAction(TKeyAction::LeaveFullScreen);
    EXPECT_EQ(Viewer.Window->geometry(), before);
}

// ---- the strip ---------------------------------------------------------------------------

TEST_F(MainWindowTest, StripGrowsWithTheLoaderAndFollowsTheCurrentPage) {
    constexpr int kPages = 40;
    Viewer.Window->show();
    std::vector<int> seenCounts;
    Viewer.Open({MakeTiff(Viewer.Folder, "long.tif", kPages)});
    TThumbListModel* model = Viewer.Window->Thumbs()->Model();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            seenCounts.push_back(model->rowCount());
            return !Viewer.LoaderRunning();
        },
        60000));
    model->FlushCount();
    EXPECT_EQ(model->rowCount(), kPages);
    EXPECT_LT(seenCounts.front(), kPages);  // rows appeared while pages arrived
    // The first page became current and is selected; its picture and caption are there.
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(Viewer.Window->Thumbs()->currentIndex().row(), 0);
    EXPECT_EQ(model->index(0).data(Qt::DisplayRole).toString().split('\n').front(), "Page 1 of 40");
    // The loader drew no picture: the row's picture is drawn when the row asks for it.
    EXPECT_EQ(Viewer.Root().ContentItem(kPages - 1)->Thumbnail, nullptr);
    const QModelIndex last = model->index(kPages - 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return last.data(Qt::DecorationRole).canConvert<QPixmap>(); }, 30000));
    // Choosing a row makes its page current; paging moves the selection.
    Viewer.Window->Thumbs()->setCurrentIndex(model->index(7));
    EXPECT_EQ(Current(), 7);
    Viewer.Root().NextContent();
    EXPECT_EQ(Viewer.Window->Thumbs()->currentIndex().row(), 8);
}

TEST_F(MainWindowTest, StripDrawsTheRowsItShowsAndCancelsTheOthers) {
    constexpr int kPages = 40;
    Viewer.Open({MakeTiff(Viewer.Folder, "rows.tif", kPages)});
    ASSERT_TRUE(Viewer.WaitLoaded());
    TThumbListModel* model = Viewer.Window->Thumbs()->Model();
    model->FlushCount();
    ASSERT_EQ(model->rowCount(), kPages);
    TThumbnailService& thumbnails = Viewer.Controller->Thumbnails();
    const auto drawn = [&](int row) {
        return thumbnails.Find(*Viewer.Root().ContentItem(row), model->ThumbSize()) != nullptr;
    };
    // Every row is painted once while the drawing is held, then the strip
    // scrolls to rows 30 to 33: the others' requests are dropped.
    model->HoldDrawing(true);
    for (int row = 0; row < kPages; ++row) {
        EXPECT_FALSE(model->index(row).data(Qt::DecorationRole).canConvert<QPixmap>());
    }
    EXPECT_EQ(model->RequestedCount(), kPages);
    model->RowsShown(30, 33);
    EXPECT_EQ(model->RequestedCount(), 4);
    model->HoldDrawing(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->RequestedCount() == 0; }, 30000));
    QTest::qWait(200);  // time enough for a cancelled row to be drawn by mistake
    for (int row = 0; row < kPages; ++row) {
        EXPECT_EQ(drawn(row), row >= 30 && row <= 33) << "row " << row;
    }
    // A drawn row paints its picture from the cache without asking again.
    EXPECT_TRUE(model->index(31).data(Qt::DecorationRole).canConvert<QPixmap>());
    EXPECT_EQ(model->RequestedCount(), 0);
}

// ---- the sheet of each page type ------------------------------------------------------------

TEST_F(MainWindowTest, EachPageTypeGetsItsSheet) {
    const std::string tiff = MakeTiff(Viewer.Folder, "scan.tif", 1);
    const std::string text = Viewer.Folder / "notes.txt";
    test::WriteFile(text, "first line\nsecond line\n");
    const std::string html = Viewer.Folder / "page.html";
    test::WriteFile(html, "<html><body>hello</body></html>");
    const std::string broken = Viewer.Folder / "broken.png";
    test::WriteFile(broken, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'));
    Viewer.Window->show();
    Viewer.Open({tiff, text, html, Viewer.Folder / "missing.tif", broken});
    ASSERT_TRUE(Viewer.WaitLoaded());
    QTabWidget* pages = Viewer.Window->Pages();
    struct TSheetCase {
        const char* Sheet;
        QWidget* View;
    };
    std::vector<TSheetCase> expected = {{"tsImage", Viewer.Window->ImageView()},
                                        {"tsText", Viewer.Window->TextView()},
                                        {"tsWeb", Viewer.Window->WebView()}};
    for (int index = 0; index < static_cast<int>(expected.size()); ++index) {
        SCOPED_TRACE(expected[static_cast<std::size_t>(index)].Sheet);
        Viewer.Root().GoToContent(index);
        EXPECT_EQ(pages->currentWidget()->objectName(), expected[static_cast<std::size_t>(index)].Sheet);
        EXPECT_EQ(Viewer.Window->CurrentView(), expected[static_cast<std::size_t>(index)].View);
    }
    Viewer.Root().GoToContent(1);
    EXPECT_TRUE(Viewer.Window->TextView()->Editor()->toPlainText().startsWith("first line"));
    // The missing file and the broken image end on the program sheet with a text.
    for (int index = 3; index < Viewer.Root().ContentCount(); ++index) {
        SCOPED_TRACE(index);
        Viewer.Root().GoToContent(index);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pages->currentWidget()->objectName() == "tsProgram"; }, 10000));
        EXPECT_FALSE(Viewer.Window->ErrorLabel()->text().isEmpty());
    }
}

// ---- opening ----------------------------------------------------------------------------------

TEST_F(MainWindowTest, CancelledOpenLetsTheDocumentGoOnLoading) {
    // A list long enough to be still expanding when the dialog opens.
    const std::string image = MakeTiff(Viewer.Folder, "one.tif", 1);
    std::string list;
    for (int line = 0; line < 500; ++line) {
        list += image + "\n";
    }
    test::WriteFile(Viewer.Folder / "long.paxid", list);
    bool stoppedWhileAsking = false;
    Viewer.Window->ChooseFiles = [&] {
        stoppedWhileAsking = !Viewer.LoaderRunning();
        return QStringList();
    };
    Viewer.Open({Viewer.Folder / "long.paxid"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Viewer.Root().ContentCount() > 0; }, 30000));
    ASSERT_TRUE(Viewer.LoaderRunning());
    Viewer.Window->Click("miOpen");
    EXPECT_TRUE(stoppedWhileAsking);
    ASSERT_TRUE(Viewer.WaitLoaded(120000));
    EXPECT_EQ(Viewer.Root().ContentCount(), 500);
}

TEST_F(MainWindowTest, OpenServerNeverPutsAPasswordOnTheClipboard) {
    QString offered;
    Viewer.Window->ChooseServerURL = [&](const QString& start) {
        offered = start;
        return QString("http://user:secret@127.0.0.1:9/doc.tif");
    };
    QApplication::clipboard()->setText("ftp://example.invalid/a.tif");
    Viewer.Window->Click("miOpenServer");
    EXPECT_EQ(offered, "ftp://example.invalid/a.tif");
    EXPECT_EQ(QApplication::clipboard()->text(), "http://127.0.0.1:9/doc.tif");
    ASSERT_TRUE(Viewer.WaitLoaded());
}

TEST_F(MainWindowTest, ClosingWhileDownloadingStopsPromptlyAndLeavesNoFiles) {
    test::THttpServer server;
    server.Server().Get("/slow.tif", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("image/tiff", [&server](std::size_t, httplib::DataSink& sink) {
            // A byte now and then, for as long as anyone listens.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return !server.Stopping && sink.write("I", 1);
        });
    });
    Viewer.Window->show();
    Viewer.Open({server.URL("/slow.tif")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Viewer.Root().IsLoading(); }, 10000));
    QTest::qWait(300);
    const auto start = std::chrono::steady_clock::now();
    Viewer.Close();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 500);
    std::size_t left = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Viewer.Folder / "tmp", error)) {
        left += entry.path().filename().string().rfind("pxdtmp", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(left, 0U);
}

TEST_F(MainWindowTest, ClearEmptiesTheStripAndTheViews) {
    OpenPages(3);
    Viewer.Window->Click("miClear");
    EXPECT_EQ(Viewer.Root().ContentCount(), 0);
    EXPECT_EQ(Viewer.Window->Thumbs()->Model()->rowCount(), 0);
    EXPECT_EQ(Viewer.Window->Pages()->currentWidget()->objectName(), "tsProgram");
    EXPECT_FALSE(Viewer.Window->ControlEnabled("miClear"));
}

// ---- languages, dialogs, help --------------------------------------------------------------------

TEST_F(MainWindowTest, LanguageSwitchRetranslatesTheWindow) {
    auto* open = qobject_cast<QAction*>(Viewer.Window->Control("miOpen"));
    auto* file = qobject_cast<QMenu*>(Viewer.Window->Control("miFile"));
    auto* openButton = qobject_cast<QToolButton*>(Viewer.Window->Control("tbOpen"));
    EXPECT_EQ(open->text(), "Open");
    EXPECT_EQ(Viewer.Window->windowTitle(), "Paxid Viewer");
    const std::string englishHint = openButton->toolTip().toStdString();
    Viewer.Controller->LanguageMenuClick("Slovenščina");
    EXPECT_NE(open->text(), "Open");
    EXPECT_NE(file->title(), "File");
    EXPECT_NE(openButton->toolTip().toStdString(), englishHint);
    Viewer.Controller->LanguageMenuClick("English");
    EXPECT_EQ(open->text(), "Open");
    EXPECT_EQ(file->title(), "File");
}

TEST_F(MainWindowTest, LanguageFileWithoutAKeyLeavesTheCaption) {
    auto* clear = qobject_cast<QAction*>(Viewer.Window->Control("miClear"));
    clear->setText("Clear document");
    const std::string path = Viewer.Folder / "partial.lng";
    test::WriteFile(path, "[General]\nLanguage=Partial\n[fMain]\nmiOpen=Oeffnen\n");
    TLang lang;
    lang.LoadFromFile(path);
    Viewer.Window->Translate(lang);
    EXPECT_EQ(qobject_cast<QAction*>(Viewer.Window->Control("miOpen"))->text(), "Oeffnen");
    EXPECT_EQ(clear->text(), "Clear document");
}

TEST(MainWindowHelp, HelpFileIsABareNameInTheDataFolders) {
    test::TScopedEnv program("PAXID_PROGRAM_DIR", std::string(PAXID_SOURCE_DIR) + "/data");
    const std::string expected = std::string(PAXID_SOURCE_DIR) + "/data/help/PaxidVW.html";
    EXPECT_EQ(FindHelpFile("help/PaxidVW.html"), expected);
    EXPECT_EQ(FindHelpFile("PaxidVW.html"), expected);
    EXPECT_EQ(FindHelpFile("..\\..\\help\\PaxidVW.html"), expected);
    // Whatever folder a language file names, only the bare name is looked up.
    EXPECT_EQ(FindHelpFile("/etc/passwd"), "");
    EXPECT_EQ(FindHelpFile("../../../../etc/hostname"), "");
    EXPECT_EQ(FindHelpFile("Untranslated"), "");
    EXPECT_EQ(FindHelpFile(""), "");
}

}  // namespace
}  // namespace paxid
