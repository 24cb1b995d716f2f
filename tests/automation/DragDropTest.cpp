// Drops on the viewer: uri lists of files, folders and URLs, named contents
// written safely into the private temporary folder, the drag-over effect,
// and drops that carry nothing usable.
#include "automation/pDragDrop.h"

#include "foundation/pFileUtils.h"
#include "gui/GuiTestSupport.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace paxid {
namespace {

using test::ReadFile;
using test::TScopedEnv;
using test::TScratchFolder;
using test::WriteFile;

// Builds the uri-list payload the tests drop; the caller owns the data and must keep it alive
// while events pointing at it are sent, since the Qt drag events hold only a raw pointer.
std::unique_ptr<QMimeData> UriList(const std::vector<std::string>& uris) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::string& uri : uris) {
        urls.push_back(QUrl(QString::fromStdString(uri)));
    }
    data->setUrls(urls);
    return data;
}

// Builds a drop carrying raw bytes plus a separate file name; nothing here touches the disk, so
// any file that appears later was written by the drop target.
std::unique_ptr<QMimeData> NamedContents(const std::string& name, const QByteArray& bytes) {
    auto data = std::make_unique<QMimeData>();
    data->setData("application/octet-stream", bytes);
    data->setData("application/x-moz-file-promise-dest-filename", QByteArray::fromStdString(name));
    return data;
}

// Counts regular files at any depth; the error_code constructor gives the end iterator when the
// folder cannot be opened, so an absent folder counts as 0 instead of throwing.
int FilesBelow(const std::string& folder) {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        count += it->is_regular_file() ? 1 : 0;
    }
    return count;
}

// A window with the drop target on it; drops are delivered as the window
// system delivers them and recorded instead of loaded.
class DragDropTest : public ::testing::Test {
protected:
    DragDropTest() {
        // The callback only records each list of names and returns 0, so tests see what would have
        // been loaded without a viewer behind it.
        FDrop = new TKRTDropObject([this](const std::vector<std::string>& names) {
            Dropped.push_back(names);
            return 0;
        }, &FWindow);
        FWindow.setAcceptDrops(true);
        // As an event filter the drop target sees the window's drag events before the widget
        // itself handles them.
        FWindow.installEventFilter(FDrop);
        // PAXID_TEMP_DIR already points here through FTemp; the folder is created so named
        // contents have somewhere to be written.
        std::filesystem::create_directories(FScratch / "tmp");
    }

    // Delivers enter, move and drop; returns whether the drop was accepted.
    bool DeliverDrop(const QMimeData* data, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     Qt::MouseButtons buttons = Qt::LeftButton) {
        // Every event offers copy, move and link together, so the action chosen comes from the
        // target's own rules, not from a narrowed offer.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, buttons, modifiers);
        QCoreApplication::sendEvent(&FWindow, &enter);
        // Kept because some tests assert that a refusal already happens on entering, before any
        // drop.
        LastEnterAccepted = enter.isAccepted();
        LastEnterAction = enter.dropAction();
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, buttons, modifiers);
        QCoreApplication::sendEvent(&FWindow, &move);
        QDropEvent drop(QPointF(6, 6), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, buttons, modifiers);
        QCoreApplication::sendEvent(&FWindow, &drop);
        return drop.isAccepted();
    }

    TScratchFolder FScratch;
    // Must stay below FScratch: members initialise in declaration order, and this initialiser
    // reads FScratch's path.
    TScopedEnv FTemp{"PAXID_TEMP_DIR", FScratch / "tmp"};
    QWidget FWindow;
    TKRTDropObject* FDrop = nullptr;
    std::vector<std::vector<std::string>> Dropped;
    bool LastEnterAccepted = false;
    Qt::DropAction LastEnterAction = Qt::IgnoreAction;
};

TEST_F(DragDropTest, UriListGivesFilesFoldersAndURLsInOrder) {
    WriteFile(FScratch / "b.tif", "x");
    WriteFile(FScratch / "a b.txt", "y");
    std::filesystem::create_directories(FScratch / "folder");
    // The expected list below omits the missing file and the mail link, keeps the existing file,
    // the folder and both the web and ftp URLs, and keeps the dropped order rather than sorting.
    const auto data = UriList({
        "file://" + (FScratch / "b.tif"),
        "https://example.org/doc.paxid",
        "file://" + (FScratch / "missing.tif"),
        "mailto:someone@example.org",
        "file://" + (FScratch / "folder"),
        QUrl::fromLocalFile(QString::fromStdString(FScratch / "a b.txt")).toString().toStdString(),
        "ftp://files.example.org/p.tif",
    });
    ASSERT_TRUE(DeliverDrop(data.get()));
    ASSERT_EQ(Dropped.size(), 1u);
    const std::vector<std::string> expected{
        FScratch / "b.tif", "https://example.org/doc.paxid", FScratch / "folder", FScratch / "a b.txt",
        "ftp://files.example.org/p.tif",
    };
    EXPECT_EQ(Dropped[0], expected);
    // The list the target reports afterwards must equal what the callback received.
    EXPECT_EQ(FDrop->Files(), expected);
}

TEST_F(DragDropTest, DropsWithoutUsableNamesChangeNothing) {
    QMimeData text;
    text.setText("just some dragged text");
    const auto missing = UriList({"file://" + (FScratch / "gone.tif"), "mailto:x@example.org"});
    const auto empty = UriList({});
    QMimeData unnamed;
    unnamed.setData("application/octet-stream", "bytes without a name");
    // Plain text, a uri list whose only file is gone and whose other entry is mail, an empty uri
    // list, and bytes with no name: each must be refused at the drop.
    for (const QMimeData* data : std::vector<const QMimeData*>{&text, missing.get(), empty.get(), &unnamed}) {
        EXPECT_FALSE(DeliverDrop(data));
    }
    // Sent again on its own so LastEnterAccepted reflects the text drop rather than the unnamed
    // bytes.
    EXPECT_FALSE(DeliverDrop(&text)) << "text is refused already on entering";
    EXPECT_FALSE(LastEnterAccepted);
    // Empty means the callback never ran in any of the five deliveries.
    EXPECT_TRUE(Dropped.empty());
}

TEST_F(DragDropTest, EffectFollowsKeysAndRightButtonAloneIsRefused) {
    WriteFile(FScratch / "p.tif", "x");
    const auto data = UriList({"file://" + (FScratch / "p.tif")});
    const struct {
        const char* Name;
        Qt::KeyboardModifiers Modifiers;
        Qt::MouseButtons Buttons;
        bool Accepted;
        Qt::DropAction Action;
    } cases[] = {
        {"plain left button copies", Qt::NoModifier, Qt::LeftButton, true, Qt::CopyAction},
        {"ctrl copies", Qt::ControlModifier, Qt::LeftButton, true, Qt::CopyAction},
        {"ctrl and shift link", Qt::ControlModifier | Qt::ShiftModifier, Qt::LeftButton, true, Qt::LinkAction},
        {"another program's drag without buttons", Qt::NoModifier, Qt::NoButton, true, Qt::CopyAction},
        {"right button alone is refused", Qt::NoModifier, Qt::RightButton, false, Qt::IgnoreAction},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data.get(), row.Buttons,
                              row.Modifiers);
        // Reset so the value read after sending comes from the target, not from the action the
        // event starts with.
        enter.setDropAction(Qt::IgnoreAction);
        QCoreApplication::sendEvent(&FWindow, &enter);
        EXPECT_EQ(enter.isAccepted(), row.Accepted);
        // Only accepted drags carry an effect, so a refused row leaves the action unchecked.
        if (row.Accepted) {
            EXPECT_EQ(enter.dropAction(), row.Action);
        }
    }
}

TEST_F(DragDropTest, NamedContentsAreWrittenUnderTheirBareNameOnlyAtTheDrop) {
    // Read up front so the end of the test can show the absolute name never reached the real file.
    const std::string passwd = ReadFile("/etc/passwd");
    // An older file with the first case's name must survive, which shows each drop writes into a
    // fresh folder rather than over existing files.
    WriteFile(FScratch / "tmp/report.pdf", "older file of the same name");
    // Each name keeps only what follows its last / or \, with surrounding spaces trimmed; a name
    // left as .. or empty falls back to dropped.
    const struct {
        const char* Name;
        const char* Stored;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../x", "x"},
        {"/etc/passwd", "passwd"},
        {"a/b", "b"},
        {"..\\..\\win.ini", "win.ini"},
        {"..", "dropped"},
        {"dir/", "dropped"},
        {"  spaced name.tif  ", "spaced name.tif"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        const QByteArray bytes = QByteArray("contents of ") + row.Name;
        const auto data = NamedContents(row.Name, bytes);

        // Counts the whole scratch folder, not just tmp, so a write anywhere during the drag-over
        // would show.
        const int before = FilesBelow(FScratch.Path());
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&FWindow, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(FilesBelow(FScratch.Path()), before) << "dragging over writes nothing";

        // Cleared per row so Dropped[0] is this row's drop.
        Dropped.clear();
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&FWindow, &drop);
        ASSERT_EQ(Dropped.size(), 1u);
        ASSERT_EQ(Dropped[0].size(), 1u);
        const std::filesystem::path written = Dropped[0][0];
        EXPECT_EQ(written.filename().string(), row.Stored);
        // A fresh folder directly inside the private temporary folder.
        EXPECT_EQ(written.parent_path().parent_path().string() + "/", GetTempDir());
        EXPECT_EQ(ReadFile(written.string()), bytes.toStdString());
    }
    EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
    EXPECT_EQ(ReadFile(FScratch / "tmp/report.pdf"), "older file of the same name");
    // The ../x row must not have produced a file in the scratch folder itself.
    EXPECT_FALSE(std::filesystem::exists(FScratch / "x"));
}

TEST_F(DragDropTest, TenThousandFilesArriveInOrder) {
    std::vector<std::string> uris;
    std::vector<std::string> expected;
    std::filesystem::create_directories(FScratch / "many");
    for (int index = 0; index < 10000; ++index) {
        // Names whose order differs from the folder's and from sorting.
        const std::string path = FScratch / ("many/" + std::to_string((index * 7919) % 10000) + ".tif");
        WriteFile(path, "");
        uris.push_back("file://" + path);
        expected.push_back(path);
    }
    const auto data = UriList(uris);
    ASSERT_TRUE(DeliverDrop(data.get()));
    ASSERT_EQ(Dropped.size(), 1u);
    EXPECT_EQ(Dropped[0], expected);
}

// The drop target on the real window replaces the document through the
// controller, and leaves it alone when the drop carries nothing usable.
TEST(DragDropViewerTest, DropOnTheWindowReplacesTheDocument) {
    test::TViewerFixture viewer;
    // Built on the controller rather than a callback, so an accepted drop here changes the opened
    // document.
    auto* target = new TKRTDropObject(*viewer.Controller, viewer.Window.get());
    test::MakeImage(viewer.Folder / "two.tif", 2);
    test::MakeImage(viewer.Folder / "one.png", 1);
    viewer.Open({viewer.Folder / "one.png"});
    ASSERT_TRUE(viewer.WaitLoaded());
    ASSERT_EQ(viewer.Root().ContentCount(), 1);

    // As the window system delivers a drop: the drag enters, then drops.
    const auto deliver = [&viewer](const QMimeData* data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer.Window.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer.Window.get(), &drop);
        return drop.isAccepted();
    };
    QMimeData text;
    text.setText(QString::fromStdString(viewer.Folder / "two.tif"));
    // The text is a valid path to an existing image, yet dragged text is refused.
    EXPECT_FALSE(deliver(&text));
    EXPECT_EQ(viewer.Root().ContentCount(), 1) << "dragged text leaves the document";

    const auto data = UriList({"file://" + (viewer.Folder / "two.tif"), "file://" + (viewer.Folder / "one.png")});
    const bool accepted = deliver(data.get());
    EXPECT_TRUE(accepted);
    EXPECT_EQ(target->Files().size(), 2u);
    ASSERT_TRUE(viewer.WaitLoaded());
    // Three contents with two.tif first and one.png at index 2: the dropped files, in dropped
    // order, took the place of the earlier one.png rather than being added after it.
    ASSERT_EQ(viewer.Root().ContentCount(), 3);
    EXPECT_EQ(viewer.Root().ContentItem(0)->LocalFileName(), viewer.Folder / "two.tif");
    EXPECT_EQ(viewer.Root().ContentItem(2)->LocalFileName(), viewer.Folder / "one.png");
}

}  // namespace
}  // namespace paxid
