// The image view's mouse tools, editing, saving back, zones, OCR and
// magnifiers, on pages made by ImageMagick and checked with libtiff's tools.
#include "document/pAnnotations.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "ImageViewHarness.h"
#include "views/pBitmapImage.h"
#include "views/pImageCanvas.h"
#include "views/pImageEdit.h"
#include "views/pImageView.h"
#include "views/pImageViewZoom.h"

#include <QApplication>
#include <QPointer>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

namespace paxid {
namespace {

using test::ReadFile;
using test::RunCapturingOutput;
using test::RunCommand;
using test::Convert;
using test::kWaitMs;
using test::TScratchFolder;

// The compressed bytes of every page of a TIFF as libtiff's tiffinfo dumps
// them (raw strips), by directory.
std::map<int, std::string> RawStrips(const std::string& path) {
    // tiffinfo's -d dumps each strip's data and -r keeps it compressed, so equal text means equal
    // stored bytes. Standard error is dropped, so an unreadable file or a missing tool gives an
    // empty map rather than noise in the parse.
    const auto run = RunCapturingOutput("tiffinfo -d -r '" + path + "' 2>/dev/null");
    std::map<int, std::string> pages;
    std::istringstream lines(run.Out);
    std::string line;
    // Starts at -1 so that data lines seen before the first directory header fail the directory >=
    // 0 test and are dropped.
    int directory = -1;
    bool inStrip = false;
    while (std::getline(lines, line)) {
        // rfind with position 0 is a starts-with test: it only looks for the prefix at the very
        // start of the line.
        if (line.rfind("=== TIFF directory ", 0) == 0) {
            // The prefix "=== TIFF directory " is 19 characters; stoi reads the digits after it
            // and stops at the first non-digit, so "=== TIFF directory 2 ===" gives 2.
            directory = std::stoi(line.substr(19));
            inStrip = false;
        } else if (line.rfind("Strip ", 0) == 0) {
            // A "Strip ..." heading opens a block of dump lines; the header line itself is not
            // stored.
            inStrip = true;
        } else if (line.empty()) {
            // A blank line ends the strip block, so lines after it are not counted as strip data
            // until the next "Strip " heading.
            inStrip = false;
        } else if (inStrip && directory >= 0) {
            // Keys are tiffinfo's zero-based directory numbers. Every line keeps its "\n", so
            // strips that break differently across lines still compare as different strings.
            pages[directory] += line + "\n";
        }
    }
    // Holds one entry per directory that had strip lines; a page with no dumped data has no key at
    // all.
    return pages;
}

// Size and depth are compared first, so a 1-bit and an 8-bit page with the same look count as
// different. The pixels are then compared through their QImage conversions.
bool SameBitmap(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel()) {
        return false;
    }
    return BitmapToImage(a) == BitmapToImage(b);
}

// Records what the view reports through its callbacks: command texts, confirm questions and error
// messages, each in arrival order. ConfirmAnswer is the reply to every confirm question.
class ImageEditTest : public test::TImageViewHarness {
public:
    // Mouse events go to the canvas's viewport widget, because that is the widget the view's mouse
    // tools handle.
    QWidget* Viewport() const { return View->Canvas()->viewport(); }
    // The viewport position of an image point.
    QPoint At(double x, double y) const { return View->Canvas()->ImageToViewport(QPointF(x, y)).toPoint(); }
    // The middle move makes the gesture a real drag with motion between press and release; for
    // example (10,10) to (50,50) passes through (30,30) first.
    void Drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(Viewport(), button, Qt::NoModifier, from);
        QTest::mouseMove(Viewport(), (from + to) / 2);
        QTest::mouseMove(Viewport(), to);
        QTest::mouseRelease(Viewport(), button, Qt::NoModifier, to);
    }
    // Turns GetSelectionRect's four out-parameters into a QRect. When all four come back as zero
    // the result is QRect(0,0,0,0), which compares equal to QRect(), so the cases below can expect
    // QRect() for "no selection".
    QRect Selection() const {
        int left = 0, top = 0, width = 0, height = 0;
        View->GetSelectionRect(left, top, width, height);
        return {left, top, width, height};
    }
    // Returns a copy, or an empty bitmap when no page is loaded, so assertions never go through a
    // null pointer.
    TBitmap Page() const { return View->Bitmap() != nullptr ? *View->Bitmap() : TBitmap(); }

    // 800 x 600 white, a black square at (100,100)-(199,199), 1 bit.
    std::string MakeBitonalPage(const std::string& name = "page.tif") {
        // Folder is the fixture's scratch folder, so every page made here is removed after the
        // test.
        const std::string path = Folder / name;
        // Besides the square there is a thin black bar at x 600 to 610. -monochrome with Group4
        // compression makes the page a 1-bit group 4 TIFF, which the rotation and save-back tests
        // rely on.
        Convert("-size 800x600 xc:white -fill black -draw 'rectangle 100,100 199,199' -draw 'rectangle 600,20 610,500' "
                "-monochrome -compress Group4",
                path);
        return path;
    }

    // The text of every FOnUICommand call; tests search it for names such as
    // "cbImageViewRotateCW".
    std::vector<std::string> Commands;
    std::vector<std::string> Questions;
    std::vector<std::string> Errors;
    // Read each time OnConfirm fires, so a test can change the answer between two calls.
    bool ConfirmAnswer = true;

protected:
    // The lambdas capture this, so they are only valid while the fixture lives. The integer passed
    // to FOnUICommand is ignored.
    void Wire(TImageView& view) override {
        view.FOnUICommand = [this](int, const std::string& text) { Commands.push_back(text); };
        view.OnConfirm = [this](const std::string& text) {
            // The question is stored before the answer is returned, so a refused question is still
            // counted.
            Questions.push_back(text);
            return ConfirmAnswer;
        };
        view.OnError = [this](const std::string& text) { Errors.push_back(text); };
    }
};

// ---- mouse modes --------------------------------------------------------------------------

// A rubber band gives the selection in image pixels whatever the zoom; the
// status text shows it while dragging and after.
TEST_F(ImageEditTest, SelectionInImagePixelsAtSeveralZooms) {
    CreateView();
    ASSERT_TRUE(Load(MakeBitonalPage()));
    View->SetMouseMode(mmSelect);
    // At maps image points through the current zoom, so the pointer positions change with each
    // zoom while the expected image rectangle stays the same.
    for (const double zoom : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        View->Canvas()->SetZoom(zoom);
        // The scroll position is reset so that image points 40..140 lie inside the viewport at
        // every zoom, including 2.0.
        View->Canvas()->SetScrollPosition(QPoint(0, 0));
        const QPoint from = At(40, 30);
        const QPoint to = At(140, 130);
        // One move with the button still down, so the status text can be checked in the middle of
        // the drag, before the release.
        QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(Viewport(), to);
        // S is the start point, D the point under the pointer and WH their difference: 140 - 40
        // and 130 - 30 give 100x100.
        EXPECT_NE(Status.find("(S: 40x30 D: 140x130 WH: 100x100)"), std::string::npos) << Status;
        QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, to);
        // The end point is exclusive: a drag from 40 to 140 gives a width of 100.
        EXPECT_EQ(Selection(), QRect(40, 30, 100, 100));
        EXPECT_TRUE(View->findChild<QToolButton*>("tbZoomSel")->isEnabled());
        // Zooming and scrolling keep the selection in image pixels.
        View->ZoomStep(50);
        View->ScrollDown();
        EXPECT_EQ(Selection(), QRect(40, 30, 100, 100));
    }
    // At least one region-change command was reported somewhere in the loop.
    EXPECT_NE(std::find(Commands.begin(), Commands.end(), "cbImageViewRgnChg"), Commands.end());
}

// Selections are clipped to the page; a click is no selection; hand mode
// drops the selection.
TEST_F(ImageEditTest, SelectionEdgeCases) {
    CreateView(400, 300);
    ASSERT_TRUE(Load(MakeBitonalPage()));
    // At 0.25 the 800 x 600 page takes 200 x 150 screen pixels, so drags can end outside the page
    // but still inside the 400 x 300 view.
    View->Canvas()->SetZoom(0.25);  // the page (200 x 150) leaves grey room right and below
    View->SetMouseMode(mmSelect);
    struct TCase {
        const char* Name;
        QPointF From;
        QPointF To;
        QRect Expected;
    };
    // Beyond the edges: from 700,500 toward 1200,900 is clipped to the 800 x 600 page, giving 100
    // x 100. One row: equal y values mean zero height, so nothing is selected.
    const TCase cases[] = {
        {"inside", {100, 100}, {300, 200}, QRect(100, 100, 200, 100)},
        {"dragged up and left", {300, 200}, {100, 100}, QRect(100, 100, 200, 100)},
        {"beyond the right and bottom edges", {700, 500}, {1200, 900}, QRect(700, 500, 100, 100)},
        {"a click", {300, 300}, {300, 300}, QRect()},
        {"only one row", {100, 100}, {500, 100}, QRect()},
    };
    // The cases run on the same view one after another; each drag replaces the previous selection.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Drag(At(c.From.x(), c.From.y()), At(c.To.x(), c.To.y()));
        EXPECT_EQ(Selection(), c.Expected);
        EXPECT_EQ(View->HasSelection(), !c.Expected.isEmpty());
    }
    // Set by hand, the rectangle is clipped the same way: -50..50 becomes 0..50 on both axes,
    // giving 50 x 50.
    View->SetSelectionRect(-50, -50, 100, 100);
    EXPECT_EQ(Selection(), QRect(0, 0, 50, 50));
    // Switching to hand mode clears the selection.
    View->SetMouseMode(mmHand);
    EXPECT_FALSE(View->HasSelection());
}

// Hand mode pans: the page follows the pointer; the cursor is the hand.
TEST_F(ImageEditTest, HandDragPans) {
    CreateView(400, 300);
    ASSERT_TRUE(Load(MakeBitonalPage()));
    // At 100 % one screen pixel is one image pixel, so the scroll change equals the pointer
    // movement.
    View->ActualSize();
    View->Canvas()->SetScrollPosition(QPoint(100, 100));
    // With no SetMouseMode call the view is in hand mode, which the open hand cursor shows.
    EXPECT_EQ(Viewport()->cursor().shape(), Qt::OpenHandCursor);
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    EXPECT_EQ(Viewport()->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(Viewport(), QPoint(215, 160));
    QTest::mouseMove(Viewport(), QPoint(230, 170));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(230, 170));
    // The pointer moved by (30, 20) in total, and the page follows it, so the scroll position goes
    // down by the same amount: (100,100) becomes (70,80).
    EXPECT_EQ(View->Canvas()->ScrollPosition(), QPoint(70, 80));
    EXPECT_EQ(Viewport()->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_FALSE(View->HasSelection());
}

// A press at the view's edge in select mode scrolls every 40 ms until the
// button comes up, and the band follows.
TEST_F(ImageEditTest, AutoScrollAtTheEdgeWhileSelecting) {
    CreateView(400, 300);
    ASSERT_TRUE(Load(MakeBitonalPage()));
    View->ActualSize();
    View->SetMouseMode(mmSelect);
    View->Canvas()->SetScrollPosition(QPoint(0, 0));
    // Two pixels above the bottom edge of the viewport: close enough to the edge to start the
    // automatic scrolling.
    const int bottom = View->Canvas()->ViewportSize().height() - 2;
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(Viewport(), QPoint(100, bottom));
    // Waits until at least 20 pixels have scrolled, which takes several timer steps; the 3000 ms
    // limit keeps a broken timer from hanging the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return View->Canvas()->ScrollPosition().y() >= 20; }, 3000));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, bottom));
    const int scrolled = View->Canvas()->ScrollPosition().y();
    // Scrolling moves in steps of 5 pixels, so any total is a multiple of 5.
    EXPECT_EQ(scrolled % 5, 0);
    // 200 ms is five 40 ms ticks; the position must not change after the button is released.
    QTest::qWait(200);
    EXPECT_EQ(View->Canvas()->ScrollPosition().y(), scrolled) << "scrolling stops with the button";
    EXPECT_EQ(Selection().top(), 50);
    // The band's lower edge follows the pointer's image position, which is the viewport y plus the
    // scroll. QRect::bottom is top + height - 1, hence the + 1.
    EXPECT_EQ(Selection().bottom() + 1, bottom + scrolled);
}

// ---- editing ------------------------------------------------------------------------------

TEST_F(ImageEditTest, RotationsAreLosslessForBitonalPages) {
    CreateView();
    ASSERT_TRUE(Load(MakeBitonalPage()));
    const TBitmap original = Page();
    // The lossless check relies on the page being 1 bit deep.
    ASSERT_EQ(original.BitsPerPixel(), 1);
    View->RotateRight();
    EXPECT_TRUE(View->IsModified());
    const TBitmap right = Page();
    ASSERT_EQ(right.Width(), 600);
    ASSERT_EQ(right.Height(), 800);
    // Clockwise: (x, y) goes to (height - 1 - y, x).
    EXPECT_EQ(right.PixelColor(600 - 1 - 150, 150).Red, 0);
    // (449,300) comes from the source point (300,150), which is right of the square and therefore
    // white.
    EXPECT_EQ(right.PixelColor(600 - 1 - 150, 300).Red, 255);
    // Three more turns make four clockwise turns in all, a full turn, which must give back the
    // original page bit for bit.
    for (int i = 0; i < 3; ++i) {
        View->RotateRight();
    }
    EXPECT_TRUE(SameBitmap(Page(), original));
    View->RotateLeft();
    View->RotateRight();
    EXPECT_TRUE(SameBitmap(Page(), original));
    View->Rotate180();
    View->Rotate180();
    EXPECT_TRUE(SameBitmap(Page(), original));
    // Each kind of rotation reported its own command.
    for (const char* command : {"cbImageViewRotateCW", "cbImageViewRotateCCW", "cbImageViewRotate180"}) {
        EXPECT_NE(std::find(Commands.begin(), Commands.end(), command), Commands.end()) << command;
    }
    // A new load forgets the changes.
    ASSERT_TRUE(Load(View->FileName()));
    EXPECT_FALSE(View->IsModified());
}

TEST_F(ImageEditTest, CopyAndCutThroughTheClipboard) {
    CreateView();
    ASSERT_TRUE(Load(MakeBitonalPage()));
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Without a selection: the whole page, and a cut changes nothing.
    clipboard->clear();
    // Without a selection a cut copies the whole page and clears nothing.
    View->CutToClipboard();
    EXPECT_EQ(clipboard->image().size(), QSize(800, 600));
    EXPECT_FALSE(View->IsModified());

    // 90..129 by 90..119 overlaps the square's top-left corner at (100,100).
    View->SetSelectionRect(90, 90, 40, 30);
    View->CopyToClipboard();
    QImage copied = clipboard->image();
    ASSERT_EQ(copied.size(), QSize(40, 30));
    EXPECT_EQ(qRed(copied.pixel(5, 5)), 255);    // (95, 95): white
    EXPECT_EQ(qRed(copied.pixel(15, 15)), 0);    // (105, 105): black
    EXPECT_FALSE(View->IsModified());

    // A cut is a copy followed by whitening the selected area.
    View->CutToClipboard();
    EXPECT_TRUE(View->IsModified());
    EXPECT_EQ(Page().PixelColor(105, 105).Red, 255) << "the cut region is white";
    // (150,150) lies outside 90..129 by 90..119.
    EXPECT_EQ(Page().PixelColor(150, 150).Red, 0) << "outside it nothing changed";
}

// Paste makes a floater at the visible part of the page; it is dragged in
// hand mode and put down by a click beside it, converted to the page's depth.
TEST_F(ImageEditTest, PasteDragAndCommitAFloater) {
    CreateView(400, 300);
    ASSERT_TRUE(Load(MakeBitonalPage()));
    View->ActualSize();
    // At 100 % and scrolled to x = 300, the visible part starts at image column 300.
    View->Canvas()->SetScrollPosition(QPoint(300, 0));
    QImage colour(20, 10, QImage::Format_RGB32);
    colour.fill(qRgb(10, 20, 200));  // dark: black on a 1-bit page
    QGuiApplication::clipboard()->setImage(colour);
    View->PasteFromClipboard();
    ASSERT_TRUE(View->FloaterVisible());
    // The floater rectangle is in viewport coordinates: (0,0) here is image column 300.
    EXPECT_EQ(View->FloaterRect(), QRect(0, 0, 20, 10)) << "the left edge of the visible part";
    // Pasting switches to hand mode so the floater can be dragged.
    EXPECT_EQ(View->MouseMode(), mmHand);
    // Dragged by 30, 40 control pixels at 100 %.
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // A press inside the floater (0..19, 0..9) shows the move cursor instead of starting a pan.
    EXPECT_EQ(Viewport()->cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseMove(Viewport(), QPoint(20, 25));
    QTest::mouseMove(Viewport(), QPoint(35, 45));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(35, 45));
    // Moved from (5,5) to (35,45): the floater shifts by (30,40).
    EXPECT_EQ(View->FloaterRect(), QRect(30, 40, 20, 10));
    // Zooming keeps it on its place of the page.
    View->Canvas()->SetZoom(2.0);
    View->Canvas()->SetZoom(1.0);
    View->Canvas()->SetScrollPosition(QPoint(300, 0));
    // After zooming to 200 % and back, with the scroll restored, the floater is at the same place
    // on the page.
    EXPECT_EQ(View->FloaterRect().topLeft(), QPoint(30, 40));
    EXPECT_FALSE(View->IsModified());
    // A click beside it puts it down.
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_FALSE(View->FloaterVisible());
    EXPECT_TRUE(View->IsModified());
    const TBitmap page = Page();
    EXPECT_EQ(page.BitsPerPixel(), 1);
    // Committed at page x 300 + 30 = 330 through 349, y 40 through 49. (340,45) is inside it and
    // is black, because the dark blue became black on the 1-bit page.
    EXPECT_EQ(page.PixelColor(330 + 10, 40 + 5).Red, 0);
    // (355,45) is right of column 349, so still white.
    EXPECT_EQ(page.PixelColor(330 + 25, 40 + 5).Red, 255);
}

TEST_F(ImageEditTest, PasteOfALargerImageAsksToEnlarge) {
    CreateView();
    ASSERT_TRUE(Load(MakeBitonalPage()));
    QImage large(1000, 700, QImage::Format_RGB32);
    large.fill(Qt::white);
    QGuiApplication::clipboard()->setImage(large);

    // On refusal nothing is pasted, but the mouse mode still changes to hand, and the page keeps
    // its 800 width.
    ConfirmAnswer = false;
    // Select mode first, so the switch to hand mode after the refusal can be seen.
    View->SetMouseMode(mmSelect);
    View->PasteFromClipboard();
    ASSERT_EQ(Questions.size(), 1U);
    EXPECT_EQ(Questions[0],
              "The image in the clipboard is larger than the image.\r\nWould you like the image enlarged?");
    EXPECT_FALSE(View->FloaterVisible());
    EXPECT_EQ(View->MouseMode(), mmHand);
    EXPECT_EQ(Page().Width(), 800);

    ConfirmAnswer = true;
    View->PasteFromClipboard();
    // Accepting grows the page to the clipboard image's size.
    EXPECT_EQ(Page().Width(), 1000);
    EXPECT_EQ(Page().Height(), 700);
    EXPECT_EQ(Page().PixelColor(150, 150).Red, 0) << "the old page at the top left";
    EXPECT_EQ(Page().PixelColor(900, 650).Red, 255) << "white elsewhere";
    EXPECT_TRUE(View->FloaterVisible());
}

TEST_F(ImageEditTest, CropToTheSelection) {
    CreateView();
    ASSERT_TRUE(Load(MakeBitonalPage()));
    // With no selection the crop does nothing.
    View->CropToSelection();
    EXPECT_FALSE(View->IsModified()) << "no selection, no crop";
    View->SetSelectionRect(50, 60, 200, 100);
    View->CropToSelection();
    EXPECT_TRUE(View->IsModified());
    EXPECT_EQ(Page().Width(), 200);
    EXPECT_EQ(Page().Height(), 100);
    // The crop starts at (50,60), so point (60,50) of the crop is page point (110,110), which is
    // inside the square.
    EXPECT_EQ(Page().PixelColor(60, 50).Red, 0);  // (110, 110) of the page
    // The selection is cleared after a crop.
    EXPECT_FALSE(View->HasSelection());
    // Undo by reloading: the file was never touched.
    ASSERT_TRUE(Load(View->FileName()));
    EXPECT_EQ(Page().Width(), 800);
}

// Every editing and zone operation does nothing without a page.
TEST_F(ImageEditTest, HandlersWithoutAPageDoNothing) {
    CreateView();
    // The clipboard holds an image, so a paste would have something to insert if a page were
    // loaded.
    QGuiApplication::clipboard()->setImage(QImage(10, 10, QImage::Format_RGB32));
    // Each handler runs in turn, and after each one the view must still show no page, no changes,
    // no floater, no OCR run, no magnifier and no annotations. A failed SaveChanges returns 1 and
    // a failed ZoneCreate returns a 0 handle.
    const std::vector<std::pair<const char*, std::function<void()>>> handlers{
        {"RotateLeft", [&] { View->RotateLeft(); }},
        {"RotateRight", [&] { View->RotateRight(); }},
        {"Rotate180", [&] { View->Rotate180(); }},
        {"CopyToClipboard", [&] { View->CopyToClipboard(); }},
        {"CutToClipboard", [&] { View->CutToClipboard(); }},
        {"PasteFromClipboard", [&] { View->PasteFromClipboard(); }},
        {"CommitPaste", [&] { View->CommitPaste(); }},
        {"CropToSelection", [&] { View->CropToSelection(); }},
        {"SaveChanges", [&] { EXPECT_EQ(View->SaveChanges(Folder / "x.tif", 1), 1); }},
        {"ZoneCreate", [&] { EXPECT_EQ(View->ZoneCreate(1, 1, 20, 20, 0), 0); }},
        {"ZoneCount", [&] { EXPECT_EQ(View->ZoneCount(), 0); }},
        {"ZoneOCR", [&] { EXPECT_EQ(View->ZoneOCR(0), ""); }},
        {"OCR", [&] { EXPECT_EQ(View->OCR(0, 0, 10, 10, true), ""); }},
        {"ZonesCreateOCRSegAll", [&] { View->ZonesCreateOCRSegAll(0); }},
        {"OCRToClipboard", [&] { View->OCRToClipboard(); }},
        {"OpenMagnifier", [&] { View->OpenMagnifier(); }},
        {"mouse", [&] { Drag(QPoint(10, 10), QPoint(50, 50)); }},
    };
    // Runs the handlers in list order against the same view; each result is checked before the
    // next handler runs.
    for (const auto& [name, handler] : handlers) {
        SCOPED_TRACE(name);
        handler();
        EXPECT_FALSE(View->HasImage());
        EXPECT_FALSE(View->IsModified());
        EXPECT_FALSE(View->FloaterVisible());
        EXPECT_FALSE(View->OCRRunning());
        EXPECT_EQ(View->MagnifierCount(), 0);
        EXPECT_EQ(View->Annotations().Objects().size(), 0U);
    }
}

// ---- saving back --------------------------------------------------------------------------

// Page 2 of a three-page group 4 TIFF is replaced; pages 1 and 3 keep their
// compressed bytes; the file keeps its permissions.
TEST_F(ImageEditTest, SaveBackIntoAThreePageTiff) {
    CreateView();
    const std::string file = Folder / "three.tif";
    // The \( \) groups make three 300 x 200 pages with different shapes; the options after the
    // groups apply to all three pages.
    Convert("-size 300x200 xc:white -fill black -draw 'rectangle 10,10 50,50' "
            "\\( -size 300x200 xc:white -fill black -draw 'rectangle 100,20 150,90' \\) "
            "\\( -size 300x200 xc:white -fill black -draw 'circle 150,100 150,150' \\) -monochrome -compress Group4",
            file);
    // An unusual mode, so the test can tell whether the file's permissions were kept.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const auto before = RawStrips(file);
    ASSERT_EQ(before.size(), 3U);
    // Page 2 is the file's second directory, which has key 1 in RawStrips.
    ASSERT_TRUE(Load(file, 2));
    View->RotateRight();
    // 0 from SaveChanges means success, and a successful save clears the modified flag.
    ASSERT_EQ(View->SaveChanges(file, 2), 0);
    EXPECT_FALSE(View->IsModified());
    const auto after = RawStrips(file);
    ASSERT_EQ(after.size(), 3U);
    EXPECT_EQ(after.at(0), before.at(0));
    EXPECT_EQ(after.at(2), before.at(2));
    // Only the rotated page's compressed bytes may change.
    EXPECT_NE(after.at(1), before.at(1));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640U);
    TImageFileInfo info;
    ASSERT_EQ(FileInfo(file, 2, info), kImagingSuccess);
    // 300 x 200 rotated a quarter turn gives 200 wide and 300 high.
    EXPECT_EQ(info.Width, 200);
    EXPECT_EQ(info.Height, 300);
    EXPECT_EQ(info.Format, kFormatTiffG4);
    // The rotated page reads back as it was shown.
    const TBitmap shown = Page();
    ASSERT_TRUE(Load(file, 2));
    EXPECT_TRUE(SameBitmap(Page(), shown));
    // tiffinfo exits with 0 only if the whole rewritten file can still be parsed.
    EXPECT_EQ(RunCommand("tiffinfo '" + file + "' >/dev/null 2>&1"), 0);
}

// Single-page files are written whole through a temporary file and a rename
// in their own format; a failure leaves the file as it was.
TEST_F(ImageEditTest, SaveBackSinglePageFormats) {
    CreateView();
    struct TCase {
        const char* Name;
        const char* Arguments;
        int Format;
    };
    const TCase cases[] = {
        {"page.png", "-size 120x80 xc:white -fill red -draw 'rectangle 5,5 30,30'", kFormatPng},
        {"page.jpg", "-size 120x80 xc:white -fill red -draw 'rectangle 5,5 30,30'", kFormatJpeg},
        {"page.bmp", "-size 120x80 xc:white -fill red -draw 'rectangle 5,5 30,30' -type truecolor", kFormatBmp},
        {"g4.tif", "-size 120x80 xc:white -fill black -draw 'rectangle 5,5 30,30' -monochrome -compress Group4",
         kFormatTiffG4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = Folder / c.Name;
        Convert(c.Arguments, file);
        // A distinct mode, so the test can see whether the rewrite through a temporary file kept
        // the permissions.
        ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
        ASSERT_TRUE(Load(file));
        // A quarter turn makes 120 x 80 into 80 x 120, which the checks below expect.
        View->RotateLeft();
        ASSERT_EQ(View->SaveChanges(file, 0), 0);
        TImageFileInfo info;
        ASSERT_EQ(FileInfo(file, 0, info), kImagingSuccess);
        EXPECT_EQ(info.Format, c.Format);
        EXPECT_EQ(info.Width, 80);
        EXPECT_EQ(info.Height, 120);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0604U);
        // grep -q exits with 1 when nothing matches, which means no entry named with XXXXXX is
        // left in the folder.
        EXPECT_EQ(RunCommand("ls '" + std::string(Folder / "") + "' | grep -q XXXXXX"), 1) << "no temporary left";
        // Folder / "" gives the folder path with a trailing slash. No leftover may start with the
        // saved file's name followed by a dot, such as "page.png.".
        for (const auto& entry : std::filesystem::directory_iterator(std::string(Folder / ""))) {
            EXPECT_EQ(entry.path().filename().string().find(std::string(c.Name) + "."), std::string::npos)
                << entry.path();
        }
    }
    // A file that cannot be written stays as it was and the reason is given.
    const std::string locked = Folder / "page.png";
    ASSERT_TRUE(Load(locked));
    const std::string bytes = ReadFile(locked);
    View->Rotate180();
    // The file is made read-only so the save fails.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    if (::access(locked.c_str(), W_OK) != 0) {  // root writes anyway
        std::string reason;
        // The reason string is an optional out-parameter, and 1 means failure.
        EXPECT_EQ(View->SaveChanges(locked, 0, &reason), 1);
        EXPECT_FALSE(reason.empty());
        EXPECT_TRUE(View->IsModified());
        // A failed save leaves the modified flag set and the file's bytes as they were.
        EXPECT_EQ(ReadFile(locked), bytes);
    }
    // A file that has gone is not made anew.
    const std::string gone = Folder / "g4.tif";
    ASSERT_TRUE(Load(gone));
    View->Rotate180();
    // The file is removed after loading; saving must then fail, report one error through OnError,
    // and not create the file again.
    std::remove(gone.c_str());
    EXPECT_EQ(View->SaveChanges(gone, 0), 1);
    EXPECT_EQ(Errors.size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(View->IsModified());
}

// A colour page for a black-and-white format is written only after asking.
TEST_F(ImageEditTest, SavingColourIntoABitonalFormatAsksFirst) {
    CreateView();
    const std::string file = MakeBitonalPage();
    ASSERT_TRUE(Load(file));
    QImage colour(20, 20, QImage::Format_RGB32);
    colour.fill(qRgb(200, 0, 0));
    // Enlarging is what makes a colour page out of a bitonal one here: paste
    // keeps the page's depth, so the page is swapped directly.
    TBitmap page = Page();
    // The view's bitmap is replaced directly by the converted colour image.
    ASSERT_TRUE(View->Canvas()->ReplaceBitmap(ImageToBitmap(colour)));
    // Marks the view modified, as an edit would.
    View->SetModified(true);
    const std::string bytes = ReadFile(file);
    ConfirmAnswer = false;
    // After a refusal SaveChanges returns 1 and leaves the file's bytes unchanged.
    EXPECT_EQ(View->SaveChanges(file, 0), 1);
    EXPECT_EQ(Questions.size(), 1U);
    EXPECT_EQ(ReadFile(file), bytes);
    ConfirmAnswer = true;
    EXPECT_EQ(View->SaveChanges(file, 0), 0);
    TImageFileInfo info;
    ASSERT_EQ(FileInfo(file, 0, info), kImagingSuccess);
    // After the question is accepted, the colour page is written in the file's own group 4 format.
    EXPECT_EQ(info.Format, kFormatTiffG4);
    EXPECT_EQ(info.Width, 20);
}

// A page saved under a new name: bitonal as group 4 whatever the name,
// colour as JPEG-in-TIFF under a TIFF name and JPEG otherwise.
TEST_F(ImageEditTest, SavePageAsWritesTheEditedPage) {
    CreateView();
    const std::string colour = Folder / "colour.png";
    Convert("-size 120x80 xc:white -fill red -draw 'rectangle 5,5 30,30'", colour);
    struct TCase {
        std::string Source;
        const char* Target;
        int Format;
    };
    // A bitonal page goes to group 4 even under a .jpg name. The .TIFF case shows the extension
    // check ignores case.
    const TCase cases[] = {
        {MakeBitonalPage(), "bw.jpg", kFormatTiffG4},
        {colour, "colour.tif", kFormatTiffJpeg},
        {colour, "colour.TIFF", kFormatTiffJpeg},
        {colour, "colour.jpg", kFormatJpeg},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        // Every case loads its page again, so the rotations do not add up across cases.
        ASSERT_TRUE(Load(c.Source));
        View->RotateRight();
        const std::string target = Folder / c.Target;
        ASSERT_EQ(View->SavePageAs(target), 0);
        TImageFileInfo info;
        ASSERT_EQ(FileInfo(target, 0, info), kImagingSuccess);
        EXPECT_EQ(info.Format, c.Format);
        // The saved width matches the rotated page, not the file on disk.
        EXPECT_EQ(info.Width, View->Bitmap()->Width());
        EXPECT_TRUE(View->IsModified()) << "the shown file still differs";
    }
    std::string reason;
    // A folder that does not exist makes the save fail, and the reason is filled in.
    EXPECT_EQ(View->SavePageAs(Folder / "no/such/folder/x.tif", &reason), 1);
    EXPECT_FALSE(reason.empty());
}

// ---- zones and OCR ------------------------------------------------------------------------

TEST_F(ImageEditTest, ZonesDrawnWithTheMouseAndByHandle) {
    CreateView();
    ASSERT_TRUE(Load(MakeBitonalPage()));
    // Arguments are left, top, right and bottom in image pixels; a non-zero handle means a zone
    // was made.
    const std::intptr_t handle = View->ZoneCreate(10, 20, 110, 220, 0);
    ASSERT_NE(handle, 0);
    int left = 0, top = 0, right = 0, bottom = 0;
    View->ZoneRect(0, left, top, right, bottom);
    EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({10, 20, 110, 220}));
    // An index with no zone gives all zeros.
    View->ZoneRect(5, left, top, right, bottom);
    EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({0, 0, 0, 0}));
    // left equals right: no width, so no zone and a 0 handle.
    EXPECT_EQ(View->ZoneCreate(30, 30, 30, 90, 0), 0) << "no area, no zone";

    View->SetMouseMode(mmZone);
    EXPECT_FALSE(View->CenterImage());
    // At 0.5 the drag goes through the zoom, so the stored zone must come back in image pixels.
    View->Canvas()->SetZoom(0.5);
    View->Canvas()->SetScrollPosition(QPoint(0, 0));
    Drag(At(300, 200), At(500, 260));
    EXPECT_EQ(View->ZoneCount(), 2);
    View->ZoneRect(1, left, top, right, bottom);
    // Unlike a selection, a zone is stored as its two corners, 300,200 and 500,260, not as a width
    // and height.
    EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({300, 200, 500, 260}));
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, At(700, 550));
    EXPECT_EQ(View->ZoneCount(), 2) << "a click draws no zone";
    // A zone is moved by dragging it.
    Drag(At(400, 230), At(420, 250));
    View->ZoneRect(1, left, top, right, bottom);
    EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({320, 220, 520, 280}));
    // Its bottom-right corner resizes it.
    Drag(At(520, 280), At(560, 300));
    View->ZoneRect(1, left, top, right, bottom);
    EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({320, 220, 560, 300}));
    EXPECT_EQ(View->ZoneCount(), 2);
    EXPECT_NE(std::find(Commands.begin(), Commands.end(), "cbImageViewZoneSelect"), Commands.end());

    // Painted translucent light yellow with a red border.
    const QImage screen = Viewport()->grab().toImage();
    // (60,150) lies inside zone 0 (10..110 by 20..220). Light yellow over the white page keeps red
    // and green high and blue lower.
    const QColor inside = screen.pixelColor(At(60, 150));
    EXPECT_GT(inside.red(), 200);
    EXPECT_GT(inside.green(), 200);
    EXPECT_LT(inside.blue(), 200);
    // x = 10 is the left edge of zone 0, where the border is drawn in solid red.
    EXPECT_EQ(screen.pixelColor(At(10, 100)), QColor(255, 0, 0));

    View->ZoneDestroy(handle);
    EXPECT_EQ(View->ZoneCount(), 1);
    // Removing all zones also sets the mouse mode back to select.
    View->DeleteAllZones();
    EXPECT_EQ(View->ZoneCount(), 0);
    EXPECT_EQ(View->MouseMode(), mmSelect);
    EXPECT_NE(std::find(Commands.begin(), Commands.end(), "cbImageViewZoneDestroyAll"), Commands.end());
    // Loading a page drops the zones.
    View->ZoneCreate(1, 1, 50, 50, 0);
    ASSERT_TRUE(Load(View->FileName()));
    EXPECT_EQ(View->ZoneCount(), 0);
}

TEST_F(ImageEditTest, ZonesButtonsFollowTheSetting) {
    // Written before CreateView, so the new view sees the setting when it is built.
    Store->WriteString("Settings", "ZonesEnabled", "True");
    CreateView();
    ASSERT_TRUE(Load(MakeBitonalPage()));
    EXPECT_TRUE(View->findChild<QToolButton*>("tbZones")->isEnabled());
    EXPECT_TRUE(View->findChild<QToolButton*>("tbOCR")->isEnabled());
    View->findChild<QToolButton*>("tbZones")->click();
    EXPECT_EQ(View->MouseMode(), mmZone);
}

// "OCR to clipboard" runs off the GUI thread: the window keeps answering, the
// text of each zone lands on the clipboard.
TEST_F(ImageEditTest, OcrOfAZoneToTheClipboard) {
    CreateView();
    const std::string file = Folder / "text.png";
    // Two lines of text; the zone made below (y 60..150) covers only the first line, around its
    // baseline at 120.
    Convert("-size 1200x400 xc:white -font DejaVu-Sans -pointsize 48 -fill black -annotate +50+120 'HELLO WORLD' "
            "-annotate +50+300 'SECOND LINE'",
            file);
    ASSERT_TRUE(Load(file));
    View->ZoneCreate(30, 60, 700, 150, 0);
    // ZoneOCR returns its text directly, before the background run is tried.
    EXPECT_NE(View->ZoneOCR(0).find("HELLO"), std::string::npos);
    QGuiApplication::clipboard()->clear();
    View->OCRToClipboard();
    // The call returns while the run is still going.
    EXPECT_TRUE(View->OCRRunning());
    int ticks = 0;
    QTimer ticker;
    // The timer ticks every 10 ms; any ticks seen during the wait show the event loop kept running
    // while the OCR worked.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !View->OCRRunning(); }, kWaitMs));
    EXPECT_GT(ticks, 0) << "the event loop ran meanwhile";
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    // Each zone's text starts with a header that gives the zone's one-based number and its two
    // corners, ending in CR LF.
    EXPECT_EQ(text.rfind("Zone 1: 30x60 700x150\r\n", 0), 0U) << text;
    EXPECT_NE(text.find("HELLO"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECOND"), std::string::npos) << text;
    EXPECT_NE(std::find(Commands.begin(), Commands.end(), "cbImageViewOCR"), Commands.end());

    // A cancelled run leaves the clipboard alone.
    QGuiApplication::clipboard()->setText("before");
    View->OCRToClipboard();
    // Cancelling clears the running flag at once. The wait for the thread pool and the short event
    // wait let a late result arrive, which must not overwrite "before".
    View->CancelOCR();
    EXPECT_FALSE(View->OCRRunning());
    QThreadPool::globalInstance()->waitForDone(kWaitMs);
    QTest::qWait(50);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

// ---- magnifiers ---------------------------------------------------------------------------

TEST_F(ImageEditTest, MagnifiersFollowThePageAndCloseDeferred) {
    CreateView();
    const std::string file = MakeBitonalPage();
    ASSERT_TRUE(Load(file));
    // This selection becomes the first magnifier's region.
    View->SetSelectionRect(100, 100, 30, 20);
    View->OpenMagnifier();
    ASSERT_EQ(View->MagnifierCount(), 1);
    TImageViewZoom* first = View->Magnifier(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    // The magnifier opens as a 50 x 50 window that stays above other windows.
    EXPECT_EQ(first->size(), QSize(50, 50));
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(first->Region(), QRect(100, 100, 30, 20));
    EXPECT_TRUE(first->windowTitle().startsWith("Zoom ")) << first->windowTitle().toStdString();
    EXPECT_TRUE(first->windowTitle().endsWith("% "));

    // Keypad +: the area moves 10 pixels in at the top left and 20 at the bottom right.
    View->SetSelectionRect(100, 100, 200, 150);
    View->OpenMagnifier();
    TImageViewZoom* second = View->Magnifier(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    const QRectF area = second->ShownArea();
    // One keypad + narrows the shown area: left moves in by 10 and right moves in by 20.
    QTest::keyClick(second, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(second->ShownArea().left(), area.left() + 10);
    EXPECT_DOUBLE_EQ(second->ShownArea().right(), area.right() - 20);
    QTest::keyClick(second, Qt::Key_Minus, Qt::KeypadModifier);
    // Two keypad - presses after one + widen the area past the selection.
    QTest::keyClick(second, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_LT(second->ShownArea().left(), area.left()) << "more than the selection";
    // A drag pans one image pixel per screen pixel.
    QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseMove(second, QPoint(30, 25));
    QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, QPoint(30, 25));
    // Dragging by (10,5) moves the region the opposite way: 100 - 10 = 90 and 100 - 5 = 95.
    EXPECT_EQ(second->Region().topLeft(), QPoint(90, 95));

    // The next page keeps the regions; the modified page stays modified.
    View->RotateRight();
    EXPECT_TRUE(View->IsModified());
    EXPECT_EQ(first->Region(), QRect(100, 100, 30, 20));
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(first->Region(), QRect(100, 100, 30, 20));

    // The QPointers become null once the windows are deleted, which shows when the deletion
    // happens.
    QPointer<TImageViewZoom> firstGuard(first);
    QPointer<TImageViewZoom> secondGuard(second);
    // The count drops to 0 at once, but the windows are only deleted when the event loop handles
    // their deferred deletion.
    View->CloseAllMagnifiers();
    EXPECT_EQ(View->MagnifierCount(), 0);
    EXPECT_FALSE(firstGuard.isNull()) << "deleted only after the handler returned";
    QTest::qWait(0);
    // Handles the pending deferred deletions, so both windows are gone afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstGuard.isNull());
    EXPECT_TRUE(secondGuard.isNull());
}

// The pure helpers: Qt images in and out, and a write-back that fails.
TEST(ImageEditHelpers, ImageToBitmapDepths) {
    QImage mono(16, 8, QImage::Format_Mono);
    // Index 0 is white and index 1 is black; fill(0) makes the whole image white and setPixel
    // marks (3,2) black.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    mono.setPixel(3, 2, 1);
    const TBitmap bitonal = ImageToBitmap(mono);
    EXPECT_EQ(bitonal.BitsPerPixel(), 1);
    EXPECT_EQ(bitonal.PixelColor(3, 2).Red, 0);
    EXPECT_EQ(bitonal.PixelColor(4, 2).Red, 255);

    QImage gray(4, 4, QImage::Format_Grayscale8);
    gray.fill(100);
    EXPECT_EQ(ImageToBitmap(gray).BitsPerPixel(), 8);
    EXPECT_EQ(ImageToBitmap(gray).PixelColor(1, 1).Red, 100);

    QImage alpha(4, 4, QImage::Format_ARGB32);
    alpha.fill(qRgba(0, 0, 0, 0));
    // A fully transparent ARGB image becomes a 24-bit page that is white, not black.
    const TBitmap blended = ImageToBitmap(alpha);
    EXPECT_EQ(blended.BitsPerPixel(), 24);
    EXPECT_EQ(blended.PixelColor(0, 0), (TColor{255, 255, 255})) << "transparent is white";
    EXPECT_TRUE(ImageToBitmap(QImage()).IsEmpty());
}

TEST(ImageEditHelpers, WriteBackFailureLeavesTheFile) {
    TScratchFolder folder;
    const std::string file = folder / "three.tif";
    // Three white 50 x 40 pages in one group 4 file.
    Convert("-size 50x40 xc:white xc:white xc:white -monochrome -compress Group4", file);
    const std::string bytes = ReadFile(file);
    TBitmap page = TBitmap::Create(50, 40, 1);
    // Page 7 of three, and a format that cannot be written.
    EXPECT_FALSE(WriteBackPage(file, 7, page, kFormatTiffG4, 1, 48).Ok);
    EXPECT_FALSE(WriteBackPage(file, 1, page, 9999, 1, 48).Ok);
    EXPECT_FALSE(WriteBackPage(file, 1, TBitmap(), kFormatTiffG4, 1, 48).Ok);
    // After the failed calls the file's bytes are unchanged.
    EXPECT_EQ(ReadFile(file), bytes);
    // No temporary file is left next to three.tif.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(folder / ""))) {
        EXPECT_EQ(entry.path().filename(), "three.tif");
    }
}

}  // namespace
}  // namespace paxid
