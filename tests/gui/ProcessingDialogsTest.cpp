// The dialogs of the "Image Processing" menu: their previews of the visible
// part of the page, OK and Cancel, and the custom dialog's sliders.

#include "support/BitmapDifference.h"
#include "app/pIPDialogs.h"
#include "gui/GuiTestSupport.h"
#include "views/pImageCanvas.h"
#include "views/pImageView.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFormats.h"
#include "views/pBitmapImage.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QTest>

#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace paxid {
namespace {

const std::string kConvert = "/usr/bin/convert";

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    l_int32 same = 0;
    return !a.IsEmpty() && !b.IsEmpty() && pixEqual(a.Get(), b.Get(), &same) == 0 && same == 1;
}

// A 24-bit page of 400 x 300 made by ImageMagick: black on its left half, a
// light gradient on its right half. The visible region of the tests is the
// right half, so a preview of the whole page (or the wrong part) shows black.
class ProcessingDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = Folder / "page.png";
        ASSERT_EQ(test::RunCommand(kConvert + " -size 200x300 xc:black \\( -size 200x300 gradient:white-khaki \\) "
                                              "+append -type TrueColor '" + path + "'"),
                  0);
        ASSERT_EQ(LoadPage(path, 1, Page), kImagingSuccess);
        ASSERT_EQ(Page.BitsPerPixel(), 24);
    }

    static bool WaitPreview(const TfProcessingBase& dialog, int shown = 1) {
        return QTest::qWaitFor([&] { return dialog.PreviewsShown() >= shown && !dialog.PreviewPending(); }, 60000);
    }

    // The darkest pixel of a preview, as the sum of its channels.
    static int DarkestOf(const QImage& image) {
        int darkest = 3 * 255;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb pixel = rgb.pixel(x, y);
                darkest = std::min(darkest, qRed(pixel) + qGreen(pixel) + qBlue(pixel));
            }
        }
        return darkest;
    }

    test::TScratchFolder Folder;
    TBitmap Page;
    const QRect Visible{200, 0, 200, 300};
};

// Every menu item opens its dialog; the first preview shows the visible
// right half only (no black) at the region's shape; OK applies the values of
// the controls to the whole page and marks it modified.
TEST_F(ProcessingDialogsTest, EveryItemPreviewsTheVisibleRegionAndAppliesOnOk) {
    for (const TProcessingItem& item : ProcessingItems()) {
        if (item.Operation == TProcessingOperation::Custom) {
            continue;
        }
        SCOPED_TRACE(item.Item);
        TBitmapProcessingTarget target(Page, Visible);
        TfProcessing dialog(target, item);
        dialog.show();
        ASSERT_TRUE(WaitPreview(dialog));
        const QImage preview = dialog.PreviewImage();
        ASSERT_FALSE(preview.isNull());
        EXPECT_LE(preview.width(), TfProcessingBase::kPreviewSide);
        EXPECT_LE(preview.height(), TfProcessingBase::kPreviewSide);
        const bool geometry = item.Operation == TProcessingOperation::Rotate ||
                              item.Operation == TProcessingOperation::Shear;
        if (!geometry) {
            // 200 x 300 image pixels: the region itself, not the 400 x 300 page.
            EXPECT_EQ(preview.width(), 200);
            EXPECT_EQ(preview.height(), 300);
        }
        const bool darkens = item.Operation == TProcessingOperation::Emboss ||
                             item.Operation == TProcessingOperation::Mosaic ||
                             item.Operation == TProcessingOperation::Noise ||
                             item.Operation == TProcessingOperation::Colors ||
                             item.Operation == TProcessingOperation::HistogramContrast ||
                             item.Operation == TProcessingOperation::Solarize ||
                             item.Operation == TProcessingOperation::Posterize ||
                             item.Operation == TProcessingOperation::Sharpen ||
                             item.Operation >= TProcessingOperation::Gradient;
        if (!darkens) {
            EXPECT_GT(DarkestOf(preview), 300) << "the preview shows the black half of the page";
        }
        const TProcessingRequest request = dialog.CurrentRequest();
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Applied() || !dialog.isVisible(); }, 60000));
        EXPECT_TRUE(dialog.Applied());
        EXPECT_TRUE(target.IsModified());
        TBitmap expected = Page;
        ASSERT_TRUE(ApplyProcessing(expected, request));
        EXPECT_TRUE(SamePixels(target.Page(), expected));
    }
}

TEST_F(ProcessingDialogsTest, ValuesChangeThePreviewAndCancelLeavesThePage) {
    TBitmapProcessingTarget target(Page, Visible);
    TfProcessing dialog(target, *FindProcessingItem("GetChange", 2));  // Brightness
    dialog.show();
    ASSERT_TRUE(WaitPreview(dialog));
    const int before = DarkestOf(dialog.PreviewImage());
    dialog.SetValue(0, -600);
    ASSERT_TRUE(WaitPreview(dialog, 2));
    EXPECT_EQ(dialog.PreviewRequest().Values, std::vector<int>{-600});
    EXPECT_LT(DarkestOf(dialog.PreviewImage()), before - 100);
    // Out of range values are clamped to the control's range.
    dialog.SetValue(0, 5000);
    EXPECT_EQ(dialog.Value(0), 1000);
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Applied());
    EXPECT_FALSE(target.IsModified());
    EXPECT_TRUE(SamePixels(target.Page(), Page));
}

// A slow filter on a large page: value changes return at once while the
// filter runs, older requests are dropped, and the last one is shown.
TEST_F(ProcessingDialogsTest, LastRequestWinsAndASlowFilterNeverBlocksTheDialog) {
    TBitmap large = TBitmap::Create(2400, 2400, 24);
    TBitmapProcessingTarget target(large);
    TfProcessing dialog(target, *FindProcessingItem("GetChange", 512));  // Median
    dialog.show();
    dialog.SetValue(0, 31);
    ASSERT_TRUE(dialog.PreviewPending());
    const int requests = 20;
    for (int step = 0; step < requests; ++step) {
        dialog.SetValue(0, step % 2 == 0 ? 29 : 31);
    }
    // Every change above only queued its request.
    EXPECT_EQ(dialog.PreviewsShown(), 0);
    EXPECT_TRUE(dialog.PreviewPending());
    dialog.SetValue(0, 5);
    ASSERT_TRUE(WaitPreview(dialog));
    EXPECT_EQ(dialog.PreviewRequest().Values, std::vector<int>{5});
    EXPECT_LE(dialog.PreviewsShown(), 3);
    // Cancel while the next preview still runs: nothing changes, nothing crashes.
    dialog.SetValue(0, 31);
    dialog.reject();
    EXPECT_FALSE(target.IsModified());
}

TEST_F(ProcessingDialogsTest, CancelWhileOkStillComputesKeepsThePage) {
    TBitmap large = TBitmap::Create(1200, 1200, 24);
    TBitmapProcessingTarget target(large);
    {
        TfProcessing dialog(target, *FindProcessingItem("GetChange", 512));
        dialog.show();
        dialog.SetValue(0, 31);
        dialog.accept();
        EXPECT_FALSE(dialog.OkButton()->isEnabled());
        dialog.reject();
        EXPECT_FALSE(dialog.Applied());
    }
    // The running job finishes after the dialog is gone; its result is dropped.
    QTest::qWait(50);
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(target.IsModified());
}

// A page that cannot be replaced: the reason is shown with the error text
// and the page stays as it was.
TEST_F(ProcessingDialogsTest, FailedApplyShowsTheReason) {
    class TRefusingTarget final : public TProcessingTarget {
    public:
        explicit TRefusingTarget(const TBitmap& page) : FPage(page) {}
        const TBitmap* PageBitmap() const override { return &FPage; }
        QRect VisibleImageRect() const override { return {}; }
        bool ReplacePageBitmap(TBitmap) override { return false; }
        TBitmap FPage;
    } target(Page);
    TfProcessing dialog(target, *FindProcessingItem("GetFilter", 4));  // Sobel
    QString shown;
    dialog.OnError = [&shown](const QString& text) { shown = text; };
    dialog.show();
    dialog.accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));
    EXPECT_FALSE(dialog.Applied());
    EXPECT_TRUE(shown.startsWith(kProcessingErrorText)) << shown.toStdString();
    EXPECT_TRUE(SamePixels(target.FPage, Page));
}

TEST_F(ProcessingDialogsTest, CustomDialogSlidersCaptionsApplyAndCancel) {
    struct TCase {
        const char* Name;
        int Brightness;
        int Contrast;
        int Gamma;
        bool Ok;
    };
    const TCase cases[] = {
        {"brightness 200, OK", 200, 0, 100, true},
        {"all three, OK", -150, 300, 180, true},
        {"neutral, OK leaves the pixels", 0, 0, 100, true},
        {"brightness 200, Cancel", 200, 0, 100, false},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        TBitmapProcessingTarget target(Page, Visible);
        TfIP dialog(target);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Image Processing");
        EXPECT_EQ(dialog.sbBrightness->minimum(), -1000);
        EXPECT_EQ(dialog.sbBrightness->maximum(), 1000);
        EXPECT_EQ(dialog.sbGamma->minimum(), 1);
        EXPECT_EQ(dialog.sbGamma->maximum(), 500);
        EXPECT_EQ(dialog.sbGamma->value(), 100);
        ASSERT_TRUE(WaitPreview(dialog));
        dialog.sbBrightness->setValue(item.Brightness);
        dialog.sbContrast->setValue(item.Contrast);
        dialog.sbGamma->setValue(item.Gamma);
        // The captions follow the first change; untouched sliders keep the plain ones.
        const bool changed = item.Brightness != 0 || item.Contrast != 0 || item.Gamma != 100;
        EXPECT_EQ(dialog.gbBrightness->title(), changed ? QString("Brightness %1").arg(item.Brightness) : "Brightness");
        EXPECT_EQ(dialog.gbContrast->title(), changed ? QString("Contrast %1").arg(item.Contrast) : "Contrast");
        EXPECT_EQ(dialog.gbGamma->title(), changed ? QString("Gamma %1").arg(item.Gamma) : "Gamma");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.PreviewPending(); }, 60000));
        EXPECT_EQ(dialog.PreviewRequest().Values, (std::vector<int>{item.Brightness, item.Contrast, item.Gamma}));
        if (item.Ok) {
            dialog.accept();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));
            EXPECT_TRUE(dialog.Applied());
            // The page is marked modified, so the change is saved and never lost.
            EXPECT_TRUE(target.IsModified());
            EXPECT_TRUE(SamePixels(target.Page(), CustomAdjustment(Page, item.Brightness, item.Contrast, item.Gamma)));
        } else {
            dialog.reject();
            EXPECT_FALSE(target.IsModified());
            EXPECT_TRUE(SamePixels(target.Page(), Page));
        }
        if (item.Brightness == 0 && item.Contrast == 0 && item.Gamma == 100) {
            EXPECT_TRUE(SamePixels(target.Page(), Page));
        }
    }
}

TEST_F(ProcessingDialogsTest, EntryPointsRefuseWhatTheyCannotRun) {
    TBitmapProcessingTarget empty{TBitmap()};
    TBitmapProcessingTarget page(Page);
    struct TCase {
        const char* Name;
        TProcessingTarget* Target;
        const char* Dialog;
        int Number;
    };
    const TCase cases[] = {
        {"unknown dialog", &page, "GetNothing", 0},
        {"unknown number", &page, "GetChange", 3},
        {"custom is not a toolkit dialog", &page, "Custom", 0},
        {"no page", &empty, "GetChange", 1},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        EXPECT_EQ(RunProcessingDialog(nullptr, *item.Target, item.Dialog, item.Number), 0);
    }
    EXPECT_EQ(RunCustomProcessingDialog(nullptr, empty), 0);
    EXPECT_FALSE(page.IsModified());
    // Every menu item of the window has a dialog, and every dialog its item.
    for (const char* name : {"miBrightness", "miContrast", "miGamma", "miPosterize", "miMosaic", "miAverage",
                             "miMedian", "miOilify", "miMax", "miMin", "miSolarize", "miHue", "miSharpen",
                             "miSaturation", "miHistoContrast", "miEmboss", "miNoise", "miIntesity", "miSize",
                             "miRotate", "miShear", "miColors", "miGradient", "miLaplacian", "miSobel", "miPrewitt",
                             "miShiftDiff", "miLineSeg", "miErosion", "miDilation", "miIPCustom"}) {
        SCOPED_TRACE(name);
        const TProcessingItem* item = FindProcessingItemByName(name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(FindProcessingItem(item->Dialog, item->Number), item);
    }
}

// The window's menu: enabled once a page is shown, each item opens its
// dialog over the page of the image view, and the view tells the dialogs the
// part of the page in view.
TEST_F(ProcessingDialogsTest, WindowMenuOpensTheDialogsOverTheShownPage) {
    test::TViewerFixture viewer;
    const auto openedBy = [&viewer](const char* item) {
        QString opened;
        QTimer::singleShot(0, [&opened] {
            if (auto* dialog = qobject_cast<TfProcessingBase*>(QApplication::activeModalWidget())) {
                opened = dialog->objectName();
                dialog->reject();
            }
        });
        qobject_cast<QAction*>(viewer.Window->Control(item))->trigger();
        QCoreApplication::processEvents();
        return opened;
    };
    // Without a page no dialog opens.
    EXPECT_EQ(openedBy("miSharpen"), "");
    viewer.Open({Folder / "page.png"});
    ASSERT_TRUE(viewer.WaitLoaded());
    TImageView& view = *viewer.Window->ImageView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.HasImage() && !view.Busy(); }, 30000));
    viewer.Controller->UpdateControls();
    EXPECT_TRUE(viewer.Window->ControlEnabled("miImageProcessing"));
    EXPECT_EQ(openedBy("miSharpen"), "TfSharpen");
    EXPECT_EQ(openedBy("miIPCustom"), "TfIP");
    EXPECT_FALSE(view.IsModified());

    TImageViewProcessingTarget target(view, nullptr);
    ASSERT_NE(target.PageBitmap(), nullptr);
    EXPECT_EQ(target.PageBitmap()->Width(), 400);
    view.FitBest();
    EXPECT_EQ(target.VisibleImageRect(), QRect(0, 0, 400, 300));
    // Zoomed in, the view shows a part of the page of the viewport's size over the zoom.
    view.ActualSize();
    view.ZoomStep(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.PaintZoomFactor() > 100; }, 5000));
    const double zoom = view.Canvas()->Zoom();
    const QRect shown = target.VisibleImageRect();
    EXPECT_TRUE(QRect(0, 0, 400, 300).contains(shown));
    EXPECT_NEAR(shown.width(), std::min(400.0, view.Canvas()->ViewportSize().width() / zoom), 2.0);
    EXPECT_NEAR(shown.height(), std::min(300.0, view.Canvas()->ViewportSize().height() / zoom), 2.0);
    // A target without a way into the view refuses, and the page stays.
    EXPECT_FALSE(target.ReplacePageBitmap(TBitmap::Create(10, 10, 24)));
    EXPECT_EQ(target.PageBitmap()->Width(), 400);
    EXPECT_FALSE(view.IsModified());
    // The window's target puts the result on the page and marks it modified.
    TImageViewProcessingTarget windowTarget(view, ImageViewPageReplacer(view));
    ASSERT_TRUE(windowTarget.ReplacePageBitmap(TBitmap::Create(200, 150, 24)));
    EXPECT_EQ(view.Bitmap()->Width(), 200);
    EXPECT_TRUE(view.IsModified());
    view.SetModified(false);  // the fixture's window closes without asking
}

// On a page far larger than the preview, the previews that scale the region
// first look like the operation run on the region at full size and scaled
// afterwards, and they show the visible region only.
TEST(ProcessingPreview, ScaledPreviewsMatchTheFullSizeResult) {
    test::TScratchFolder folder;
    const std::string path = folder / "large.png";
    ASSERT_EQ(test::RunCommand(kConvert + " -size 1000x1500 xc:black \\( -size 1000x1500 gradient:white-teal \\) "
                                          "+append -type TrueColor '" + path + "'"),
              0);
    TBitmap page;
    ASSERT_EQ(LoadPage(path, 1, page), kImagingSuccess);
    const TImageRegion visible{1000, 0, 1000, 1500};
    const int side = TfProcessingBase::kPreviewSide;
    struct TCase {
        const char* Name;
        TProcessingRequest Request;
        double Tolerance;
    };
    const TCase cases[] = {
        {"brightness", {TProcessingOperation::Brightness, {300}}, 3.0},
        {"gamma", {TProcessingOperation::Gamma, {150}}, 3.0},
        {"solarize", {TProcessingOperation::Solarize, {100}}, 4.0},
        {"gray", {TProcessingOperation::Colors, {1}}, 3.0},
        {"size", {TProcessingOperation::Size, {1000, 750}}, 3.0},
        {"mosaic", {TProcessingOperation::Mosaic, {64}}, 4.0},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        TPreviewSource source = MakePreviewSource(page, visible, item.Request.Operation, side, side);
        ASSERT_TRUE(source.Scaled);
        EXPECT_EQ(source.Bitmap.Height(), side);
        const TBitmap preview = RenderProcessingPreview(source, item.Request, side, side);
        TBitmap full = CopyRegion(page, visible);
        ASSERT_TRUE(ApplyProcessing(full, item.Request));
        const TBitmap reference = PaintScaled(full, preview.Width(), preview.Height());
        EXPECT_LT(test::MeanColorDifference(preview, reference), item.Tolerance);
        // The black left half would show as the darkest pixels.
        const auto darkest = [](const TBitmap& bitmap) {
            int value = 3 * 255;
            for (int y = 0; y < bitmap.Height(); ++y) {
                for (int x = 0; x < bitmap.Width(); ++x) {
                    const TColor c = bitmap.PixelColor(x, y);
                    value = std::min(value, c.Red + c.Green + c.Blue);
                }
            }
            return value;
        };
        EXPECT_NEAR(darkest(preview), darkest(reference), 24);
    }
    // The sampling scaler against Leptonica's smoothing scaler.
    const TBitmap sampled = ScaleForPreview(page, {}, 240, 180);
    EXPECT_LT(test::MeanColorDifference(sampled, PaintScaled(page, 240, 180)), 3.0);
}

// With PAXID_SCREENSHOT_DIR set (run under Xvfb), the dialogs are saved as
// pictures to look at.
TEST_F(ProcessingDialogsTest, Screenshot) {
    const char* folder = std::getenv("PAXID_SCREENSHOT_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "PAXID_SCREENSHOT_DIR not set";
    }
    const std::string text = Folder / "text.png";
    ASSERT_EQ(test::RunCommand(kConvert + " -size 1240x1754 gradient:lightyellow-lightblue -fill navy "
                                          "-font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 64 "
                                          "-annotate +80+200 'Quarterly report' -pointsize 36 "
                                          "-annotate +80+300 'Processing preview of the part in view' "
                                          "-type TrueColor '" + text + "'"),
              0);
    TBitmap page;
    ASSERT_EQ(LoadPage(text, 1, page), kImagingSuccess);
    TBitmapProcessingTarget target(page, QRect(0, 100, 900, 600));
    TfProcessing dialog(target, *FindProcessingItem("GetEmboss", 0));
    dialog.show();
    ASSERT_TRUE(WaitPreview(dialog));
    QTest::qWait(200);
    EXPECT_TRUE(dialog.grab().save(QString::fromUtf8(folder) + "/emboss.png"));
    TfIP custom(target);
    custom.show();
    custom.sbBrightness->setValue(-200);
    custom.sbContrast->setValue(400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !custom.PreviewPending() && custom.PreviewsShown() > 0; }, 60000));
    QTest::qWait(200);
    EXPECT_TRUE(custom.grab().save(QString::fromUtf8(folder) + "/custom.png"));
}

}  // namespace
}  // namespace paxid
