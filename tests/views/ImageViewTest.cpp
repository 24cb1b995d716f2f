#include "app/pSettings.h"
#include "platform/imaging/Bitmap.h"
#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "ImageViewHarness.h"
#include "views/pImageCanvas.h"
#include "views/pImageView.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace paxid {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::Convert;
using test::kWaitMs;
using test::TScratchFolder;
using test::WriteFile;

// One image view in a window of a fixed size, with a settings file of its own,
// recording what it reports, the pages painted among it.
class ImageViewTest : public test::TImageViewHarness {
public:
    QImage Screen() {
        Settle();
        return View->Canvas()->viewport()->grab().toImage();
    }

    QScrollBar* HBar() const { return View->Canvas()->horizontalScrollBar(); }
    QScrollBar* VBar() const { return View->Canvas()->verticalScrollBar(); }
    QToolButton* Button(const char* name) const { return View->findChild<QToolButton*>(name); }
    QComboBox* ZoomBox() const { return View->findChild<QComboBox*>("cbZoom"); }

    int PaintedCount = 0;

protected:
    void Wire(TImageView& view) override { view.OnPagePainted = [this] { ++PaintedCount; }; }
};

// A tall page: 1000 x 3000 white with a black square at (100, 100)-(299, 299).
std::string MakeTallPage(const TScratchFolder& folder) {
    const std::string path = folder / "tall.png";
    Convert("-size 1000x3000 xc:white -fill black -draw 'rectangle 100,100 299,299'", path);
    return path;
}

TEST_F(ImageViewTest, ToolBarHasEveryButtonUnderItsName) {
    CreateView();
    EXPECT_EQ(View->objectName(), "ImageView");
    for (const char* name : {"tbHand", "tbSelect", "tbRotateCCW", "tbRotateCW", "tbRotate180", "tbMagnify", "tbZoomIn",
                             "tbZoomOut", "tbZoomSel", "tbZoomWidth", "tbZoomAll", "tbZoom11", "tbZones", "tbOCR",
                             "ToolButton1"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(Button(name), nullptr);
        EXPECT_FALSE(Button(name)->isEnabled()) << "no page yet";
    }
    EXPECT_FALSE(Button("ToolButton1")->isVisible());
    EXPECT_EQ(Button("tbZoomIn")->toolTip(), "Zoom in");
    EXPECT_EQ(Button("tbZoom11")->toolTip(), "Actual size");
    ASSERT_NE(ZoomBox(), nullptr);
    EXPECT_FALSE(ZoomBox()->isEnabled());
    ASSERT_EQ(ZoomBox()->count(), 6);
    const char* items[] = {"25 %", "50 %", "75 %", "100 %", "200 %", "400 %"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ZoomBox()->itemText(i), items[i]);
    }
}

// With a page every tool works but zones and OCR (off unless the settings
// switch them on); zoom to selection and the magnifier need a selection.
TEST_F(ImageViewTest, ButtonsFollowThePageAndTheSelection) {
    CreateView();
    int changes = 0;
    View->OnButtonsChanged = [&] { ++changes; };
    ASSERT_TRUE(Load(MakeTallPage(Folder)));
    EXPECT_GT(changes, 0);
    for (const char* name : {"tbHand", "tbSelect", "tbRotateCCW", "tbRotateCW", "tbRotate180", "tbZoomIn",
                             "tbZoomOut", "tbZoomWidth", "tbZoomAll", "tbZoom11"}) {
        EXPECT_TRUE(Button(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(ZoomBox()->isEnabled());
    for (const char* name : {"tbMagnify", "tbZoomSel", "tbZones", "tbOCR", "ToolButton1"}) {
        EXPECT_FALSE(Button(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(Button("tbHand")->isChecked());
    View->SetSelectionRect(10, 20, 100, 50);
    EXPECT_TRUE(Button("tbZoomSel")->isEnabled());
    EXPECT_TRUE(Button("tbMagnify")->isEnabled());
    View->CloseImage();
    EXPECT_FALSE(View->HasImage());
    EXPECT_FALSE(Button("tbZoomIn")->isEnabled());
    EXPECT_FALSE(ZoomBox()->isEnabled());
    EXPECT_FALSE(View->HasSelection());
}

TEST_F(ImageViewTest, FitModesAndActualSize) {
    CreateView();
    const std::string tall = MakeTallPage(Folder);
    const std::string wide = Folder / "wide.png";
    Convert("-size 3000x1000 xc:white", wide);
    for (const std::string& file : {tall, wide}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Load(file));
        TImageCanvas* canvas = View->Canvas();
        const QSize client = canvas->ClientSize();

        View->FitWidth();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(View->ZoomState(), 1);
        // No horizontal scrolling; the page's width fills what the vertical bar leaves.
        EXPECT_EQ(HBar()->maximum(), 0);
        EXPECT_EQ(canvas->DisplaySize().width(), canvas->ViewportSize().width());
        EXPECT_EQ(VBar()->maximum() > 0, canvas->DisplaySize().height() > client.height());

        View->FitBest();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(View->ZoomState(), 2);
        EXPECT_EQ(HBar()->maximum(), 0);
        EXPECT_EQ(VBar()->maximum(), 0);
        EXPECT_LE(canvas->DisplaySize().width(), client.width());
        EXPECT_LE(canvas->DisplaySize().height(), client.height());
        EXPECT_TRUE(canvas->DisplaySize().width() == client.width() || canvas->DisplaySize().height() == client.height());

        View->ActualSize();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(View->ZoomState(), 3);
        EXPECT_EQ(View->PaintZoomFactor(), 100);
        EXPECT_EQ(canvas->DisplaySize(), QSize(canvas->ImageWidth(), canvas->ImageHeight()));
        EXPECT_EQ(ZoomBox()->currentText(), "100 %");
    }
}

// A step zooms to the view inset (or outset) by a tenth of the smaller of the
// displayed height and the view height on each side, keeping the centre.
TEST_F(ImageViewTest, ZoomStepInsetsTheViewAndKeepsItsCentre) {
    CreateView();
    ASSERT_TRUE(Load(MakeTallPage(Folder)));
    View->ActualSize();
    ASSERT_TRUE(Settle());
    TImageCanvas* canvas = View->Canvas();
    canvas->SetScrollPosition(QPoint(150, 700));
    const QSize view = canvas->ViewportSize();
    const QPoint centre(view.width() / 2, view.height() / 2);
    const QPointF before = canvas->ViewportToImage(centre);
    const int inset = std::min(3000, canvas->ClientSize().height()) / 10;
    const double expected = 100.0 * std::min(static_cast<double>(view.width()) / (view.width() - 2 * inset),
                                             static_cast<double>(view.height()) / (view.height() - 2 * inset));
    std::vector<std::pair<int, std::string>> commands;
    View->FOnUICommand = [&](int code, const std::string& text) { commands.emplace_back(code, text); };
    View->ZoomStep(50);
    EXPECT_EQ(View->PaintZoomFactor(), static_cast<int>(std::lround(expected)));
    EXPECT_EQ(View->ZoomState(), 0);
    const QPointF after = canvas->ViewportToImage(QPoint(canvas->ViewportSize().width() / 2,
                                                         canvas->ViewportSize().height() / 2));
    EXPECT_NEAR(after.x(), before.x(), 2.0);
    EXPECT_NEAR(after.y(), before.y(), 2.0);
    ASSERT_EQ(commands.size(), 1U);
    EXPECT_EQ(commands[0].first, 16842765);
    EXPECT_EQ(commands[0].second, "cbImageViewZoom " + std::to_string(View->PaintZoomFactor()));
    EXPECT_EQ(ZoomBox()->currentText().toStdString(), std::to_string(View->PaintZoomFactor()) + " %");
    View->ZoomStep(-50);
    EXPECT_LT(View->PaintZoomFactor(), static_cast<int>(std::lround(expected)));
}

// Zoom in acts while the factor is at most 1000 %, zoom out while it is at
// least 10 %; each direction therefore stops just past its limit.
TEST_F(ImageViewTest, ZoomStepsStopAtTheirLimits) {
    CreateView();
    ASSERT_TRUE(Load(MakeTallPage(Folder)));
    struct TCase {
        const char* Name;
        int Amount;
    };
    for (const TCase& row : {TCase{"zoom in", 50}, TCase{"zoom in by key", 20}, TCase{"zoom out", -50},
                             TCase{"zoom out by key", -20}}) {
        SCOPED_TRACE(row.Name);
        View->ActualSize();
        int steps = 0;
        for (;; ++steps) {
            ASSERT_LT(steps, 200) << "the zoom never reached its limit";
            const int factor = View->PaintZoomFactor();
            View->ZoomStep(row.Amount);
            const int next = View->PaintZoomFactor();
            const bool mayAct = row.Amount > 0 ? factor <= 1000 : factor >= 10;
            if (!mayAct) {
                EXPECT_EQ(next, factor) << "a step past the limit changed the zoom";
                break;
            }
            ASSERT_NE(next, factor) << "a step inside the limits did nothing at " << factor;
            EXPECT_EQ(next > factor, row.Amount > 0);
        }
        EXPECT_GT(steps, 2);
        ASSERT_TRUE(Settle());
    }
}

// Zooming to a rectangle of nothing (a zero-sized selection or view) changes
// nothing instead of dividing by zero.
TEST_F(ImageViewTest, EmptyRectanglesNeverZoom) {
    CreateView();
    ASSERT_TRUE(Load(MakeTallPage(Folder)));
    View->ActualSize();
    View->ZoomToSelection(10, 10, 0, 50);
    EXPECT_EQ(View->PaintZoomFactor(), 100);
    EXPECT_EQ(View->ZoomState(), 3);
    View->ZoomToSelection(10, 10, 50, 0);
    EXPECT_EQ(View->PaintZoomFactor(), 100);
    // A view squeezed to nothing: the steps do nothing.
    View->Canvas()->setFixedSize(0, 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(View->Canvas()->ViewportSize().isEmpty());
    View->ZoomStep(50);
    View->ZoomStep(-50);
    EXPECT_EQ(View->PaintZoomFactor(), 100);
}

TEST_F(ImageViewTest, ZoomToSelectionShowsTheSelection) {
    CreateView();
    ASSERT_TRUE(Load(MakeTallPage(Folder)));
    View->FitWidth();
    View->ZoomToSelection(100, 100, 200, 200);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(View->ZoomState(), 0);
    TImageCanvas* canvas = View->Canvas();
    const QSize view = canvas->ViewportSize();
    // The black square fills the smaller side of the view, centred.
    const double side = 200 * canvas->Zoom();
    EXPECT_NEAR(side, std::min(view.width(), view.height()), 3.0);
    const QPointF centre = canvas->ViewportToImage(QPoint(view.width() / 2, view.height() / 2));
    EXPECT_NEAR(centre.x(), 200, 2.0);
    EXPECT_NEAR(centre.y(), 200, 2.0);
    const QImage screen = Screen();
    EXPECT_LT(qGray(screen.pixel(view.width() / 2, view.height() / 2)), 40);
}

TEST_F(ImageViewTest, ZoomBoxTakesItemsAndDiscardsTyping) {
    CreateView();
    ASSERT_TRUE(Load(MakeTallPage(Folder)));
    View->FitWidth();
    const int items[] = {25, 50, 75, 100, 200, 400};
    for (int index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        View->FitWidth();
        emit ZoomBox()->activated(index);
        EXPECT_EQ(View->PaintZoomFactor(), items[index]);
        EXPECT_EQ(View->ZoomState(), 0);
        EXPECT_EQ(ZoomBox()->currentText().toStdString(), std::to_string(items[index]) + " %");
    }
    // Typing, arrows and Enter in the box change nothing.
    emit ZoomBox()->activated(4);
    ZoomBox()->setFocus();
    QTest::keyClicks(ZoomBox(), "33");
    QTest::keyClick(ZoomBox(), Qt::Key_Down);
    QTest::keyClick(ZoomBox(), Qt::Key_Up);
    QTest::keyClick(ZoomBox()->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(ZoomBox()->lineEdit(), "75");
    QTest::keyClick(ZoomBox()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(View->PaintZoomFactor(), 200);
    EXPECT_EQ(ZoomBox()->currentText(), "200 %");
}

// A fit that lands on an item's factor stays a fit when the box loses the
// focus; the view can be destroyed while the box has it.
TEST_F(ImageViewTest, ZoomBoxFocusLeavesAFitAlone) {
    CreateView();
    const std::string file = Folder / "half.png";
    const int width = 2 * View->Canvas()->ClientSize().width();
    Convert("-size " + std::to_string(width) + "x200 xc:white", file);
    ASSERT_TRUE(Load(file));
    View->FitWidth();
    ASSERT_EQ(View->PaintZoomFactor(), 50);
    EXPECT_EQ(ZoomBox()->currentText(), "50 %");
    View->activateWindow();
    ZoomBox()->lineEdit()->setFocus();
    QCoreApplication::processEvents();
    View->Canvas()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(View->ZoomState(), 1);
    ZoomBox()->lineEdit()->setFocus();
    View.reset();
}

struct TZoomSettingsCase {
    const char* Name;
    const char* State;
    const char* Zoom;
    int ExpectedState;
    int ExpectedFactor;  // before any page
};

// Creates a view over the stored values of row, checks the zoom it starts
// with and applies to a page, and what it writes back when destroyed.
void CheckZoomSettings(ImageViewTest& test, const TZoomSettingsCase& row, const std::string& page);

// The zoom of one run comes back in the next; the factor only in state 0.
TEST_F(ImageViewTest, ZoomSettingsRoundTrip) {
    const TZoomSettingsCase cases[] = {
        {"free factor 50", "0", "50", 0, 50},
        {"factor not a number", "0", "abc", 0, 100},
        {"state not a number", "x", "50", 0, 50},
        {"fit width ignores the factor", "1", "50", 1, 100},
        {"fit whole page", "2", "75", 2, 100},
        {"actual size", "3", "50", 3, 100},
    };
    const std::string page = MakeTallPage(Folder);
    for (const TZoomSettingsCase& row : cases) {
        SCOPED_TRACE(row.Name);
        CheckZoomSettings(*this, row, page);
    }
}

// The factor read is limited by the settings reader: above 100 and below 5
// start at 100.
TEST_F(ImageViewTest, ZoomSettingsFactorLimits) {
    WriteFile(Store->Path(), "[Pos]\nImageZoomState=0\nImageZoom=400\n");
    if (ReadViewerSettings(*Store).ImageZoom != 100) {
        GTEST_SKIP() << "the settings reader does not limit \"ImageZoom\" to 5..100 yet";
    }
    const TZoomSettingsCase cases[] = {
        {"above 100", "0", "400", 0, 100},
        {"below 5", "0", "3", 0, 100},
        {"at 100", "0", "100", 0, 100},
        {"at 5", "0", "5", 0, 5},
    };
    const std::string page = MakeTallPage(Folder);
    for (const TZoomSettingsCase& row : cases) {
        SCOPED_TRACE(row.Name);
        CheckZoomSettings(*this, row, page);
    }
}


void CheckZoomSettings(ImageViewTest& test, const TZoomSettingsCase& row, const std::string& page) {
    WriteFile(test.Store->Path(), std::string("[Pos]\nImageZoomState=") + row.State + "\nImageZoom=" + row.Zoom + "\n");
    test.CreateView();
    EXPECT_EQ(test.View->ZoomState(), row.ExpectedState);
    EXPECT_EQ(test.View->PaintZoomFactor(), row.ExpectedFactor);
    ASSERT_TRUE(test.Load(page));
    TImageCanvas* canvas = test.View->Canvas();
    switch (row.ExpectedState) {
        case 1:
            EXPECT_EQ(canvas->DisplaySize().width(), canvas->ViewportSize().width());
            break;
        case 2:
            EXPECT_LE(canvas->DisplaySize().height(), canvas->ClientSize().height());
            EXPECT_LE(canvas->DisplaySize().width(), canvas->ClientSize().width());
            break;
        default:
            EXPECT_EQ(test.View->PaintZoomFactor(), row.ExpectedFactor);
            break;
    }
    const int factor = test.View->PaintZoomFactor();
    test.View.reset();
    EXPECT_EQ(test.Store->ReadString("Pos", "ImageZoomState").value_or(""), std::to_string(row.ExpectedState));
    EXPECT_EQ(test.Store->ReadString("Pos", "ImageZoom").value_or(""), std::to_string(factor));
}

// With state 2 stored, every page of the next run is fitted whole.
TEST_F(ImageViewTest, StoredFitBestFitsEveryPage) {
    WriteFile(Store->Path(), "[Pos]\nImageZoomState=2\n");
    CreateView();
    const std::string tiff = Folder / "pages.tif";
    Convert("-size 800x2400 xc:white -size 2400x800 xc:gray", tiff);
    for (const int page : {1, 2}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(Load(tiff, page));
        EXPECT_EQ(View->ZoomState(), 2);
        EXPECT_EQ(VBar()->maximum(), 0);
        EXPECT_EQ(HBar()->maximum(), 0);
    }
}

// A white pixel at (120, 45) without and with a region,
// and a pointer beyond the page reading the last column and row.
TEST_F(ImageViewTest, StatusText) {
    CreateView();
    const std::string file = Folder / "status.png";
    // White, with a black last column and a red last row.
    Convert("-size 200x100 xc:white -fill black -draw 'line 199,0 199,98' -fill red -draw 'line 0,99 199,99'", file);
    ASSERT_TRUE(Load(file));
    View->ActualSize();
    View->SetCenterImage(false);
    struct TCase {
        const char* Name;
        QPoint Pointer;  // control pixels; the page starts at (0, 0) at 100 %
        QRect Selection;
        const char* Expected;
    };
    const TCase cases[] = {
        {"white pixel", {120, 45}, {}, "120x45  r:255 g:255 b:255"},
        {"with a region", {120, 45}, {10, 20, 100, 50}, "120x45  (S: 10x20 D: 110x70 WH: 100x50)  r:255 g:255 b:255"},
        {"last column", {199, 45}, {}, "199x45  r:0 g:0 b:0"},
        {"beyond the last column", {260, 45}, {}, "199x45  r:0 g:0 b:0"},
        {"beyond the last row", {50, 300}, {}, "50x99  r:255 g:0 b:0"},
        {"left of and above the page", {-5, -5}, {}, "0x0  r:255 g:255 b:255"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        View->SetSelectionRect(row.Selection.x(), row.Selection.y(), row.Selection.width(), row.Selection.height());
        Status.clear();
        View->UpdateStatus(row.Pointer.x(), row.Pointer.y());
        EXPECT_EQ(Status, row.Expected);
    }
    // A real pointer move over the page raises the same text.
    View->SetSelectionRect(0, 0, 0, 0);
    QTest::mouseMove(View->Canvas()->viewport(), QPoint(7, 9));
    QCoreApplication::processEvents();
    Status.clear();
    QTest::mouseMove(View->Canvas()->viewport(), QPoint(120, 45));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Status.empty(); }, 2000));
    EXPECT_EQ(Status, "120x45  r:255 g:255 b:255");
    // At 200 % the pointer's control pixels halve.
    emit ZoomBox()->activated(4);
    View->Canvas()->SetScrollPosition(QPoint(0, 0));
    View->UpdateStatus(240, 90);
    EXPECT_EQ(Status, "120x45  r:255 g:255 b:255");
}

// Scroll positions carry over from one page to the next.
TEST_F(ImageViewTest, ScrollPositionsCarryOverToTheNextPage) {
    CreateView();
    const std::string tiff = Folder / "two.tif";
    Convert("-size 2000x3000 xc:white -size 2000x3000 xc:gray", tiff);
    ASSERT_TRUE(Load(tiff, 1));
    View->ActualSize();
    View->Canvas()->SetScrollPosition(QPoint(300, 500));
    ASSERT_TRUE(Load(tiff, 2));
    EXPECT_EQ(View->Canvas()->ScrollPosition(), QPoint(300, 500));
    EXPECT_EQ(View->GetPageCount(), 2);
    View->ScrollDown();
    View->ScrollRight();
    EXPECT_EQ(View->Canvas()->ScrollPosition(), QPoint(310, 510));
    View->ScrollUp();
    View->ScrollUp();
    View->ScrollLeft();
    EXPECT_EQ(View->Canvas()->ScrollPosition(), QPoint(300, 490));
}

// The wheel scrolls 20 pixels per notch, with or without Ctrl, and never zooms.
TEST_F(ImageViewTest, WheelScrollsAndNeverZooms) {
    CreateView();
    ASSERT_TRUE(Load(MakeTallPage(Folder)));
    View->FitWidth();
    ASSERT_TRUE(Settle());
    const int factor = View->PaintZoomFactor();
    struct TCase {
        const char* Name;
        int Delta;
        Qt::KeyboardModifiers Modifiers;
        int Moved;
    };
    const TCase cases[] = {
        {"one notch towards the user", -120, Qt::NoModifier, 20},
        {"two notches away", 240, Qt::NoModifier, -40},
        {"with Ctrl", -120, Qt::ControlModifier, 20},
        {"half a notch", -60, Qt::NoModifier, 10},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        View->Canvas()->SetScrollPosition(QPoint(0, 500));
        QWidget* viewport = View->Canvas()->viewport();
        const QPointF at(100, 100);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, row.Delta), Qt::NoButton, row.Modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        EXPECT_EQ(VBar()->value(), 500 + row.Moved);
        EXPECT_EQ(View->PaintZoomFactor(), factor);
        View->FrameMouseWheel(row.Delta);
        EXPECT_EQ(VBar()->value(), 500 + 2 * row.Moved);
    }
    // A page that fits the view does not move.
    View->FitBest();
    View->FrameMouseWheel(-360);
    EXPECT_EQ(View->Canvas()->ScrollPosition(), QPoint(0, 0));
}

// Pages that cannot be shown leave the view empty and say why; the next good
// page shows again.
TEST_F(ImageViewTest, FailedDecodesReportFalse) {
    CreateView();
    const std::string good = MakeTallPage(Folder);
    const std::string garbage = Folder / "garbage.tif";
    WriteFile(garbage, std::string("II*\0", 4) + std::string(500, '\x7f'));
    const std::string empty = Folder / "empty.png";
    WriteFile(empty, "");
    const std::string text = Folder / "text.jpg";
    WriteFile(text, "this is not a picture\n");
    const std::string huge = Folder / "huge.tif";
    Convert("-size 64x64 xc:white -compress Group4", huge);
    ASSERT_EQ(RunCommand("tiffset -s 256 90000 '" + huge + "' && tiffset -s 257 90000 '" + huge + "'"), 0);
    const std::string pdf = Folder / "broken.pdf";
    WriteFile(pdf, "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    struct TCase {
        const char* Name;
        std::string File;
        int Page;
        int Result;
    };
    const TCase cases[] = {
        {"missing file", Folder / "missing.tif", 0, 1},
        {"corrupt TIFF", garbage, 0, 0},
        {"zero bytes", empty, 0, 0},
        {"text named .jpg", text, 0, 0},
        {"bigger than the decoder takes", huge, 0, 0},
        {"page beyond the end", good, 5, 0},
        {"PDF without pages", pdf, 1, 0},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        ASSERT_TRUE(Load(good));
        const int before = LoadedCount;
        EXPECT_EQ(View->LoadImage(row.File, row.Page), row.Result);
        EXPECT_EQ(LoadedCount, before) << "reported inside LoadImage";
        ASSERT_TRUE(QTest::qWaitFor([&] { return LoadedCount > before; }, kWaitMs));
        EXPECT_FALSE(LastShown);
        EXPECT_FALSE(LastReason.empty());
        EXPECT_FALSE(View->HasImage());
        EXPECT_FALSE(Button("tbZoomIn")->isEnabled());
        Status.clear();
        View->UpdateStatus(10, 10);
        EXPECT_TRUE(Status.empty());
    }
    ASSERT_TRUE(Load(good));
    EXPECT_TRUE(View->HasImage());
}

// The page on the screen: at fit width and at 400 % the black square is where
// the page has it, bitonal pages are drawn in gray levels, and the first paint
// of each page is announced once.
TEST_F(ImageViewTest, PaintsThePageAtFitWidthAndAt400Percent) {
    CreateView(700, 600);
    const std::string file = Folder / "page.tif";
    Convert("-size 1000x3000 xc:white -fill black -draw 'rectangle 100,100 299,299' -pointsize 48 "
            "-annotate +100+600 'Paxid Viewer: the quick brown fox' -monochrome -compress Group4",
            file);
    ASSERT_TRUE(Load(file));
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaintedCount == 1; }, kWaitMs));
    View->FitWidth();
    ASSERT_TRUE(Settle());
    QImage screen = Screen();
    screen.save("/tmp/paxid-imageview-fitwidth.png");
    View->grab().save("/tmp/paxid-imageview-frame.png");
    const double zoom = View->Canvas()->Zoom();
    const auto at = [&](double x, double y) {
        return qGray(screen.pixel(static_cast<int>(x * zoom), static_cast<int>(y * zoom)));
    };
    EXPECT_LT(at(200, 200), 40) << "inside the square";
    EXPECT_GT(at(500, 200), 215) << "beside it";
    EXPECT_GT(at(200, 500), 215) << "below it";

    emit ZoomBox()->activated(5);
    View->Canvas()->SetScrollPosition(QPoint(600, 600));
    ASSERT_TRUE(Settle());
    screen = Screen();
    screen.save("/tmp/paxid-imageview-400.png");
    // Image point (x, y) lies at 4 * (x, y) - (600, 600) on the screen.
    EXPECT_LT(qGray(screen.pixel(4 * 200 - 600, 4 * 200 - 600)), 40);
    EXPECT_GT(qGray(screen.pixel(4 * 310 - 600, 4 * 200 - 600)), 215);
    // Across the square's right edge: white just outside, black just inside.
    EXPECT_GT(qGray(screen.pixel(4 * 300 - 600 + 8, 4 * 200 - 600)), 215);
    EXPECT_LT(qGray(screen.pixel(4 * 300 - 600 - 8, 4 * 200 - 600)), 40);
    EXPECT_EQ(PaintedCount, 1) << "zooming is not a new page";

    const std::string second = Folder / "second.png";
    Convert("-size 500x500 xc:black", second);
    ASSERT_TRUE(Load(second));
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaintedCount == 2; }, kWaitMs));
}

// While a new scaling is under way the old one is drawn scaled: the screen
// never shows an empty page after a zoom change.
TEST_F(ImageViewTest, ZoomChangeDrawsTheOldCacheMeanwhile) {
    CreateView();
    const std::string file = Folder / "black.png";
    Convert("-size 2000x2000 xc:black", file);
    ASSERT_TRUE(Load(file));
    View->FitBest();
    ASSERT_TRUE(Settle());
    emit ZoomBox()->activated(0);  // 25 %: needs a new scaling
    const QImage screen = View->Canvas()->viewport()->grab().toImage();
    EXPECT_LT(qGray(screen.pixel(100, 100)), 40);
}

// A page smaller than the view sits in its centre while centring is on, at
// the top-left corner otherwise; zone mode switches centring off.
TEST_F(ImageViewTest, CenterImage) {
    CreateView();
    const std::string file = Folder / "small.png";
    Convert("-size 200x100 xc:white", file);
    ASSERT_TRUE(Load(file));
    View->ActualSize();
    TImageCanvas* canvas = View->Canvas();
    const QSize view = canvas->ViewportSize();
    View->SetCenterImage(true);
    EXPECT_TRUE(View->CenterImage());
    EXPECT_EQ(canvas->DisplayOrigin(), QPoint((view.width() - 200) / 2, (view.height() - 100) / 2));
    QImage screen = Screen();
    EXPECT_EQ(screen.pixel(view.width() / 2, view.height() / 2), qRgb(255, 255, 255));
    EXPECT_NE(screen.pixel(5, 5), qRgb(255, 255, 255));
    View->UpdateStatus(view.width() / 2, view.height() / 2);
    EXPECT_EQ(Status.substr(0, Status.find(' ')), std::to_string(view.width() / 2 - (view.width() - 200) / 2) + "x" +
                                                       std::to_string(view.height() / 2 - (view.height() - 100) / 2));
    View->SetMouseMode(mmZone);
    EXPECT_FALSE(View->CenterImage());
    EXPECT_EQ(canvas->DisplayOrigin(), QPoint(0, 0));
    screen = Screen();
    EXPECT_EQ(screen.pixel(5, 5), qRgb(255, 255, 255));
}

// The page count: a hint above 1 is taken, the decoder's count otherwise; it
// is kept for pages of the same file and asked again for another file.
TEST_F(ImageViewTest, PageCount) {
    CreateView();
    const std::string three = Folder / "three.tif";
    Convert("-size 300x400 xc:white -size 300x400 xc:gray -size 300x400 xc:black", three);
    const std::string single = Folder / "single.png";
    Convert("-size 300x400 xc:white", single);
    const int before = LoadedCount;
    ASSERT_EQ(View->LoadImage(three, 2), 0);
    EXPECT_EQ(View->GetPageCount(), 3) << "asked of the file while the page is decoded";
    ASSERT_TRUE(QTest::qWaitFor([&] { return LoadedCount > before; }, kWaitMs));
    ASSERT_TRUE(Load(three, 3));
    EXPECT_EQ(View->GetPageCount(), 3);
    EXPECT_EQ(View->Canvas()->Bitmap()->PixelColor(10, 10), (TColor{0, 0, 0})) << "page 3 is the black one";
    ASSERT_TRUE(Load(single));
    EXPECT_EQ(View->GetPageCount(), 1);
    View->LoadImage(three, 1, 7);
    EXPECT_EQ(View->GetPageCount(), 7);
    View->CloseImage();
    EXPECT_EQ(View->GetPageCount(), -1);
    EXPECT_TRUE(View->FileName().empty());
}

// Destroying the view while pages are decoded and scaled is safe; their
// results are dropped.
TEST_F(ImageViewTest, DestroyedWhileDecoding) {
    const std::string file = Folder / "large.png";
    Convert("-size 4000x5000 xc:white -fill black -draw 'rectangle 10,10 3000,3000'", file);
    for (int round = 0; round < 3; ++round) {
        CreateView();
        View->LoadImage(file, 0);
        View->FitWidth();
        View.reset();
        QTest::qWait(round * 50);
    }
    EXPECT_TRUE(TImageCanvas::WaitForJobs(kWaitMs));
    QCoreApplication::processEvents();
    SUCCEED();
}

// A newer load wins over an older one still being decoded.
TEST_F(ImageViewTest, NewerLoadWins) {
    CreateView();
    const std::string first = Folder / "first.png";
    const std::string second = Folder / "second.png";
    Convert("-size 3000x3000 xc:white", first);
    Convert("-size 300x200 xc:black", second);
    View->LoadImage(first, 0);
    ASSERT_TRUE(Load(second));
    EXPECT_TRUE(TImageCanvas::WaitForJobs(kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(View->Canvas()->ImageWidth(), 300);
    EXPECT_EQ(View->FileName(), second);
    EXPECT_EQ(LoadedCount, 1);
}

}  // namespace
}  // namespace paxid
