/*
 * Runs image-processing dialogs that preview an operation on the visible part of a page and, on
 * OK, apply it to a full copy of the page on the thread pool. A TProcessingTarget stands for the
 * page: the bitmap variant holds its own bitmap, while the view variant reads a TImageView's
 * canvas and passes results to a replace callback. TfProcessingBase shares a TShared block with
 * its jobs. Preview requests collapse into one waiting slot, worked off by at most one running
 * job, and results come back through queued calls until the destructor clears Alive. The Run
 * functions at the end return 1 only when the page was changed.
 */
#include "app/pIPDialogs.h"

#include "foundation/pLog.h"
#include "views/pBitmapImage.h"
#include "views/pImageCanvas.h"
#include "views/pImageView.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>
#include <mutex>
#include <optional>

namespace paxid {

// ---------------------------------------------------------------- targets

TBitmapProcessingTarget::TBitmapProcessingTarget(TBitmap page, QRect visible)
    : FPage(std::move(page)), FVisible(visible) {}

// An empty page is reported as null, which callers treat as having no page.
const TBitmap* TBitmapProcessingTarget::PageBitmap() const { return FPage.IsEmpty() ? nullptr : &FPage; }

// Refuses when there is no page or the result is empty. Only a successful swap sets FModified.
bool TBitmapProcessingTarget::ReplacePageBitmap(TBitmap bitmap) {
    if (FPage.IsEmpty() || bitmap.IsEmpty()) {
        return false;
    }
    FPage = std::move(bitmap);
    FModified = true;
    return true;
}

TImageViewProcessingTarget::TImageViewProcessingTarget(TImageView& view, std::function<bool(TBitmap)> replace)
    : FView(view), FReplace(std::move(replace)) {}

const TBitmap* TImageViewProcessingTarget::PageBitmap() const {
    // The pointer points into the canvas and is valid only while the view keeps that image.
    return FView.HasImage() ? FView.Canvas()->Bitmap() : nullptr;
}

// Maps the viewport's corners into image coordinates, widens them to whole pixels, and clips the
// result to the page. For example, corners at (10.4, 20.0) and (410.2, 320.0) give the inclusive
// rectangle (10,20)-(410,319). A view showing more than the page gives the whole page. Without an
// image the result is empty.
QRect TImageViewProcessingTarget::VisibleImageRect() const {
    const TImageCanvas* canvas = FView.Canvas();
    if (!FView.HasImage() || canvas->ImageWidth() <= 0 || canvas->ImageHeight() <= 0) {
        return {};
    }
    const QSize viewport = canvas->ViewportSize();
    const QPointF topLeft = canvas->ViewportToImage(QPoint(0, 0));
    const QPointF bottomRight = canvas->ViewportToImage(QPoint(viewport.width(), viewport.height()));
    const QRect page(0, 0, canvas->ImageWidth(), canvas->ImageHeight());
    const QRect shown(QPoint(static_cast<int>(std::floor(topLeft.x())), static_cast<int>(std::floor(topLeft.y()))),
                      QPoint(static_cast<int>(std::ceil(bottomRight.x())) - 1,
                             static_cast<int>(std::ceil(bottomRight.y())) - 1));
    return shown.intersected(page);
}

bool TImageViewProcessingTarget::ReplacePageBitmap(TBitmap bitmap) {
    // With no image or no replace callback, the change is logged and reported as failed.
    if (!FView.HasImage() || !FReplace) {
        WriteLog("TImageViewProcessingTarget", "ReplacePageBitmap: the view takes no changed page");
        return false;
    }
    return FReplace(std::move(bitmap));
}

// ---------------------------------------------------------------- the frame

namespace {

TImageRegion RegionOf(const QRect& rect) { return {rect.left(), rect.top(), rect.width(), rect.height()}; }

}  // namespace

// What the dialog shares with its jobs on the thread pool. Dialog is the
// receiver of results while Alive; both change under Lock only.
struct TfProcessingBase::TShared {
    // Guards every field below; the dialog and its jobs touch them only while holding it.
    std::mutex Lock;
    // Cleared by the dialog's destructor. A job checks it under the lock before posting anything.
    bool Alive = true;
    TfProcessingBase* Dialog = nullptr;
    // Holds only the newest request; a later request overwrites one that has not been taken yet.
    std::optional<TProcessingRequest> Waiting;
    // True while a job is looping, so at most one preview job runs at a time.
    bool Running = false;
    // Compared with the dialog's FPreviewsShown to tell whether a posted preview is still queued.
    int Posted = 0;  // previews handed to the dialog's event queue
    // The visible region as the dialog opened: the first job uses up First
    // (no copy before the first preview); later jobs copy the shared Source,
    // which the dialog makes while the first job runs.
    std::optional<TPreviewSource> First;
    std::shared_ptr<const TPreviewSource> Source;
};

TfProcessingBase::TfProcessingBase(TProcessingTarget& target, TProcessingOperation operation, const QString& title,
                                   QWidget* parent)
    : QDialog(parent), FTarget(target), FShared(std::make_shared<TShared>()) {
    setWindowTitle(title);
    setModal(true);
    FShared->Dialog = this;
    FOperation = operation;
    // The region is fixed at construction; previews use it even if the view scrolls later.
    FRegion = target.VisibleImageRect();
    if (const TBitmap* page = target.PageBitmap()) {
        // Without a page, or with an empty source, FHasSource stays false: OK is disabled and the
        // preview shows "No page".
        FShared->First = MakePreviewSource(*page, RegionOf(FRegion), operation, kPreviewSide, kPreviewSide);
        FHasSource = !FShared->First->IsEmpty();
    }
    FPreview = new QLabel(this);
    FPreview->setObjectName("lPreview");
    FPreview->setFixedSize(kPreviewSide, kPreviewSide);
    FPreview->setAlignment(Qt::AlignCenter);
    FPreview->setFrameShape(QFrame::StyledPanel);
    FStatus = new QLabel(this);
    FStatus->setObjectName("lStatus");
    FOk = new QPushButton("OK", this);
    FOk->setObjectName("bOK");
    FOk->setDefault(true);
    FCancel = new QPushButton("Cancel", this);
    FCancel->setObjectName("bCancel");
    connect(FOk, &QPushButton::clicked, this, &TfProcessingBase::accept);
    connect(FCancel, &QPushButton::clicked, this, &TfProcessingBase::reject);
    if (!FHasSource) {
        FPreview->setText("No page");
        FOk->setEnabled(false);
    }
}

TfProcessingBase::~TfProcessingBase() {
    // Clears Alive under the lock, so a job either posted before this point or sees Alive false
    // and posts nothing. Queued calls to this deleted object are dropped by Qt.
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    FShared->Alive = false;
    FShared->Dialog = nullptr;
    if (FApplying) {
        // Balances the setOverrideCursor call in accept when an apply is still running.
        QApplication::restoreOverrideCursor();
    }
}

// Derived constructors call this once, with their control layout, before their first
// RequestPreview. It installs the dialog's main layout: controls, preview, then the status line
// and buttons. SetFixedSize keeps the dialog at its layout's size.
void TfProcessingBase::SetControls(QLayout* controls) {
    FControls = new QWidget(this);
    FControls->setLayout(controls);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FStatus, 1);
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FControls);
    layout->addWidget(FPreview, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TfProcessingBase::PreviewPending() const {
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    // True while a job runs, a request waits, or a posted preview has not been shown yet.
    return FShared->Running || FShared->Waiting.has_value() || FShared->Posted != FPreviewsShown;
}

void TfProcessingBase::RequestPreview() {
    if (!FHasSource) {
        return;
    }
    // The job is started before the copy is made, so the first preview uses First and the copy is
    // built on the GUI thread while it renders.
    StartPreviewJob();
    if (!FSourceShared) {
        // The copy for later previews is made while the first one is computed.
        FSourceShared = true;
        const TBitmap* page = FTarget.PageBitmap();
        auto source = std::make_shared<const TPreviewSource>(
            page != nullptr ? MakePreviewSource(*page, RegionOf(FRegion), FOperation, kPreviewSide, kPreviewSide)
                            : TPreviewSource());
        const std::lock_guard<std::mutex> guard(FShared->Lock);
        FShared->Source = std::move(source);
    }
}

void TfProcessingBase::StartPreviewJob() {
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    // The waiting request is overwritten on every call. For example, dragging a slider through 10,
    // 11 and 12 while 10 renders leaves only 12 waiting, and 11 is never rendered.
    FShared->Waiting = CurrentRequest();
    if (FShared->Running) {
        return;  // the running job takes the newest request when it is done
    }
    FShared->Running = true;
    std::shared_ptr<TShared> shared = FShared;
    // The job loops: it takes the waiting request under the lock, renders outside it, posts the
    // result, and stops once nothing waits.
    QThreadPool::globalInstance()->start([shared] {
        for (;;) {
            TProcessingRequest request;
            std::optional<TPreviewSource> own;
            std::shared_ptr<const TPreviewSource> source;
            {
                const std::lock_guard<std::mutex> guard(shared->Lock);
                if (!shared->Alive || !shared->Waiting) {
                    // Running is cleared under the same lock that StartPreviewJob holds. A request
                    // stored just before is then either taken by this check or starts a new job.
                    shared->Running = false;
                    return;
                }
                request = std::move(*shared->Waiting);
                shared->Waiting.reset();
                // First is consumed by the first render only; every later render reads the shared
                // Source. If Source is not set yet, the render falls back to an empty TBitmap.
                if (shared->First) {
                    own = std::move(shared->First);
                    shared->First.reset();
                } else {
                    source = shared->Source;
                }
            }
            QImage image;
            bool ok = false;
            try {
                const TBitmap preview =
                    own ? RenderProcessingPreview(std::move(*own), request, kPreviewSide, kPreviewSide)
                        : (source ? RenderProcessingPreview(*source, request, kPreviewSide, kPreviewSide) : TBitmap());
                image = BitmapToImage(preview);
                ok = !image.isNull();
            } catch (const std::exception& error) {
                // An exception is only logged: ok stays false, the failure is still posted, and
                // the loop goes on.
                WriteLog("TfProcessingBase", std::string("preview EXCEPTION ") + error.what());
            }
            const std::lock_guard<std::mutex> guard(shared->Lock);
            if (!shared->Alive) {
                shared->Running = false;
                return;
            }
            // Queued: dropped by Qt when the dialog is deleted before it runs.
            ++shared->Posted;
            TfProcessingBase* dialog = shared->Dialog;
            QMetaObject::invokeMethod(
                dialog,
                [dialog, image = std::move(image), request = std::move(request), ok]() mutable {
                    // Runs on the dialog's thread through the event queue, never on the pool
                    // thread.
                    dialog->ShowPreview(std::move(image), request, ok);
                },
                Qt::QueuedConnection);
        }
    });
}

void TfProcessingBase::ShowPreview(QImage image, const TProcessingRequest& request, bool ok) {
    // Each call matches one increment of Posted. FShownRequest records which settings the picture
    // shows.
    ++FPreviewsShown;
    FShownRequest = request;
    if (ok) {
        FPreviewImage = std::move(image);
        FPreview->setPixmap(QPixmap::fromImage(FPreviewImage));
        FStatus->clear();
    } else {
        // A failed preview clears both the stored image and the picture, then shows text instead.
        FPreviewImage = {};
        FPreview->setPixmap({});
        FPreview->setText("No preview");
    }
    emit PreviewShown();
}

void TfProcessingBase::accept() {
    // Ignores a second OK while an apply runs.
    if (FApplying) {
        return;
    }
    const TBitmap* page = FTarget.PageBitmap();
    if (page == nullptr) {
        // With no page, it goes straight to FinishApply with a failure and the current serial,
        // which reports the error and rejects the dialog.
        FinishApply({}, false, FApplySerial);
        return;
    }
    FApplying = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FOk->setEnabled(false);
    if (FControls != nullptr) {
        FControls->setEnabled(false);
    }
    FStatus->setText("Applying...");
    // Each apply gets a new serial. reject also raises it, so a result from a cancelled apply no
    // longer matches.
    const unsigned serial = ++FApplySerial;
    // The worker changes a full copy, never the target's own bitmap. The copy lives in a shared
    // pointer held by both lambdas.
    auto copy = std::make_shared<TBitmap>(*page);
    const TProcessingRequest request = CurrentRequest();
    std::shared_ptr<TShared> shared = FShared;
    WriteLog("TfProcessingBase", "apply BEGIN");
    QThreadPool::globalInstance()->start([shared, copy, request, serial] {
        bool ok = false;
        try {
            ok = ApplyProcessing(*copy, request);
        } catch (const std::exception& error) {
            WriteLog("TfProcessingBase", std::string("apply EXCEPTION ") + error.what());
        }
        const std::lock_guard<std::mutex> guard(shared->Lock);
        // After the dialog is destroyed, the result is discarded.
        if (!shared->Alive) {
            return;
        }
        TfProcessingBase* dialog = shared->Dialog;
        QMetaObject::invokeMethod(
            dialog, [dialog, copy, ok, serial] { dialog->FinishApply(std::move(*copy), ok, serial); },
            Qt::QueuedConnection);
    });
}

void TfProcessingBase::FinishApply(TBitmap result, bool ok, unsigned serial) {
    // For example, accept uses serial 3, Cancel raises it to 4, and the late result for 3 returns
    // here unused.
    if (serial != FApplySerial) {
        return;  // cancelled while it ran
    }
    if (FApplying) {
        FApplying = false;
        QApplication::restoreOverrideCursor();
    }
    // The page is replaced only when the processing succeeded.
    const bool applied = ok && FTarget.ReplacePageBitmap(std::move(result));
    WriteLog("TfProcessingBase", std::string("apply END: ") + (applied ? "applied" : "failed"));
    if (!applied) {
        // The reason tells apart a page that is gone from one that would not take the change.
        const QString reason = FTarget.PageBitmap() == nullptr ? "No page is shown."
                                                                : "The page could not be changed.";
        if (OnError) {
            // When OnError is set it reports the failure instead of a message box. The dialog is
            // then rejected either way.
            OnError(QString::fromLatin1(kProcessingErrorText) + reason);
        } else {
            QMessageBox::critical(this, "Error", QString::fromLatin1(kProcessingErrorText) + reason);
        }
        emit ApplyFinished(false);
        QDialog::reject();
        return;
    }
    // Read by Applied, which makes RunModally return 1.
    FApplied = true;
    emit ApplyFinished(true);
    QDialog::accept();
}

void TfProcessingBase::reject() {
    // Invalidates any apply in flight. Its worker still finishes on its copy, but FinishApply
    // drops the result.
    ++FApplySerial;
    if (FApplying) {
        FApplying = false;
        QApplication::restoreOverrideCursor();
    }
    QDialog::reject();
}

// ---------------------------------------------------------------- item dialogs

namespace {

// Counts the digits after the point for a power-of-ten divisor: 1 gives 0, 10 gives 1, 100 gives
// 2.
int DecimalsOf(int divisor) {
    int decimals = 0;
    for (int rest = divisor; rest >= 10; rest /= 10) {
        ++decimals;
    }
    return decimals;
}

}  // namespace

TfProcessing::TfProcessing(TProcessingTarget& target, const TProcessingItem& item, QWidget* parent,
                           const std::vector<int>& values)
    : TfProcessingBase(target, item.Operation, QString::fromStdString(item.Caption), parent), FItem(item) {
    // Drops the first two characters of Item: "miSharpen" would become "TfSharpen".
    setObjectName(QString::fromStdString("Tf" + item.Item.substr(2)));
    TProcessingRequest initial = InitialRequest(item, target.PageBitmap());
    // Values passed in replace the defaults only when there is one per parameter.
    if (values.size() == item.Parameters.size()) {
        initial.Values = values;
    }
    auto* layout = new QVBoxLayout;
    for (std::size_t index = 0; index < item.Parameters.size(); ++index) {
        const TProcessingParameter& parameter = item.Parameters[index];
        auto* group = new QGroupBox(QString::fromStdString(parameter.Caption), this);
        auto* row = new QHBoxLayout(group);
        TValueControl control;
        // Falls back to the parameter's Initial value when the defaults hold fewer values than
        // there are parameters.
        const int start = index < initial.Values.size() ? initial.Values[index] : parameter.Initial;
        if (!parameter.Choices.empty()) {
            control.Choices = new QComboBox(group);
            for (const std::string& choice : parameter.Choices) {
                control.Choices->addItem(QString::fromStdString(choice));
            }
            // The combo index is the clamped value minus Min. With a range of 1..3, the value 2 is
            // index 1, and Value reverses this.
            control.Choices->setCurrentIndex(parameter.Range.Clamp(start) - parameter.Range.Min);
            connect(control.Choices, &QComboBox::currentIndexChanged, this, [this] { RequestPreview(); });
            row->addWidget(control.Choices);
        } else {
            auto* slider = new QSlider(Qt::Horizontal, group);
            slider->setRange(parameter.Range.Min, parameter.Range.Max);
            slider->setValue(parameter.Range.Clamp(start));
            slider->setMinimumWidth(240);
            control.Slider = slider;
            row->addWidget(slider, 1);
            const int divisor = std::max(1, parameter.Divisor);
            if (divisor > 1) {
                auto* box = new QDoubleSpinBox(group);
                box->setDecimals(DecimalsOf(divisor));
                // The box shows the slider value divided by the divisor. For example, divisor 10
                // and range 0..50 give 0.0..5.0 in steps of 0.1 with one decimal, so slider 37
                // shows 3.7.
                box->setRange(parameter.Range.Min / static_cast<double>(divisor),
                              parameter.Range.Max / static_cast<double>(divisor));
                box->setSingleStep(1.0 / divisor);
                box->setValue(slider->value() / static_cast<double>(divisor));
                connect(box, &QDoubleSpinBox::valueChanged, this, [slider, divisor](double value) {
                    // Box edits reach the slider rounded to whole steps, and only the slider's
                    // signal requests a preview.
                    slider->setValue(static_cast<int>(std::lround(value * divisor)));
                });
                connect(slider, &QSlider::valueChanged, this, [this, box, divisor](int value) {
                    // The blocker keeps the box from sending the value back to the slider, so each
                    // change requests one preview.
                    const QSignalBlocker blocker(box);
                    box->setValue(value / static_cast<double>(divisor));
                    RequestPreview();
                });
                control.Box = box;
            } else {
                auto* box = new QSpinBox(group);
                box->setRange(parameter.Range.Min, parameter.Range.Max);
                box->setValue(slider->value());
                // The whole-number box drives the slider directly; the slider alone requests the
                // preview.
                connect(box, &QSpinBox::valueChanged, slider, &QSlider::setValue);
                connect(slider, &QSlider::valueChanged, this, [this, box](int value) {
                    const QSignalBlocker blocker(box);
                    box->setValue(value);
                    RequestPreview();
                });
                control.Box = box;
            }
            row->addWidget(control.Box);
        }
        FControls.push_back(control);
        layout->addWidget(group);
    }
    // An item without parameters gets a caption line, so the control area is not empty.
    if (item.Parameters.empty()) {
        layout->addWidget(new QLabel(QString::fromStdString(item.Caption + " filter"), this));
    }
    SetControls(layout);
    // Shows the preview of the starting values at once.
    RequestPreview();
}

TProcessingRequest TfProcessing::CurrentRequest() const {
    TProcessingRequest request;
    request.Operation = FItem.Operation;
    // Values follow the order of the parameters.
    for (std::size_t index = 0; index < FControls.size(); ++index) {
        request.Values.push_back(Value(index));
    }
    return request;
}

// Goes through the controls, so the change signal also requests a preview. Indexes past the end
// are ignored.
void TfProcessing::SetValue(std::size_t index, int value) {
    if (index >= FControls.size()) {
        return;
    }
    const TProcessingParameter& parameter = FItem.Parameters[index];
    const TValueControl& control = FControls[index];
    if (control.Choices != nullptr) {
        control.Choices->setCurrentIndex(parameter.Range.Clamp(value) - parameter.Range.Min);
    } else {
        control.Slider->setValue(parameter.Range.Clamp(value));
    }
}

int TfProcessing::Value(std::size_t index) const {
    // Gives 0 for an index past the end.
    if (index >= FControls.size()) {
        return 0;
    }
    const TValueControl& control = FControls[index];
    return control.Choices != nullptr ? FItem.Parameters[index].Range.Min + control.Choices->currentIndex()
                                      : control.Slider->value();
}

// ---------------------------------------------------------------- custom dialog

TfIP::TfIP(TProcessingTarget& target, QWidget* parent)
    : TfProcessingBase(target, TProcessingOperation::Custom, "Image Processing", parent) {
    setObjectName("TfIP");
    // Each bar starts at its range's Neutral value. All three bars call sbBrightnessChange, which
    // refreshes every title.
    const auto make = [this](const char* groupName, const char* caption, const char* barName,
                             const TProcessingRange& range, QGroupBox*& group, QScrollBar*& bar) {
        group = new QGroupBox(caption, this);
        group->setObjectName(groupName);
        bar = new QScrollBar(Qt::Horizontal, group);
        bar->setObjectName(barName);
        bar->setRange(range.Min, range.Max);
        bar->setValue(range.Neutral);
        bar->setMinimumWidth(300);
        auto* row = new QHBoxLayout(group);
        row->addWidget(bar);
        connect(bar, &QScrollBar::valueChanged, this, [this] { sbBrightnessChange(); });
    };
    make("gbBrightness", "Brightness", "sbBrightness", kBrightnessRange, gbBrightness, sbBrightness);
    make("gbContrast", "Contrast", "sbContrast", kContrastRange, gbContrast, sbContrast);
    make("gbGamma", "Gamma", "sbGamma", kGammaRange, gbGamma, sbGamma);
    auto* layout = new QVBoxLayout;
    layout->addWidget(gbBrightness);
    layout->addWidget(gbContrast);
    layout->addWidget(gbGamma);
    SetControls(layout);
    RequestPreview();
}

TProcessingRequest TfIP::CurrentRequest() const {
    // Values are always brightness, contrast and gamma, in that order.
    return {TProcessingOperation::Custom, {sbBrightness->value(), sbContrast->value(), sbGamma->value()}};
}

// Group titles show a value only after the first change; until then they show the caption alone.
void TfIP::sbBrightnessChange() {
    gbBrightness->setTitle(QString("Brightness %1").arg(sbBrightness->value()));
    gbContrast->setTitle(QString("Contrast %1").arg(sbContrast->value()));
    gbGamma->setTitle(QString("Gamma %1").arg(sbGamma->value()));
    RequestPreview();
}

// ---------------------------------------------------------------- entry points

namespace {

int RunModally(TfProcessingBase& dialog) {
    // Only FinishApply's success counts; the exec result itself is ignored.
    dialog.exec();
    return dialog.Applied() ? 1 : 0;
}

}  // namespace

int RunProcessingDialog(QWidget* owner, TProcessingTarget& target, const std::string& name, int number) {
    const TProcessingItem* item = FindProcessingItem(name, number);
    // Custom items have their own dialog; this function only logs them and returns 0.
    if (item == nullptr || item->Operation == TProcessingOperation::Custom) {
        WriteLog("TImageView", "RunProcessingDialog: no dialog " + name + " " + std::to_string(number));
        return 0;
    }
    // Without a page, no dialog is shown.
    if (target.PageBitmap() == nullptr) {
        return 0;
    }
    WriteLog("TImageView", "RunProcessingDialog BEGIN " + name + " " + std::to_string(number));
    TfProcessing dialog(target, *item, owner);
    const int result = RunModally(dialog);
    WriteLog("TImageView", "RunProcessingDialog END " + std::to_string(result));
    return result;
}

int RunCustomProcessingDialog(QWidget* owner, TProcessingTarget& target) {
    if (target.PageBitmap() == nullptr) {
        return 0;
    }
    TfIP dialog(target, owner);
    return RunModally(dialog);
}

std::function<bool(TBitmap)> ImageViewPageReplacer(TImageView& view) {
    // The view is captured by reference, so the callback must not outlive it.
    return [&view](TBitmap bitmap) {
        if (!view.HasImage() || bitmap.IsEmpty()) {
            return false;
        }
        view.ApplyEditedPage(std::move(bitmap));
        return true;
    };
}

int RunProcessingMenuItem(QWidget* owner, TImageView& view, const std::string& item,
                          std::function<bool(TBitmap)> replace) {
    const TProcessingItem* found = FindProcessingItemByName(item);
    if (found == nullptr || !view.HasImage()) {
        return 0;
    }
    TImageViewProcessingTarget target(view, std::move(replace));
    // Custom items open TfIP. Any other item is looked up again by its Dialog name and Number.
    if (found->Operation == TProcessingOperation::Custom) {
        return RunCustomProcessingDialog(owner, target);
    }
    return RunProcessingDialog(owner, target, found->Dialog, found->Number);
}

}  // namespace paxid
