#pragma once

#include "app/pProcessingOperations.h"

#include <QDialog>
#include <QImage>
#include <QRect>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractSlider;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace paxid {

class TImageView;

// What the processing dialogs work on: the page shown, the part of it in
// view, and the way a changed page goes back. Main thread.
class TProcessingTarget {
public:
    virtual ~TProcessingTarget() = default;
    // The page; nullptr without one.
    virtual const TBitmap* PageBitmap() const = 0;
    // The part of the page in view, image pixels; empty for the whole page.
    virtual QRect VisibleImageRect() const = 0;
    // Takes bitmap as the page and marks the page modified; false (page
    // unchanged) when there is no page to replace.
    virtual bool ReplacePageBitmap(TBitmap bitmap) = 0;
};

// A page held in memory: for the tests, the benchmarks and the automation
// host that processes a bitmap without a window.
class TBitmapProcessingTarget final : public TProcessingTarget {
public:
    explicit TBitmapProcessingTarget(TBitmap page, QRect visible = {});
    const TBitmap* PageBitmap() const override;
    QRect VisibleImageRect() const override { return FVisible; }
    bool ReplacePageBitmap(TBitmap bitmap) override;
    bool IsModified() const { return FModified; }
    const TBitmap& Page() const { return FPage; }

private:
    TBitmap FPage;
    QRect FVisible;
    bool FModified = false;
};

// The page of the image view: its decoded bitmap and the part of it that the
// display shows. A changed page goes back through replace, which the window
// connects to the view's page replacement (and its modified state).
class TImageViewProcessingTarget final : public TProcessingTarget {
public:
    TImageViewProcessingTarget(TImageView& view, std::function<bool(TBitmap)> replace);
    const TBitmap* PageBitmap() const override;
    QRect VisibleImageRect() const override;
    bool ReplacePageBitmap(TBitmap bitmap) override;

private:
    TImageView& FView;
    std::function<bool(TBitmap)> FReplace;
};

// The common frame of the processing dialogs: the value controls of the
// operation, a preview of the part of the page in view, OK and Cancel.
//
// Previews are computed on the thread pool from the visible region as the
// dialog opened (scaled down at once for point operations, else copied). Only one preview runs at a time; a value change
// while it runs replaces the waiting request, so the last request wins and the
// dialog never waits for a filter. OK runs the operation on a copy of the
// whole page, also off the GUI thread, then hands the result to the target
// (which marks the page modified) and closes; a failure shows the reason and
// leaves the page as it was. Cancel (also while OK is still computing) leaves
// the page untouched. Main thread.
class TfProcessingBase : public QDialog {
    Q_OBJECT

public:
    ~TfProcessingBase() override;

    // The request of the values the controls show now.
    virtual TProcessingRequest CurrentRequest() const = 0;
    // The last preview shown; null before the first.
    QImage PreviewImage() const { return FPreviewImage; }
    // How many previews were shown, and whether one is still being computed.
    int PreviewsShown() const { return FPreviewsShown; }
    bool PreviewPending() const;
    // The request of the last preview shown.
    const TProcessingRequest& PreviewRequest() const { return FShownRequest; }
    // The operation was applied to the page by OK.
    bool Applied() const { return FApplied; }
    // The largest preview, control pixels.
    static constexpr int kPreviewSide = 360;

    QPushButton* OkButton() const { return FOk; }
    // Shows the reason a change could not be applied; a message box when unset.
    std::function<void(const QString& text)> OnError;
    QPushButton* CancelButton() const { return FCancel; }

signals:
    void PreviewShown();
    // OK finished: applied or not (the reason was shown).
    void ApplyFinished(bool applied);

public slots:
    void accept() override;
    void reject() override;

protected:
    // operation decides what the previews start from (see MakePreviewSource).
    TfProcessingBase(TProcessingTarget& target, TProcessingOperation operation, const QString& title, QWidget* parent);
    // Puts the value controls (a layout filled by the subclass) above the
    // preview and the buttons. Call once from the subclass's constructor.
    void SetControls(QLayout* controls);
    // Asks for a preview of CurrentRequest(); call on every value change.
    void RequestPreview();

private:
    struct TShared;
    void StartPreviewJob();
    void ShowPreview(QImage image, const TProcessingRequest& request, bool ok);
    void FinishApply(TBitmap result, bool ok, unsigned serial);

    TProcessingTarget& FTarget;
    TProcessingOperation FOperation;
    QRect FRegion;  // image pixels; empty = the whole page
    bool FHasSource = false;
    bool FSourceShared = false;
    std::shared_ptr<TShared> FShared;
    QLabel* FPreview = nullptr;
    QLabel* FStatus = nullptr;
    QPushButton* FOk = nullptr;
    QPushButton* FCancel = nullptr;
    QWidget* FControls = nullptr;
    QImage FPreviewImage;
    TProcessingRequest FShownRequest;
    int FPreviewsShown = 0;
    bool FApplying = false;
    bool FApplied = false;
    unsigned FApplySerial = 0;
};

// The dialog of one menu item: one control per value the operation takes
// (a slider with a number box, or a list of choices). Filters without values
// show the preview alone.
class TfProcessing final : public TfProcessingBase {
    Q_OBJECT

public:
    // values: what the controls start with (one per parameter); the item's
    // own starting values when empty.
    TfProcessing(TProcessingTarget& target, const TProcessingItem& item, QWidget* parent = nullptr,
                 const std::vector<int>& values = {});
    TProcessingRequest CurrentRequest() const override;
    // Sets value index as the user would (clamped to its range).
    void SetValue(std::size_t index, int value);
    int Value(std::size_t index) const;
    const TProcessingItem& Item() const { return FItem; }

private:
    struct TValueControl {
        QAbstractSlider* Slider = nullptr;
        QWidget* Box = nullptr;  // QSpinBox or QDoubleSpinBox
        QComboBox* Choices = nullptr;
    };
    const TProcessingItem& FItem;
    std::vector<TValueControl> FControls;
};

// The custom dialog "Image Processing": brightness, contrast and gamma
// together, always computed from the page as it was when the dialog opened.
class TfIP final : public TfProcessingBase {
    Q_OBJECT

public:
    explicit TfIP(TProcessingTarget& target, QWidget* parent = nullptr);
    TProcessingRequest CurrentRequest() const override;

    QGroupBox* gbBrightness = nullptr;
    QGroupBox* gbContrast = nullptr;
    QGroupBox* gbGamma = nullptr;
    QScrollBar* sbBrightness = nullptr;
    QScrollBar* sbContrast = nullptr;
    QScrollBar* sbGamma = nullptr;

private:
    void sbBrightnessChange();
};

// The message shown when a processing operation fails.
inline constexpr const char* kProcessingErrorText = "An error occured in your application. ";

// Opens the dialog of (name, number) over owner for target, modally.
// Returns 1 when the user confirmed and the change was applied, 0 when
// cancelled, for a pair that names no dialog, without a page or on a failure.
int RunProcessingDialog(QWidget* owner, TProcessingTarget& target, const std::string& name, int number);
// The custom dialog, modally; the same results.
int RunCustomProcessingDialog(QWidget* owner, TProcessingTarget& target);

// How a processed page goes back into view: its bitmap replaced and the page
// marked modified. The one place that joins these dialogs to the view's
// editing; empty while the view offers no page replacement.
std::function<bool(TBitmap)> ImageViewPageReplacer(TImageView& view);

// A click on item (a menu item name, "miSharpen", "miIPCustom") of the
// "Image Processing" menu: the item's dialog over the page of view, a changed
// page handed to replace. Nothing without a page. Returns as above.
int RunProcessingMenuItem(QWidget* owner, TImageView& view, const std::string& item,
                          std::function<bool(TBitmap)> replace);

}  // namespace paxid
