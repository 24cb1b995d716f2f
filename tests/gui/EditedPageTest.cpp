// The main window never drops the edits of an image page silently: leaving
// it asks to save, discard or stay, and Save Changes writes it back.
#include "GuiTestSupport.h"

#include "app/pThumbStrip.h"
#include "views/pImageView.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QImage>
#include <QPixmap>

#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace paxid {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::TViewerFixture;

constexpr int kWaitMs = 30000;

class EditedPageTest : public ::testing::Test {
public:
    void SetUp() override {
        File = Viewer.Folder / "three.tif";
        ASSERT_EQ(RunCommand("/usr/bin/convert -size 300x200 xc:white -fill black -draw 'rectangle 10,10 50,50' "
                             "\\( -size 300x200 xc:white -fill black -draw 'rectangle 100,20 150,90' \\) "
                             "\\( -size 300x200 xc:white -draw 'circle 150,100 150,150' \\) -monochrome "
                             "-compress Group4 '" +
                             File + "' 2>/dev/null"),
                  0);
        Original = ReadFile(File);
        Viewer.Window->AskSaveChanges = [this](const QString&, bool canCancel) {
            ++Asked;
            LastCanCancel = canCancel;
            return Answer;
        };
        Viewer.Window->show();
        Viewer.Open({File});
        ASSERT_TRUE(Viewer.WaitLoaded());
        ASSERT_TRUE(ShownAndIdle());
        ASSERT_EQ(View()->PageNo(), 1);
    }

    TImageView* View() const { return Viewer.Window->ImageView(); }
    bool ShownAndIdle() {
        return QTest::qWaitFor([this] { return View()->HasImage() && !View()->Busy(); }, kWaitMs);
    }
    int Current() { return Viewer.Root().CurrentContentIndex(); }

    TViewerFixture Viewer;
    std::string File;
    std::string Original;
    int Asked = 0;
    int Answer = 0;
    bool LastCanCancel = false;
};

TEST_F(EditedPageTest, CancelKeepsTheEditedPage) {
    View()->RotateRight();
    ASSERT_TRUE(View()->IsModified());
    Answer = 0;
    Viewer.Root().NextContent();
    QTest::qWait(100);
    EXPECT_EQ(Asked, 1);
    EXPECT_TRUE(LastCanCancel);
    EXPECT_EQ(Current(), 0) << "back on the edited page";
    EXPECT_TRUE(View()->IsModified());
    EXPECT_EQ(View()->PageNo(), 1);
    EXPECT_EQ(View()->Bitmap()->Width(), 200) << "still rotated";
    // Clear and closing the window are refused as well.
    Viewer.Window->Click("miClear");
    EXPECT_EQ(Asked, 2);
    EXPECT_EQ(Viewer.Root().ContentCount(), 3);
    EXPECT_FALSE(Viewer.Window->close());
    EXPECT_EQ(Asked, 3);
    EXPECT_TRUE(View()->IsModified());
    EXPECT_EQ(ReadFile(File), Original);
}

TEST_F(EditedPageTest, DiscardLeavesTheFileAlone) {
    View()->Rotate180();
    Answer = 2;
    Viewer.Root().NextContent();
    ASSERT_TRUE(QTest::qWaitFor([this] { return View()->PageNo() == 2 && !View()->Busy(); }, kWaitMs));
    EXPECT_EQ(Asked, 1);
    EXPECT_FALSE(View()->IsModified());
    EXPECT_EQ(ReadFile(File), Original);
}

TEST_F(EditedPageTest, SaveWritesThePageBackBeforeLeaving) {
    EXPECT_FALSE(Viewer.Window->ControlEnabled("popiSaveChanges"));
    View()->RotateLeft();
    Viewer.Controller->UpdateControls();
    EXPECT_TRUE(Viewer.Window->ControlEnabled("popiSaveChanges"));
    Answer = 1;
    Viewer.Root().NextContent();
    ASSERT_TRUE(QTest::qWaitFor([this] { return View()->PageNo() == 2 && !View()->Busy(); }, kWaitMs));
    EXPECT_EQ(Asked, 1);
    EXPECT_NE(ReadFile(File), Original);
    TImageFileInfo info;
    ASSERT_EQ(FileInfo(File, 1, info), kImagingSuccess);
    EXPECT_EQ(info.Width, 200);
    EXPECT_EQ(info.TotalPages, 3);
    ASSERT_EQ(FileInfo(File, 2, info), kImagingSuccess);
    EXPECT_EQ(info.Width, 300);
}

TEST_F(EditedPageTest, SaveChangesMenuWritesAndClearsTheModifiedState) {
    QAbstractItemModel* strip = Viewer.Window->Thumbs()->model();
    const auto picture = [strip] { return strip->index(0, 0).data(Qt::DecorationRole).value<QPixmap>(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture().isNull(); }, kWaitMs));
    const QImage before = picture().toImage();
    View()->SetSelectionRect(0, 0, 100, 80);
    Viewer.Window->Click("miPageCrop");
    ASSERT_TRUE(View()->IsModified());
    Viewer.Controller->UpdateControls();
    Viewer.Window->Click("popiSaveChanges");
    EXPECT_FALSE(View()->IsModified());
    TImageFileInfo info;
    ASSERT_EQ(FileInfo(File, 1, info), kImagingSuccess);
    EXPECT_EQ(info.Width, 100);
    EXPECT_EQ(info.Height, 80);
    // The strip shows the page as it is now in the file (300x200 became 100x80).
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picture().isNull() && picture().toImage() != before; }, kWaitMs))
        << "the strip still shows the page before the crop";
    // Nothing to ask when the page is left now.
    Viewer.Root().NextContent();
    ASSERT_TRUE(QTest::qWaitFor([this] { return View()->PageNo() == 2; }, kWaitMs));
    EXPECT_EQ(Asked, 0);
}

// Deleting the edited page from the document asks first: Cancel keeps the
// page and its edits, Discard removes it and leaves the file as it was.
TEST_F(EditedPageTest, DeletingTheEditedPageAsksFirst) {
    View()->RotateRight();
    Viewer.Controller->UpdateControls();
    Answer = 0;
    Viewer.Window->Click("miPageDelete");
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Viewer.Root().ContentCount(), 3);
    EXPECT_EQ(Current(), 0);
    EXPECT_TRUE(View()->IsModified());
    EXPECT_EQ(View()->Bitmap()->Width(), 200) << "still the edited page";

    Answer = 2;
    Viewer.Window->Click("miPageDelete");
    EXPECT_EQ(Asked, 2);
    EXPECT_EQ(Viewer.Root().ContentCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([this] { return View()->PageNo() == 2 && !View()->Busy(); }, kWaitMs));
    EXPECT_FALSE(View()->IsModified());
    EXPECT_EQ(ReadFile(File), Original);
}

// A file that cannot be written, or has gone, gets the read-only message
// and nothing is written.
TEST_F(EditedPageTest, FileThatCannotBeWrittenIsLeftAlone) {
    View()->RotateRight();
    Viewer.Controller->UpdateControls();
    ASSERT_EQ(::chmod(File.c_str(), 0444), 0);
    if (::access(File.c_str(), W_OK) != 0) {  // root writes read-only files anyway
        Viewer.Window->Click("popiSaveChanges");
        ASSERT_EQ(Viewer.Shown.size(), 1U);
        EXPECT_EQ(Viewer.Shown[0].Caption, "Paxid Viewer");
        EXPECT_TRUE(View()->IsModified());
        EXPECT_EQ(ReadFile(File), Original);
        Viewer.Shown.clear();
    }
    ASSERT_EQ(std::remove(File.c_str()), 0);
    Viewer.Window->Click("popiSaveChanges");
    ASSERT_EQ(Viewer.Shown.size(), 1U);
    EXPECT_EQ(Viewer.Shown[0].Caption, "Paxid Viewer");
    EXPECT_TRUE(View()->IsModified());
    EXPECT_FALSE(std::filesystem::exists(File));
}

}  // namespace
}  // namespace paxid
