/*
 * Implements the image view as a toolbar above a TImageCanvas, with all state held in TPrivate.
 * LoadImage hands decoding to the canvas, whose OnDecoded callback reapplies the remembered zoom
 * state and scroll position. The canvas's pointer, paint, scroll and layout callbacks route back
 * into this view's mouse, overlay and floater code. Edits (rotate, cut, crop, paste) work on a
 * copy of the page and install it through ReplacePage, which keeps the floater's size baseline and
 * the magnifiers in step. Saving goes through WriteBackPage or WritePageAs.
 */
#include "views/pImageView.h"

#include "app/pSettings.h"
#include "foundation/pLog.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/settings/SettingsStore.h"
#include "document/pZones.h"
#include "platform/imaging/BitmapOperations.h"
#include "views/pBitmapImage.h"
#include "views/pImageCanvas.h"
#include "views/pImageEdit.h"
#include "views/pImageViewZoom.h"
#include "views/pViewIcons.h"

#include <QApplication>
#include <QBasicTimer>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QThreadPool>
#include <QTimerEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <strings.h>

namespace paxid {

namespace {

// The image view's command codes for the automation host (group 257).
constexpr int cbImageViewHand = 16842753;
constexpr int cbImageViewSelect = 16842754;
constexpr int cbImageViewZoomIn = 16842759;
constexpr int cbImageViewZoomOut = 16842760;
constexpr int cbImageViewZoomSel = 16842761;
constexpr int cbImageViewZoomFitWidth = 16842762;
constexpr int cbImageViewZoomFitBest = 16842763;
constexpr int cbImageViewZoomFitActual = 16842764;
constexpr int cbImageViewZoom = 16842765;
constexpr int cbImageViewMouseModeChg = 16842771;
constexpr int cbImageViewRotateCCW = 16842755;
constexpr int cbImageViewRotateCW = 16842756;
constexpr int cbImageViewRotate180 = 16842757;
constexpr int cbImageViewMagifier = 16842758;
constexpr int cbImageViewZoneCreate = 16842766;
constexpr int cbImageViewZoneDestroy = 16842767;
constexpr int cbImageViewZoneDestroyAll = 16842768;
constexpr int cbImageViewZoneSelect = 16842769;
// A zone's bottom-right corner is taken within this many control pixels.
constexpr int kZoneCornerGrip = 5;
// Reported only when an OCR result that was not cancelled has reached the clipboard.
constexpr int cbImageViewOCR = 16842770;
constexpr int cbImageViewMouseDown = 16842772;
constexpr int cbImageViewMouseUp = 16842773;
constexpr int cbImageViewRgnChg = 16842774;

// Directions of timed scrolling while a selection is dragged.
constexpr int kScrollUp = 1;
// These are bit flags. A pointer near a corner sets two of them, for example up and leftward gives
// 5, and timerEvent then steps along both axes.
constexpr int kScrollDown = 2;
constexpr int kScrollLeftward = 4;
constexpr int kScrollRightward = 8;
// Every 40 ms the view scrolls 5 control pixels in each flagged direction, which is 125 pixels a
// second. The band that triggers scrolling lies within 5 pixels of the viewport's edge or beyond
// it.
constexpr int kAutoScrollMs = 40;
constexpr int kAutoScrollStep = 5;
constexpr int kAutoScrollEdge = 5;
// The selection's frame moves on at this pace.
constexpr int kFrameAnimationMs = 120;
// Title of the message boxes shown by Confirm, SaveChanges and SavePageAs.
constexpr const char* kCaption = "Paxid Viewer";
constexpr const char* kEnlargeQuestion =
    "The image in the clipboard is larger than the image.\r\nWould you like the image enlarged?";

// The zoom box's items, percent, by index.
constexpr std::array<int, 6> kZoomItems{25, 50, 75, 100, 200, 400};
// Zoom steps act only inside these factors (percent).
constexpr int kZoomInLimit = 1000;
// ZoomStep checks the factor before stepping, so 1000 % still zooms in once and 10 % still zooms
// out once; a single step may therefore pass either limit.
constexpr int kZoomOutLimit = 10;
// The scroll distance of ScrollUp, ScrollDown, ScrollLeft and ScrollRight, in control pixels.
constexpr int kKeyScroll = 10;
// Wheel units per scrolled pixel: 120 per notch gives 20 pixels.
constexpr double kWheelUnitsPerPixel = 6.0;

// For example, 75 becomes "75 %". ShowZoom looks items up by this exact text, so the items and the
// shown factor must share the format.
std::string ZoomText(int factor) { return std::to_string(factor) + " %"; }

// Swallows every key and wheel turn of the zoom box, so that only choosing
// an item from its list changes the zoom.
class TKeyEater : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true consumes the event before the box sees it. Mouse events pass through, so the
    // drop-down list still opens. The filter is installed on both the box and its line edit.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::InputMethod:
            case QEvent::Wheel:
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }
};

// Compares case-insensitively for ASCII letters, so a name that differs only in case is treated as
// the same file and its known page count survives the reload.
bool SameFileName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// Holds the view's whole state. Settings is a reference to the caller's store, which the
// destructor writes to, so the store must outlive the view.
struct TImageView::TPrivate {
    explicit TPrivate(TSettingsStore& settings) : Settings(settings) {}

    TSettingsStore& Settings;
    TImageCanvas* Canvas = nullptr;
    QToolBar* ToolBar = nullptr;
    QToolButton* tbHand = nullptr;
    QToolButton* tbSelect = nullptr;
    QToolButton* tbRotateCCW = nullptr;
    QToolButton* tbRotateCW = nullptr;
    QToolButton* tbRotate180 = nullptr;
    QToolButton* tbMagnify = nullptr;
    QToolButton* tbZoomIn = nullptr;
    QToolButton* tbZoomOut = nullptr;
    QToolButton* tbZoomSel = nullptr;
    QToolButton* tbZoomWidth = nullptr;
    QToolButton* tbZoomAll = nullptr;
    QToolButton* tbZoom11 = nullptr;
    QComboBox* cbZoom = nullptr;
    QToolButton* tbZones = nullptr;
    QToolButton* tbOCR = nullptr;
    // A hidden button; UpdateButtons keeps it disabled in every case.
    QToolButton* ToolButton1 = nullptr;
    // Every button made by the constructor's helper, plus ToolButton1. UpdateButtons first enables
    // or disables them all together and then narrows the ones that depend on a selection or on
    // zones.
    std::vector<QToolButton*> Buttons;

    std::string FFileName;
    // -1 means unknown; GetPageCount fills it in lazily from the file.
    int FPageCount = -1;
    TMouseMode FMouseMode = mmHand;
    // 0 a free factor, 1 fit width, 2 fit all, 3 actual size. OnDecoded reapplies it to each new
    // page, and the destructor stores it in the settings.
    int FZoomState = 0;
    bool FModified = false;
    bool FZonesEnabled = false;
    // The scroll position of the last page shown; it is restored after the next decode so that
    // paging through a file keeps its place.
    QPoint FSavedScroll;
    QRect FSelection;  // image pixels; empty = no region
    // Incremented by LoadImage and CloseImage; a deferred "file not found" report fires only if
    // its serial is still the current one.
    unsigned FLoadSerial = 0;
    // Guards UpdateButtons against being re-entered through the calls it makes.
    bool FUpdatingButtons = false;
    int FPageNo = 0;
    // Passed to WriteBackPage and WritePageAs; SetJpegQuality changes it.
    int FJpegQuality = 48;

    // Mouse state: image pixels for the points, control pixels for FLastMouse.
    bool FDragging = false;
    // The clamped image pixel of the last press inside the page; both the selection band and a new
    // zone start here.
    QPoint FDownPoint;
    QPoint FUpPoint;
    // The last pointer position that lay on the page, in image pixels; a zone being drawn ends
    // here.
    QPoint FMovePoint;
    // The pointer's last viewport position. Drag moves are measured from it, and auto-scroll uses
    // it as the resting pointer.
    QPoint FLastMouse;
    bool FDraggingFloater = false;
    // Handle of the zone being moved or resized; 0 when none.
    std::intptr_t FDraggedZone = 0;
    bool FResizingZone = false;  // the dragged zone's bottom-right corner moves
    // The directions currently set, as kScroll... flags; 0 stops the scroll timer.
    int FAutoScroll = 0;
    QBasicTimer ScrollTimer;
    QBasicTimer FrameTimer;
    // Runs 0 to 7, one full period of the 4-on, 4-off dash pattern.
    int FDashOffset = 0;

    // The pasted image and where it floats: offset from the display origin
    // in control pixels, for a display of FPrevDisplaySize.
    TBitmap FPaste;
    // A Qt copy of FPaste, made once when pasting so that each paint can draw it directly.
    QImage FPasteImage;
    bool FFloaterVisible = false;
    // Control pixels from the display origin to the floater's top-left corner; it is rescaled
    // whenever the display changes size.
    QPointF FFloaterOffset;
    QSize FPrevDisplaySize;
    // The floater's rectangle in viewport pixels, recomputed from FFloaterOffset by
    // UpdateFloaterPosition.
    QRect FFloaterRect;

    TAnnContainer FAnnotations;
    // An OCR result is delivered only while its generation still matches; CancelOCR and the
    // destructor increment this to drop results that are still in flight.
    unsigned FOcrGeneration = 0;
    bool FOcrRunning = false;
    // The open magnifier windows; entries leave through RemoveMagnifier or the destructor, which
    // deletes them.
    std::vector<TImageViewZoom*> FMagnifiers;

    // The zoom box shows factor; the current item follows, so that the box
    // never takes its text for a choice of the user (an editable box does so
    // when it loses the focus with the text of another item).
    void ShowZoom(int factor) const {
        // For example, a fitted factor of 133 finds no item, so the current index stays as it was
        // while the edit text still shows "133 %".
        const QString text = QString::fromStdString(ZoomText(factor));
        // No signal is sent for these programmatic changes, so nothing reacts as if the user had
        // chosen a zoom.
        const QSignalBlocker blocker(cbZoom);
        const int index = cbZoom->findText(text);
        if (index >= 0) {
            cbZoom->setCurrentIndex(index);
        }
        cbZoom->setEditText(text);
    }

    // Forwards the code and its text to the host's FOnUICommand handler; without a handler it does
    // nothing.
    void Command(TImageView& view, int code, const std::string& text) const {
        if (view.FOnUICommand) {
            view.FOnUICommand(code, text);
        }
    }
};

// Builds the toolbar and canvas, wires the buttons and canvas callbacks to this view, and then
// reads the zone switch and the last zoom from the settings. Every button starts disabled;
// UpdateButtons enables them once a page is shown.
TImageView::TImageView(TSettingsStore& settings, QWidget* parent) : QWidget(parent), d(new TPrivate(settings)) {
    setObjectName("ImageView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    d->ToolBar = new QToolBar(this);
    d->ToolBar->setObjectName("ToolBar");
    d->ToolBar->setIconSize(QSize(16, 16));
    // Each button is created disabled, added to the toolbar and appended to Buttons, so
    // UpdateButtons covers it.
    const auto button = [this](const char* name, const char* caption, std::initializer_list<const char*> icons) {
        auto* result = new QToolButton(d->ToolBar);
        result->setObjectName(name);
        result->setText(caption);
        result->setToolTip(caption);
        result->setIcon(ViewIcon(icons));
        result->setAutoRaise(true);
        result->setEnabled(false);
        d->ToolBar->addWidget(result);
        d->Buttons.push_back(result);
        return result;
    };
    d->tbHand = button("tbHand", "Drag", {"list-drag-handle-symbolic", "transform-move"});
    d->tbSelect = button("tbSelect", "Select", {"edit-select-symbolic", "selection-mode-symbolic"});
    // Hand and Select are checkable and share an exclusive button group, which tbZones joins
    // later, so at most one of the three mouse modes shows as checked.
    d->tbHand->setCheckable(true);
    d->tbSelect->setCheckable(true);
    auto* modes = new QButtonGroup(this);
    modes->addButton(d->tbHand);
    modes->addButton(d->tbSelect);
    d->ToolBar->addSeparator();
    d->tbRotateCCW = button("tbRotateCCW", "Rotate left", {"object-rotate-left-symbolic", "object-rotate-left"});
    d->tbRotateCW = button("tbRotateCW", "Rotate right", {"object-rotate-right-symbolic", "object-rotate-right"});
    d->tbRotate180 = button("tbRotate180", "Rotate 180", {"object-flip-vertical-symbolic", "object-flip-vertical"});
    d->ToolBar->addSeparator();
    d->tbMagnify = button("tbMagnify", "Magnifyer", {"system-search-symbolic", "system-search"});
    d->tbZoomIn = button("tbZoomIn", "Zoom in", {"zoom-in-symbolic", "zoom-in"});
    d->tbZoomOut = button("tbZoomOut", "Zoom out", {"zoom-out-symbolic", "zoom-out"});
    d->tbZoomSel = button("tbZoomSel", "Zoom to selection", {"edit-select-all-symbolic", "zoom-fit-best"});
    d->tbZoomWidth = button("tbZoomWidth", "Fit width", {"view-continuous-symbolic", "zoom-fit-width"});
    d->tbZoomAll = button("tbZoomAll", "Fit all", {"zoom-fit-best-symbolic", "zoom-fit-best"});
    d->tbZoom11 = button("tbZoom11", "Actual size", {"zoom-original-symbolic", "zoom-original"});

    d->cbZoom = new QComboBox(d->ToolBar);
    d->cbZoom->setObjectName("cbZoom");
    // The box is editable but its line edit is read-only. It can therefore show a factor that is
    // not one of the items, such as a fitted 133 %, while the user can only pick from the list.
    d->cbZoom->setEditable(true);
    d->cbZoom->setInsertPolicy(QComboBox::NoInsert);
    d->cbZoom->lineEdit()->setReadOnly(true);
    d->cbZoom->setFixedWidth(81);
    for (const int factor : kZoomItems) {
        d->cbZoom->addItem(QString::fromStdString(ZoomText(factor)));
    }
    d->cbZoom->setEnabled(false);
    // The filter is a child of the box and is destroyed with it.
    auto* eater = new TKeyEater(d->cbZoom);
    d->cbZoom->installEventFilter(eater);
    d->cbZoom->lineEdit()->installEventFilter(eater);
    d->ToolBar->addWidget(d->cbZoom);
    // activated fires only for a choice from the list. Index 2, for example, gives 75 and a zoom
    // of 0.75, and it leaves any fit mode for the free state 0.
    connect(d->cbZoom, &QComboBox::activated, this, [this](int index) {
        if (!HasImage() || index < 0 || index >= static_cast<int>(kZoomItems.size())) {
            return;
        }
        const int factor = kZoomItems[static_cast<std::size_t>(index)];
        d->Canvas->SetZoom(factor / 100.0);
        d->FZoomState = 0;
        d->ShowZoom(factor);
        d->Command(*this, cbImageViewZoom, "cbImageViewZoom " + std::to_string(factor));
    });

    d->ToolBar->addSeparator();
    d->tbZones = button("tbZones", "Zones", {"view-grid-symbolic", "view-grid"});
    d->tbZones->setCheckable(true);
    // Joining the group makes Zones exclusive with Hand and Select.
    modes->addButton(d->tbZones);
    d->tbOCR = button("tbOCR", "OCR to clipboard", {"format-text-plaintext-symbolic", "text-x-generic"});
    auto* popOCR = new QMenu(d->tbOCR);
    popOCR->setObjectName("popOCR");
    QAction* popiOCRtoClipboard = popOCR->addAction("OCR to clipboard");
    popiOCRtoClipboard->setObjectName("popiOCRtoClipboard");
    popOCR->addSeparator();
    QAction* popiDeleteallzones = popOCR->addAction("Delete all zones");
    popiDeleteallzones->setObjectName("popiDeleteallzones");
    connect(popiOCRtoClipboard, &QAction::triggered, this, [this] { OCRToClipboard(); });
    connect(popiDeleteallzones, &QAction::triggered, this, [this] { DeleteAllZones(); });
    d->tbOCR->setMenu(popOCR);
    // A click on the button runs its own action (start or cancel OCR); the arrow opens the menu
    // with OCR and Delete all zones.
    d->tbOCR->setPopupMode(QToolButton::MenuButtonPopup);
    d->tbOCR->setFixedWidth(36);
    d->ToolButton1 = new QToolButton(d->ToolBar);
    d->ToolButton1->setObjectName("ToolButton1");
    d->ToolButton1->setEnabled(false);
    // addWidget returns the toolbar action that holds the widget; hiding that action hides the
    // button.
    d->ToolBar->addWidget(d->ToolButton1)->setVisible(false);
    d->Buttons.push_back(d->ToolButton1);
    layout->addWidget(d->ToolBar);

    d->Canvas = new TImageCanvas(this);
    d->Canvas->setObjectName("LEAD");
    layout->addWidget(d->Canvas, 1);

    connect(d->tbZoomIn, &QToolButton::clicked, this, [this] {
        d->Command(*this, cbImageViewZoomIn, "cbImageViewZoomIn");
        // Only the sign of the amount matters to ZoomStep; the step size comes from the view's
        // size.
        ZoomStep(50);
    });
    connect(d->tbZoomOut, &QToolButton::clicked, this, [this] {
        d->Command(*this, cbImageViewZoomOut, "cbImageViewZoomOut");
        ZoomStep(-50);
    });
    connect(d->tbZoomSel, &QToolButton::clicked, this, [this] {
        d->Command(*this, cbImageViewZoomSel, "cbImageViewZoomSel");
        // GetSelectionRect returns false without a selection, so the button does nothing then.
        int left = 0, top = 0, width = 0, height = 0;
        if (GetSelectionRect(left, top, width, height)) {
            ZoomToSelection(left, top, width, height);
        }
    });
    connect(d->tbRotateCCW, &QToolButton::clicked, this, [this] { RotateLeft(); });
    connect(d->tbRotateCW, &QToolButton::clicked, this, [this] { RotateRight(); });
    connect(d->tbRotate180, &QToolButton::clicked, this, [this] { Rotate180(); });
    connect(d->tbMagnify, &QToolButton::clicked, this, [this] { OpenMagnifier(); });
    connect(d->tbZones, &QToolButton::clicked, this, [this] { SetMouseMode(mmZone); });
    // The same button starts OCR, or cancels the running one.
    connect(d->tbOCR, &QToolButton::clicked, this, [this] {
        if (OCRRunning()) {
            CancelOCR();
        } else {
            OCRToClipboard();
        }
    });
    connect(d->tbZoomWidth, &QToolButton::clicked, this, [this] { FitWidth(); });
    connect(d->tbZoomAll, &QToolButton::clicked, this, [this] { FitBest(); });
    connect(d->tbZoom11, &QToolButton::clicked, this, [this] { ActualSize(); });
    connect(d->tbHand, &QToolButton::clicked, this, [this] {
        SetMouseMode(mmHand);
        d->Command(*this, cbImageViewHand, "cbImageViewHand");
    });
    connect(d->tbSelect, &QToolButton::clicked, this, [this] {
        SetMouseMode(mmSelect);
        d->Command(*this, cbImageViewSelect, "cbImageViewSelect");
    });

    // Runs for every finished decode. On success it adopts the decoder's page count only when none
    // is known yet, reapplies the zoom state, restores the scroll position and resets the
    // floater's size baseline. Buttons and OnLoaded are updated on failure too.
    d->Canvas->OnDecoded = [this](bool ok, const std::string& reason, int totalPages) {
        if (ok) {
            if (d->FPageCount < 1 && totalPages >= 1) {
                d->FPageCount = totalPages;
            }
            WriteLog("TImageView", std::string(81, '*'));
            WriteLog("TImageView", "Image is displayed");
            // States 1 to 3 refit or reset each new page; in state 0 the canvas keeps its current
            // factor.
            switch (d->FZoomState) {
                case 1:
                    FitWidth();
                    break;
                case 2:
                    FitBest();
                    break;
                case 3:
                    ActualSize();
                    break;
                default:
                    break;  // the zoom factor of the previous page stays
            }
            // Set after the zoom is reapplied, so the position refers to the new page's layout.
            d->Canvas->SetScrollPosition(d->FSavedScroll);
            d->FPrevDisplaySize = d->Canvas->DisplaySize();
            RefreshMagnifiers();
        }
        UpdateButtons();
        if (OnLoaded) {
            OnLoaded(ok, reason);
        }
    };
    d->Canvas->OnPointerMoved = [this](QPoint position) { MouseMoved(position); };
    d->Canvas->OnMousePressed = [this](QPoint position, Qt::MouseButton button) { MousePressed(position, button); };
    d->Canvas->OnMouseReleased = [this](QPoint position, Qt::MouseButton button) { MouseReleased(position, button); };
    d->Canvas->OnPaintOverlay = [this](QPainter& painter) { PaintOverlay(painter); };
    d->Canvas->OnScrolled = [this] { UpdateFloaterPosition(); };
    d->Canvas->OnWheel = [this](int delta) { FrameMouseWheel(delta); };
    // Runs after any zoom or display-size change. The floater's offset is scaled by the change, so
    // it stays on the same page pixels: if the display width goes from 1000 to 500, an offset of
    // 200 becomes 100.
    d->Canvas->OnLayoutChanged = [this] {
        if (!HasImage()) {
            return;
        }
        d->ShowZoom(PaintZoomFactor());
        // The floater keeps its place on the page when the display changes size.
        const QSize display = d->Canvas->DisplaySize();
        // Without an earlier display size there is nothing to scale from, and the division would
        // be by zero.
        if (d->FPrevDisplaySize.width() > 0 && d->FPrevDisplaySize.height() > 0) {
            d->FFloaterOffset = QPointF(
                std::round(static_cast<double>(display.width()) / d->FPrevDisplaySize.width() * d->FFloaterOffset.x()),
                std::round(static_cast<double>(display.height()) / d->FPrevDisplaySize.height() *
                           d->FFloaterOffset.y()));
            UpdateFloaterPosition();
        }
        d->FPrevDisplaySize = display;
    };
    d->Canvas->OnPagePainted = [this] {
        if (OnPagePainted) {
            OnPagePainted();
        }
    };

    // Zones and OCR stay off unless the user's settings switch them on.
    const std::optional<std::string> zones = settings.ReadString("Settings", "ZonesEnabled");
    // Only the text "True", in any letter case, turns zones on; a missing or different value
    // leaves them off.
    d->FZonesEnabled = zones.has_value() && ::strcasecmp(zones->c_str(), "True") == 0;
    // The frame timer runs for the widget's whole lifetime; its ticks do nothing while there is no
    // selection.
    d->FrameTimer.start(kFrameAnimationMs, this);

    // The zoom of the last run: a fit mode, the actual size, or a free factor.
    const TViewerSettings stored = ReadViewerSettings(settings);
    // The stored state is kept even when it is not 0 to 3; in that case the canvas keeps its
    // defaults and OnDecoded leaves the zoom alone.
    d->FZoomState = stored.ImageZoomState;
    switch (d->FZoomState) {
        case 0:
            // The setting is stored in percent, so 150 becomes a factor of 1.5.
            d->Canvas->SetZoom(stored.ImageZoom / 100.0);
            break;
        case 1:
            d->Canvas->SetSizeMode(smFitSides);
            break;
        case 2:
            d->Canvas->SetSizeMode(smFit);
            break;
        case 3:
            d->Canvas->SetZoom(1.0);
            break;
        default:
            break;
    }
    UpdateButtons();
}

// Stores the zoom, cuts the children's signals, drops any OCR still running, deletes the
// magnifiers and clears the canvas callbacks, because the canvas outlives this body while its
// callbacks capture this.
TImageView::~TImageView() {
    // Settings are written once, when the view goes; a failing write is logged.
    try {
        // PaintZoomFactor is the canvas zoom rounded to percent, so in a fit mode the factor the
        // fit produced is what gets stored.
        const std::vector<TSettingValue> values{{"Pos", "ImageZoomState", std::to_string(d->FZoomState)},
                                                {"Pos", "ImageZoom", std::to_string(PaintZoomFactor())}};
        if (!d->Settings.WriteValues(values)) {
            WriteLog("TImageView", "the zoom settings could not be written");
        }
    } catch (const std::exception& error) {
        WriteLog("TImageView", std::string("the zoom settings could not be written: ") + error.what());
    }
    // The children outlive this object's members: nothing they signal while
    // they are destroyed (a focus change, a last resize) may reach it.
    for (QObject* child : findChildren<QObject*>()) {
        // Disconnects every signal connection from the child to this view.
        child->disconnect(this);
    }
    // A result that is still queued then finds another generation, or a null guard once the view
    // has gone, and is dropped.
    ++d->FOcrGeneration;
    // The busy cursor set when OCR started would otherwise stay after the view has gone.
    if (d->FOcrRunning) {
        QGuiApplication::restoreOverrideCursor();
    }
    for (TImageViewZoom* magnifier : d->FMagnifiers) {
        // Each magnifier is detached before it is deleted, as RemoveMagnifier also does.
        magnifier->Detach();
        delete magnifier;
    }
    d->FMagnifiers.clear();
    d->FAnnotations.Clear();
    // The canvas is destroyed with the children after this body; cleared callbacks keep it from
    // calling into a view that is already destroyed.
    d->Canvas->OnDecoded = nullptr;
    d->Canvas->OnMousePressed = nullptr;
    d->Canvas->OnMouseReleased = nullptr;
    d->Canvas->OnPaintOverlay = nullptr;
    d->Canvas->OnScrolled = nullptr;
    d->Canvas->OnPointerMoved = nullptr;
    d->Canvas->OnWheel = nullptr;
    d->Canvas->OnLayoutChanged = nullptr;
    d->Canvas->OnPagePainted = nullptr;
    WriteLog("TImageView", "Destroy");
}

// Returns 0 once decoding has started and 1 for an empty name or a missing file. The outcome
// reaches OnLoaded later in both cases, except for an empty name, which reports nothing.
// Everything tied to the old page is reset first: selection, zones, floater and any drag.
int TImageView::LoadImage(const std::string& fileName, int pageNo, int pageCount) {
    const unsigned serial = ++d->FLoadSerial;
    // Saved only while a page is shown, so after a failed load the earlier position is still
    // remembered.
    if (HasImage()) {
        d->FSavedScroll = d->Canvas->ScrollPosition();
    }
    d->FModified = false;
    d->FSelection = {};
    d->FPageNo = pageNo;
    d->FAnnotations.Clear();
    d->FPaste = {};
    d->FPasteImage = {};
    d->FFloaterVisible = false;
    d->FFloaterRect = {};
    d->FDragging = false;
    d->FAutoScroll = 0;
    d->ScrollTimer.stop();
    // The page count is kept only when the same file is reloaded.
    if (!SameFileName(fileName, d->FFileName)) {
        d->FPageCount = -1;
    }
    d->FFileName = fileName;
    std::error_code error;
    // The error_code overload throws no exception; a file that cannot be checked counts as
    // missing.
    if (fileName.empty() || !std::filesystem::exists(fileName, error)) {
        d->Canvas->Clear();
        UpdateButtons();
        if (!fileName.empty()) {
            // Deferred, so the report arrives after LoadImage has returned, as a decode's report
            // does. A later load or close changes the serial and silences it.
            QTimer::singleShot(0, this, [this, serial, fileName] {
                if (serial == d->FLoadSerial && OnLoaded) {
                    OnLoaded(false, "file not found: " + fileName);
                }
            });
        }
        return 1;
    }
    // A count given by the caller is taken only when it is above 1; otherwise the count is learned
    // from the decoder or from GetPageCount.
    if (pageCount > 1) {
        d->FPageCount = pageCount;
    }
    // A missing file is not logged; the page presentation decides what to say.
    WriteLog("TImageView", "LoadImage BEGIN " + fileName + " page " + std::to_string(pageNo));
    d->Canvas->StartLoad(fileName, pageNo);
    WriteLog("TImageView", "LoadImage END: decoding in the background");
    return 0;
}

// Incrementing the serial drops any "file not found" report still pending from LoadImage.
void TImageView::CloseImage() {
    ++d->FLoadSerial;
    if (HasImage()) {
        d->FSavedScroll = d->Canvas->ScrollPosition();
    }
    d->FFileName.clear();
    d->FPageCount = -1;
    d->FModified = false;
    d->FSelection = {};
    d->FAnnotations.Clear();
    d->FPaste = {};
    d->FPasteImage = {};
    d->FFloaterVisible = false;
    d->FFloaterRect = {};
    d->Canvas->Clear();
    UpdateButtons();
}

bool TImageView::HasImage() const { return d->Canvas->HasImage(); }
bool TImageView::Loading() const { return d->Canvas->Loading(); }
// Busy also covers the rescaling of the cache after a zoom change, not only decoding.
bool TImageView::Busy() const { return d->Canvas->Loading() || d->Canvas->Rendering(); }
const std::string& TImageView::FileName() const { return d->FFileName; }
TImageCanvas* TImageView::Canvas() const { return d->Canvas; }

// Zooms by shrinking (in) or growing (out) the visible area on each side and fitting that
// rectangle to the view. With a client of 800x600 and a page displayed 2000 high, the inset is 60,
// so zooming in fits an area 120 pixels smaller to the view.
void TImageView::ZoomStep(int amount) {
    if (!HasImage()) {
        return;
    }
    const int factor = PaintZoomFactor();
    // Nothing happens above 1000 % when zooming in or below 10 % when zooming out.
    if ((amount > 0 && factor > kZoomInLimit) || (amount < 0 && factor < kZoomOutLimit)) {
        return;
    }
    const int sign = amount > 0 ? 1 : amount < 0 ? -1 : 0;
    const QSize client = d->Canvas->ClientSize();
    const QSize view = d->Canvas->ViewportSize();
    // A page shorter than the view is measured by its displayed height: with 300 pixels shown, the
    // inset is 30.
    int inset = sign * (std::min(d->Canvas->DisplaySize().height(), client.height()) / 10);
    const int smaller = std::min(client.width(), client.height());
    // The inset is limited so the rectangle keeps some size. For a client 10 wide and 600 high,
    // the inset of 60 would remove 120 pixels, so it becomes 10 / 3 = 3.
    if (std::abs(2 * inset) >= smaller) {
        inset = sign * (smaller / 3);
    }
    // Inset (zoom in) or outset (zoom out) on each side of the visible part;
    // an empty rectangle, as in a view of no size, changes nothing.
    const QRectF rect(inset, inset, view.width() - 2 * inset, view.height() - 2 * inset);
    // False for an empty rectangle or an empty view; the zoom state and the zoom box are then left
    // as they were.
    if (!d->Canvas->ZoomToClientRect(rect)) {
        return;
    }
    // Any step leaves a fit mode, so the next page keeps the factor instead of refitting.
    d->FZoomState = 0;
    d->ShowZoom(PaintZoomFactor());
    d->Command(*this, cbImageViewZoom, "cbImageViewZoom " + std::to_string(PaintZoomFactor()));
}

// Fits an image-pixel rectangle to the view. A negative width or height is turned round first:
// left 100 with width -40 becomes left 60 with width 40. Above 1000 % it does nothing.
void TImageView::ZoomToSelection(int left, int top, int width, int height) {
    if (!HasImage() || PaintZoomFactor() > kZoomInLimit) {
        return;
    }
    if (width < 0) {
        left += width;
        width = -width;
    }
    if (height < 0) {
        top += height;
        height = -height;
    }
    // The selection's corners in control pixels.
    const double zoom = d->Canvas->Zoom();
    // The origin is negative while the view is scrolled, so adding it gives viewport positions of
    // the corners.
    const QPoint origin = d->Canvas->DisplayOrigin();
    const double x1 = std::round(zoom * left) + origin.x();
    const double y1 = std::round(zoom * top) + origin.y();
    const double x2 = std::round(zoom * (left + width)) + origin.x();
    const double y2 = std::round(zoom * (top + height)) + origin.y();
    if (!d->Canvas->ZoomToClientRect(QRectF(x1, y1, x2 - x1, y2 - y1))) {
        return;
    }
    d->FZoomState = 0;
    d->ShowZoom(PaintZoomFactor());
    d->Command(*this, cbImageViewZoom, "cbImageViewZoom " + std::to_string(PaintZoomFactor()));
}

// FitWidth, FitBest and ActualSize set states 1, 2 and 3, which OnDecoded and the stored settings
// use.
void TImageView::FitWidth() {
    if (!HasImage()) {
        return;
    }
    d->Canvas->SetSizeMode(smFitSides);
    d->FZoomState = 1;
    d->ShowZoom(PaintZoomFactor());
    d->Command(*this, cbImageViewZoomFitWidth, "cbImageViewZoomFitWidth");
}

void TImageView::FitBest() {
    if (!HasImage()) {
        return;
    }
    d->Canvas->SetSizeMode(smFit);
    d->FZoomState = 2;
    d->ShowZoom(PaintZoomFactor());
    d->Command(*this, cbImageViewZoomFitBest, "cbImageViewZoomFitBest");
}

void TImageView::ActualSize() {
    if (!HasImage()) {
        return;
    }
    d->Canvas->SetZoom(1.0);
    d->FZoomState = 3;
    d->ShowZoom(PaintZoomFactor());
    d->Command(*this, cbImageViewZoomFitActual, "cbImageViewZoomFitActual");
}

void TImageView::ScrollUp() { d->Canvas->ScrollBy(0, -kKeyScroll); }
void TImageView::ScrollDown() { d->Canvas->ScrollBy(0, kKeyScroll); }
void TImageView::ScrollLeft() { d->Canvas->ScrollBy(-kKeyScroll, 0); }
void TImageView::ScrollRight() { d->Canvas->ScrollBy(kKeyScroll, 0); }

void TImageView::FrameMouseWheel(int delta) {
    if (!HasImage()) {
        return;
    }
    // 120 units (one notch) scroll 20 control pixels. A positive delta, a turn away from the user,
    // scrolls up; -240 scrolls 40 pixels down.
    d->Canvas->ScrollBy(0, -static_cast<int>(std::lround(delta / kWheelUnitsPerPixel)));
}

bool TImageView::CenterImage() const { return d->Canvas->CenterImage(); }
void TImageView::SetCenterImage(bool center) { d->Canvas->SetCenterImage(center); }
int TImageView::ZoomState() const { return d->FZoomState; }
// The zoom rounded to whole percent: 0.333 gives 33 and 1.5 gives 150.
int TImageView::PaintZoomFactor() const { return static_cast<int>(std::lround(d->Canvas->Zoom() * 100.0)); }

// Any mode change stops auto-scrolling. Hand mode drops the selection while a page is shown, and
// zone mode switches the centring of the display off.
void TImageView::SetMouseMode(TMouseMode mode) {
    d->FMouseMode = mode;
    d->FAutoScroll = 0;
    d->ScrollTimer.stop();
    if (mode == mmHand && HasImage()) {
        d->FSelection = {};
    }
    if (mode == mmZone) {
        SetCenterImage(false);
    }
    // Indexed by the mode's value to name it in the command text.
    static constexpr std::array<const char*, 3> kNames{"mmHand", "mmSelect", "mmZone"};
    d->Command(*this, cbImageViewMouseModeChg,
               std::string("cbImageViewMouseModeChg ") + kNames[static_cast<std::size_t>(mode)]);
    UpdateButtons();
}

TMouseMode TImageView::MouseMode() const { return d->FMouseMode; }

bool TImageView::GetSelectionRect(int& left, int& top, int& width, int& height) const {
    if (!HasSelection()) {
        left = top = width = height = 0;
        return false;
    }
    left = d->FSelection.left();
    top = d->FSelection.top();
    width = d->FSelection.width();
    height = d->FSelection.height();
    return true;
}

// A rectangle left over without a page does not count as a selection.
bool TImageView::HasSelection() const { return HasImage() && !d->FSelection.isEmpty(); }

// A width or height of 0 or less clears the selection. Otherwise it is clipped to the page: (-10,
// -10, 50, 50) becomes (0, 0, 40, 40).
void TImageView::SetSelectionRect(int left, int top, int width, int height) {
    QRect selection = (width > 0 && height > 0) ? QRect(left, top, width, height) : QRect();
    if (const TBitmap* bitmap = Bitmap()) {
        // A selection reaching beyond the page is clipped to it.
        selection = selection.intersected(QRect(0, 0, bitmap->Width(), bitmap->Height()));
    }
    d->FSelection = selection;
    d->Canvas->viewport()->update();
    UpdateButtons();
}

bool TImageView::IsModified() const { return d->FModified; }

void TImageView::SetModified(bool value) {
    d->FModified = value;
    UpdateButtons();
}

// Returns the known count, or -1 when there is no file. Otherwise it asks the file once and caches
// a count of 1 or more; on failure it stays -1 and the next call asks again.
int TImageView::GetPageCount() {
    if (d->FPageCount >= 1 || d->FFileName.empty()) {
        return d->FPageCount;
    }
    TImageFileInfo info;
    if (FileInfo(d->FFileName, 0, info) == kImagingSuccess && info.TotalPages >= 1) {
        d->FPageCount = info.TotalPages;
    }
    return d->FPageCount;
}

// A call made while another is running returns at once. OnButtonsChanged fires after each full
// pass.
void TImageView::UpdateButtons() {
    if (d->FUpdatingButtons) {
        return;
    }
    d->FUpdatingButtons = true;
    const bool image = HasImage();
    for (QToolButton* button : d->Buttons) {
        // Clears any pressed look left over from a click whose button has just been disabled.
        button->setDown(false);
        button->setEnabled(image && button != d->ToolButton1);
    }
    d->cbZoom->setEnabled(image);
    d->tbZoomSel->setEnabled(image && HasSelection());
    d->tbMagnify->setEnabled(image && HasSelection());
    // Zones and OCR need both a page and the zone switch from the settings or from
    // SetZonesEnabled.
    d->tbZones->setEnabled(image && d->FZonesEnabled);
    d->tbOCR->setEnabled(image && d->FZonesEnabled);
    d->tbHand->setChecked(d->FMouseMode == mmHand);
    d->tbSelect->setChecked(d->FMouseMode == mmSelect);
    d->tbZones->setChecked(d->FMouseMode == mmZone);
    if (image) {
        d->ShowZoom(PaintZoomFactor());
        // The cursor is reset for the last known pointer position, since the mode or floater state
        // may have changed.
        SetCursorFor(d->FLastMouse, false);
    }
    d->FUpdatingButtons = false;
    if (OnButtonsChanged) {
        OnButtonsChanged();
    }
}

// Sends text such as "120x45  (S: 10x20 D: 110x80 WH: 100x60)  r:255 g:255 b:255": the pixel under
// the pointer, the start and end corners of the band being dragged or of the selection, their
// size, and the pixel's colour.
void TImageView::UpdateStatus(int x, int y) {
    if (!OnStatus || !HasImage()) {
        return;
    }
    const TBitmap& bitmap = *d->Canvas->Bitmap();
    const QPointF point = d->Canvas->ViewportToImage(QPoint(x, y));
    // Clamped to the last column and row, so the pixel read is on the page.
    const int imageX = std::max(0, std::min(static_cast<int>(std::floor(point.x())), bitmap.Width() - 1));
    const int imageY = std::max(0, std::min(static_cast<int>(std::floor(point.y())), bitmap.Height() - 1));
    int left = 0, top = 0, right = 0, bottom = 0;
    // During a selection drag the rectangle runs from the press to the pointer, before any
    // selection exists.
    if (d->FDragging && d->FMouseMode == mmSelect) {
        left = std::min(d->FDownPoint.x(), imageX);
        top = std::min(d->FDownPoint.y(), imageY);
        right = std::max(d->FDownPoint.x(), imageX);
        bottom = std::max(d->FDownPoint.y(), imageY);
    } else if (HasSelection()) {
        // Here the end corner is exclusive: left plus width.
        left = d->FSelection.left();
        top = d->FSelection.top();
        right = left + d->FSelection.width();
        bottom = top + d->FSelection.height();
    }
    const TColor color = bitmap.PixelColor(imageX, imageY);
    char text[200];
    // With no rectangle (equal corners), only the position is shown.
    if (left == right && top == bottom) {
        std::snprintf(text, sizeof text, "%dx%d", imageX, imageY);
    } else {
        std::snprintf(text, sizeof text, "%dx%d  (S: %dx%d D: %dx%d WH: %dx%d)", imageX, imageY, left, top, right,
                      bottom, right - left, bottom - top);
    }
    char colour[64];
    std::snprintf(colour, sizeof colour, "  r:%d g:%d b:%d", color.Red, color.Green, color.Blue);
    OnStatus(std::string(text) + colour);
}


// ---- mouse ------------------------------------------------------------------------------

namespace {

// The image pixel under a viewport position (not clamped).
QPoint ImagePoint(const TImageCanvas& canvas, QPoint position) {
    // floor, not truncation, so a point half a pixel left of the page gives -1 instead of 0 and
    // stays off the page.
    const QPointF point = canvas.ViewportToImage(position);
    return {static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y()))};
}

// The limits are the width and height themselves, one past the last pixel, so a band dragged to
// the far edge covers the last column and row.
QPoint Clamped(QPoint point, int width, int height) {
    return {std::clamp(point.x(), 0, width), std::clamp(point.y(), 0, height)};
}

// The rectangle between two image points, normalised: its width is the
// distance of the points (a press and a release on the same pixel give none).
QRect Between(QPoint a, QPoint b) {
    // For example, (10, 10) and (15, 12) give a 5x2 rectangle at (10, 10); the same point twice
    // gives an empty one.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())))
        .adjusted(0, 0, -1, -1);
}

// normalized, so the result is valid whatever the order of the corners after conversion.
QRectF ViewportRect(const TImageCanvas& canvas, const TAnnRect& rect) {
    const QPointF topLeft = canvas.ImageToViewport(QPointF(rect.Left, rect.Top));
    const QPointF bottomRight = canvas.ImageToViewport(QPointF(rect.Right, rect.Bottom));
    return QRectF(topLeft, bottomRight).normalized();
}

}  // namespace

const TBitmap* TImageView::Bitmap() const { return d->Canvas->Bitmap(); }
int TImageView::PageNo() const { return d->FPageNo; }

// Returns the zone under a viewport position, with Corner set when the position is near its
// bottom-right corner; a handle of 0 means none.
TImageView::TZoneHit TImageView::ZoneAt(QPoint position) const {
    const auto& objects = d->FAnnotations.Objects();
    // The topmost zone first: the last one drawn.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        // Hidden zones can be neither picked nor dragged.
        if (!it->Visible) {
            continue;
        }
        const QRectF rect = ViewportRect(*d->Canvas, it->Rect);
        // The corner is tested before containment, so a press up to 5 pixels outside a zone's
        // bottom-right corner still resizes it.
        const QPointF corner = rect.bottomRight();
        if (std::abs(position.x() - corner.x()) <= kZoneCornerGrip &&
            std::abs(position.y() - corner.y()) <= kZoneCornerGrip) {
            return {it->Handle, true};
        }
        if (rect.contains(position)) {
            return {it->Handle, false};
        }
    }
    return {};
}

// Auto-scrolling applies only to a selection drag; in every other case the flags clear and the
// timer stops.
void TImageView::AutoScrollFrom(QPoint position) {
    d->FAutoScroll = 0;
    if (d->FDragging && d->FMouseMode == mmSelect) {
        const QSize view = d->Canvas->ViewportSize();
        if (position.x() < kAutoScrollEdge) d->FAutoScroll |= kScrollLeftward;
        if (position.y() < kAutoScrollEdge) d->FAutoScroll |= kScrollUp;
        if (position.x() > view.width() - kAutoScrollEdge) d->FAutoScroll |= kScrollRightward;
        if (position.y() > view.height() - kAutoScrollEdge) d->FAutoScroll |= kScrollDown;
    }
    if (d->FAutoScroll != 0) {
        // A running timer is left alone; restarting it on every move would keep pushing back its
        // next tick.
        if (!d->ScrollTimer.isActive()) {
            d->ScrollTimer.start(kAutoScrollMs, this);
        }
    } else {
        d->ScrollTimer.stop();
    }
}

// Order of precedence: a running OCR keeps its cursor, then zone mode, then select mode, then a
// visible floater, and finally the open or closed hand.
void TImageView::SetCursorFor(QPoint position, bool pressed) {
    QWidget* viewport = d->Canvas->viewport();
    if (d->FOcrRunning) {
        return;  // the busy cursor stays while OCR runs
    }
    if (d->FMouseMode == mmZone) {
        // During a drag the dragged zone decides the cursor, so the resize or move cursor stays
        // even when the pointer runs ahead of the zone.
        const TZoneHit hit = d->FDraggedZone != 0 ? TZoneHit{d->FDraggedZone, d->FResizingZone} : ZoneAt(position);
        viewport->setCursor(hit.Handle == 0 ? Qt::ArrowCursor : hit.Corner ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
        return;
    }
    if (d->FMouseMode != mmHand) {
        viewport->setCursor(Qt::ArrowCursor);
        return;
    }
    if (d->FFloaterVisible) {
        viewport->setCursor(d->FFloaterRect.contains(position) ? Qt::SizeAllCursor : Qt::ArrowCursor);
        return;
    }
    viewport->setCursor(pressed || d->FDragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

// Records the press, then handles a floater, a new band or a zone grab. A press right of or below
// the page leaves FDownPoint and FDragging as they were.
void TImageView::MousePressed(QPoint position, Qt::MouseButton button) {
    if (!HasImage()) {
        return;
    }
    const TBitmap& bitmap = *Bitmap();
    const QPoint point = ImagePoint(*d->Canvas, position);
    d->FLastMouse = position;
    if (point.x() < bitmap.Width() && point.y() < bitmap.Height()) {
        d->FDownPoint = Clamped(point, bitmap.Width(), bitmap.Height());
        // Only the left button starts a drag, and only on the page; a press above or left of it is
        // clamped into FDownPoint but starts no drag.
        d->FDragging = button == Qt::LeftButton && point.x() >= 0 && point.y() >= 0;
    }
    d->FDraggingFloater = false;
    d->FDraggedZone = 0;
    d->FResizingZone = false;
    if (button == Qt::LeftButton) {
        // With a floater showing, a left press inside it drags it, a press outside places it onto
        // the page, and so does a press of any other button.
        if (d->FFloaterVisible) {
            if (d->FFloaterRect.contains(position)) {
                d->FDraggingFloater = true;
                d->FDragging = true;
            } else {
                CommitPaste();
                SetModified(true);
            }
        } else if (d->FDragging && d->FMouseMode == mmSelect) {
            // A new rubber band: the old region goes.
            d->FSelection = {};
            UpdateButtons();
        } else if (d->FDragging && d->FMouseMode == mmZone) {
            // A press on a zone's bottom-right corner resizes it, elsewhere on
            // it moves it; beside every zone a new one is drawn.
            const TZoneHit hit = ZoneAt(position);
            d->FDraggedZone = hit.Handle;
            d->FResizingZone = hit.Corner;
            if (hit.Handle != 0) {
                d->Command(*this, cbImageViewZoneSelect, "cbImageViewZoneSelect");
            }
        }
    } else if (d->FFloaterVisible) {
        // A press with any other button also places the floater and marks the page modified.
        CommitPaste();
        SetModified(true);
    }
    AutoScrollFrom(position);
    SetCursorFor(position, button == Qt::LeftButton);
    d->Command(*this, cbImageViewMouseDown, "cbImageViewMouseDown");
    d->Canvas->viewport()->update();
}

// Updates the status and cursor. While dragging, the move since FLastMouse drives the floater, the
// hand scroll, the selection band or the grabbed zone.
void TImageView::MouseMoved(QPoint position) {
    if (!HasImage()) {
        return;
    }
    const TBitmap& bitmap = *Bitmap();
    const QPoint point = ImagePoint(*d->Canvas, position);
    // FMovePoint only follows positions on the page, so the end of a zone being drawn stays inside
    // it.
    if (point.x() >= 0 && point.y() >= 0 && point.x() < bitmap.Width() && point.y() < bitmap.Height()) {
        d->FMovePoint = point;
    }
    UpdateStatus(position.x(), position.y());
    SetCursorFor(position, false);
    if (d->FDragging) {
        const QPoint moved = position - d->FLastMouse;
        if (d->FDraggingFloater) {
            d->FFloaterOffset += QPointF(moved);
            UpdateFloaterPosition();
        } else if (d->FMouseMode == mmHand) {
            // The page follows the hand.
            d->Canvas->ScrollBy(-moved.x(), -moved.y());
        } else if (d->FMouseMode == mmSelect) {
            // The band's end is clamped to the page; a band with no width or height leaves no
            // selection.
            const QPoint corner = Clamped(point, bitmap.Width(), bitmap.Height());
            d->FSelection = Between(d->FDownPoint, corner);
            if (d->FSelection.width() <= 0 || d->FSelection.height() <= 0) {
                d->FSelection = {};
            }
            AutoScrollFrom(position);
            UpdateButtons();
            d->Command(*this, cbImageViewRgnChg, "cbImageViewRgnChg");
        } else if (d->FMouseMode == mmZone && d->FDraggedZone != 0) {
            if (const TAnnObject* zone = d->FAnnotations.Find(d->FDraggedZone)) {
                // A zero zoom is replaced by 1 to avoid dividing by zero.
                const double zoom = d->Canvas->Zoom() > 0 ? d->Canvas->Zoom() : 1.0;
                TAnnRect rect = zone->Rect;
                // The move is converted to image pixels. At zoom 4, a 1-pixel move gives 0.25,
                // which rounds to 0.
                const double dx = std::round(moved.x() / zoom);
                const double dy = std::round(moved.y() / zoom);
                // When neither axis moves a whole pixel, the function returns before FLastMouse is
                // updated, so the move adds up: 2 pixels at zoom 4 give 0.5, which rounds to 1.
                if (dx != 0 || dy != 0) {
                    if (d->FResizingZone) {
                        // Never smaller than one pixel each way.
                        rect.Right = std::max(rect.Left + 1, rect.Right + dx);
                        rect.Bottom = std::max(rect.Top + 1, rect.Bottom + dy);
                    } else {
                        rect.Left += dx;
                        rect.Right += dx;
                        rect.Top += dy;
                        rect.Bottom += dy;
                    }
                    d->FAnnotations.SetRect(d->FDraggedZone, rect);
                } else {
                    return;  // less than a pixel of the page: wait for more
                }
            }
        }
        d->Canvas->viewport()->update();
    }
    // Taken last, so the next move's difference starts where this one ended.
    d->FLastMouse = position;
}

// Ends any drag. A left-button drag in zone mode that neither grabbed a zone nor moved the floater
// creates a zone from the press to the release point.
void TImageView::MouseReleased(QPoint position, Qt::MouseButton button) {
    // FDragging is cleared before the page check, so no drag survives a page that has gone.
    const bool wasDragging = d->FDragging;
    d->FDragging = false;
    if (!HasImage()) {
        return;
    }
    d->FAutoScroll = 0;
    d->ScrollTimer.stop();
    const TBitmap& bitmap = *Bitmap();
    const QPoint point = ImagePoint(*d->Canvas, position);
    d->FUpPoint = Clamped(point, bitmap.Width(), bitmap.Height());
    SetCursorFor(position, false);
    // ZoneCreate rejects a zone with no area, so a click without a drag creates nothing.
    if (d->FMouseMode == mmZone && button == Qt::LeftButton && wasDragging && d->FDraggedZone == 0 &&
        !d->FDraggingFloater) {
        ZoneCreate(d->FDownPoint.x(), d->FDownPoint.y(), d->FUpPoint.x(), d->FUpPoint.y(), 0);
    }
    d->FDraggingFloater = false;
    d->FDraggedZone = 0;
    d->FResizingZone = false;
    d->Command(*this, cbImageViewMouseUp, "cbImageViewMouseUp");
    UpdateButtons();
    d->Canvas->viewport()->update();
}

// Handles both timers: the auto-scroll step and the frame animation. Other timer events go to
// QWidget.
void TImageView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == d->ScrollTimer.timerId()) {
        if (d->FAutoScroll == 0 || !HasImage()) {
            d->ScrollTimer.stop();
            return;
        }
        int dx = 0, dy = 0;
        if (d->FAutoScroll & kScrollUp) dy -= kAutoScrollStep;
        if (d->FAutoScroll & kScrollDown) dy += kAutoScrollStep;
        if (d->FAutoScroll & kScrollLeftward) dx -= kAutoScrollStep;
        if (d->FAutoScroll & kScrollRightward) dx += kAutoScrollStep;
        // ScrollBy clamps, so at the end of the page the view stops even while the flags stay set.
        d->Canvas->ScrollBy(dx, dy);
        // The band follows the page under the resting pointer.
        if (d->FDragging && d->FMouseMode == mmSelect) {
            const TBitmap& bitmap = *Bitmap();
            // The pointer rests while the page moves under it, so the band's end is recomputed
            // from FLastMouse in image pixels.
            const QPoint corner = Clamped(ImagePoint(*d->Canvas, d->FLastMouse), bitmap.Width(), bitmap.Height());
            const QRect selection = Between(d->FDownPoint, corner);
            d->FSelection = selection.width() > 0 && selection.height() > 0 ? selection : QRect();
            UpdateStatus(d->FLastMouse.x(), d->FLastMouse.y());
        }
        d->Canvas->viewport()->update();
        return;
    }
    if (event->timerId() == d->FrameTimer.timerId()) {
        // The selection's frame runs round; nothing to do without one.
        if (HasSelection()) {
            // Moving the dashes one pixel per tick makes the frame appear to run.
            d->FDashOffset = (d->FDashOffset + 1) % 8;
            // Only the frame is painted again, not the page inside it.
            const QRect frame = ViewportRect(*d->Canvas, TAnnRect{static_cast<double>(d->FSelection.left()),
                                                                  static_cast<double>(d->FSelection.top()),
                                                                  static_cast<double>(d->FSelection.right() + 1),
                                                                  static_cast<double>(d->FSelection.bottom() + 1)})
                                    .toAlignedRect();
            // Repaints a 4-pixel ring around the frame line. For a 100x50 frame, that is the
            // region between 104x54 and 96x46.
            d->Canvas->viewport()->update(QRegion(frame.adjusted(-2, -2, 2, 2)).subtracted(frame.adjusted(2, 2, -2, -2)));
        }
        return;
    }
    QWidget::timerEvent(event);
}

// Paints in order: zones, the zone being drawn, the selection and the floater, so that the floater
// lies on top.
void TImageView::PaintOverlay(QPainter& painter) {
    if (!HasImage()) {
        return;
    }
    const TImageCanvas& canvas = *d->Canvas;
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Zones: a translucent fill with their border.
    for (const TAnnObject& object : d->FAnnotations.Objects()) {
        if (!object.Visible) {
            continue;
        }
        const QRectF rect = ViewportRect(canvas, object.Rect);
        QColor fill(object.FillColor.Red, object.FillColor.Green, object.FillColor.Blue);
        if (object.FillMode == kAnnFillTranslucent) {
            // An alpha of 110 out of 255 lets the page show through the fill.
            fill.setAlpha(110);
        }
        painter.fillRect(rect, fill);
        painter.setPen(QPen(QColor(object.BorderColor.Red, object.BorderColor.Green, object.BorderColor.Blue), 1));
        painter.setBrush(Qt::NoBrush);
        // Shrunk by one pixel so that the border lies on the zone's last row and column, not
        // outside them.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    // The zone being drawn.
    if (d->FDragging && d->FMouseMode == mmZone && d->FDraggedZone == 0 && !d->FDraggingFloater) {
        // Drawn from the press to the last point on the page, converted with exclusive right and
        // bottom edges.
        const QRect band = Between(d->FDownPoint, d->FMovePoint);
        const TAnnRect rect{static_cast<double>(band.left()), static_cast<double>(band.top()),
                            static_cast<double>(band.left() + band.width()),
                            static_cast<double>(band.top() + band.height())};
        painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
        painter.drawRect(ViewportRect(canvas, rect));
    }
    // The selection: a running black-and-white frame.
    if (HasSelection()) {
        const TAnnRect rect{static_cast<double>(d->FSelection.left()), static_cast<double>(d->FSelection.top()),
                            static_cast<double>(d->FSelection.left() + d->FSelection.width()),
                            static_cast<double>(d->FSelection.top() + d->FSelection.height())};
        const QRectF frame = ViewportRect(canvas, rect).adjusted(0, 0, -1, -1);
        // The white line under the black dashes keeps the frame visible on both dark and light
        // pages.
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(frame);
        QPen dashes(Qt::black, 1, Qt::CustomDashLine);
        dashes.setDashPattern({4, 4});
        dashes.setDashOffset(d->FDashOffset);
        painter.setPen(dashes);
        painter.drawRect(frame);
    }
    if (d->FFloaterVisible && !d->FPasteImage.isNull()) {
        // Smooth scaling, because the floater is drawn at the display's zoom.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(d->FFloaterRect), d->FPasteImage);
        painter.setPen(QPen(Qt::blue, 1, Qt::DotLine));
        painter.drawRect(QRectF(d->FFloaterRect).adjusted(0, 0, -1, -1));
    }
}

// ---- editing ----------------------------------------------------------------------------

bool TImageView::Confirm(const std::string& text) {
    // A handler set by the owner answers instead of a modal box.
    if (OnConfirm) {
        return OnConfirm(text);
    }
    return QMessageBox::question(this, kCaption, QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

// Ignored without a page or for an empty bitmap; otherwise the page is replaced and marked
// modified.
void TImageView::ApplyEditedPage(TBitmap bitmap) {
    if (!HasImage() || bitmap.IsEmpty()) {
        return;
    }
    ReplacePage(std::move(bitmap));
    SetModified(true);
}

// Installs a new page. The display size is recorded as the floater's new baseline, and the
// magnifiers are refreshed.
void TImageView::ReplacePage(TBitmap bitmap) {
    d->Canvas->ReplaceBitmap(std::move(bitmap));
    // Taken right after the replacement, so that a size change of the page is not mistaken for a
    // zoom change by OnLayoutChanged.
    d->FPrevDisplaySize = d->Canvas->DisplaySize();
    RefreshMagnifiers();
}

// Rotates a copy of the page; on failure the page and the zones are left unchanged. Zone
// rectangles are mapped into the rotated page's coordinates.
void TImageView::Rotate(int hundredths, int code, const char* command) {
    if (!HasImage()) {
        return;
    }
    TBitmap rotated = *Bitmap();
    const int width = rotated.Width();
    const int height = rotated.Height();
    if (!RotateBitmap(rotated, hundredths)) {
        WriteLog("TImageView", "the page could not be rotated");
        return;
    }
    // The zones turn with the page.
    for (const TAnnObject& object : std::vector<TAnnObject>(d->FAnnotations.Objects())) {
        // The loop runs over a copy of the zones, because SetRect changes the container.
        const TAnnRect r = object.Rect;
        TAnnRect turned = r;
        // Example: on a page 100 wide and 200 high, a turn of 9000 maps the zone {10, 20, 30, 40}
        // to {160, 10, 180, 30} in the new 200-wide page.
        if (hundredths == 9000) {
            turned = {height - r.Bottom, r.Left, height - r.Top, r.Right};
        } else if (hundredths == -9000) {
            turned = {r.Top, width - r.Right, r.Bottom, width - r.Left};
        } else if (hundredths == 18000) {
            turned = {width - r.Right, height - r.Bottom, width - r.Left, height - r.Top};
        }
        d->FAnnotations.SetRect(object.Handle, turned);
    }
    ReplacePage(std::move(rotated));
    // The selection is dropped because it no longer matches the rotated page.
    d->FSelection = {};
    SetModified(true);
    d->Command(*this, code, command);
}

void TImageView::RotateLeft() { Rotate(-9000, cbImageViewRotateCCW, "cbImageViewRotateCCW"); }
void TImageView::RotateRight() { Rotate(9000, cbImageViewRotateCW, "cbImageViewRotateCW"); }
void TImageView::Rotate180() { Rotate(18000, cbImageViewRotate180, "cbImageViewRotate180"); }

// Copies the selection, or the whole page without one. A failed conversion is logged and leaves
// the clipboard unchanged.
void TImageView::CopyToClipboard() {
    if (!HasImage()) {
        return;
    }
    TBitmap source = *Bitmap();
    // TrimBitmap works on the copy; the shown page is untouched.
    if (HasSelection()) {
        TrimBitmap(source, d->FSelection.left(), d->FSelection.top(), d->FSelection.width(), d->FSelection.height());
    }
    const QImage image = BitmapToImage(source);
    if (image.isNull()) {
        WriteLog("TImageView", "CopyToClipboard: no memory for the copy");
        return;
    }
    QGuiApplication::clipboard()->setImage(image);
}

void TImageView::CutToClipboard() {
    if (!HasImage()) {
        return;
    }
    // The region is copied before it is emptied; without a selection the cut stops after the copy.
    CopyToClipboard();
    if (!HasSelection()) {
        return;  // without a region a cut is a copy
    }
    TBitmap page = *Bitmap();
    // A white bitmap of the page's depth is copied over the region, using the 1-bit combine mode
    // for bitonal pages.
    TBitmap white = TBitmap::Create(d->FSelection.width(), d->FSelection.height(), page.BitsPerPixel());
    if (white.IsEmpty() || !FillBitmap(white, TColor{255, 255, 255}) ||
        !CombineBitmap(page, d->FSelection.left(), d->FSelection.top(), white.Width(), white.Height(), white, 0, 0,
                       page.BitsPerPixel() == 1 ? kCombineCopyBitonal : kCombineCopy)) {
        WriteLog("TImageView", "CutToClipboard: the region could not be emptied");
        return;
    }
    ReplacePage(std::move(page));
    SetModified(true);
}

// Shows the clipboard image as a floater. It appears at the selection's corner, or at the top-left
// of the visible part of the page; a later press places it.
void TImageView::PasteFromClipboard() {
    // An empty display would give the floater no size to scale to.
    if (!HasImage() || d->Canvas->DisplaySize().isEmpty()) {
        return;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasImage()) {
        return;
    }
    TBitmap pasted = ImageToBitmap(qvariant_cast<QImage>(data->imageData()));
    if (pasted.IsEmpty()) {
        return;
    }
    const TBitmap& page = *Bitmap();
    // A paste larger than the page in either direction asks whether to enlarge; declining drops
    // any floater and returns to hand mode.
    if (pasted.Width() > page.Width() || pasted.Height() > page.Height()) {
        if (!Confirm(kEnlargeQuestion)) {
            d->FFloaterVisible = false;
            d->FFloaterRect = {};
            d->FPaste = {};
            d->FPasteImage = {};
            SetMouseMode(mmHand);
            return;
        }
        // The new page is the larger of both sizes on each axis, filled white, with the old page
        // copied to its top-left and its resolution kept.
        TBitmap larger = TBitmap::Create(std::max(pasted.Width(), page.Width()), std::max(pasted.Height(), page.Height()),
                                         page.BitsPerPixel());
        if (larger.IsEmpty() || !FillBitmap(larger, TColor{255, 255, 255}) ||
            !CombineBitmap(larger, 0, 0, page.Width(), page.Height(), page, 0, 0, kCombineCopy)) {
            WriteLog("TImageView", "PasteFromClipboard: no memory to enlarge the page");
            return;
        }
        larger.SetResolution(page.XResolution(), page.YResolution());
        ReplacePage(std::move(larger));
    }
    // Taken before SetMouseMode(mmHand), which drops the selection.
    const bool region = HasSelection();
    const QPoint regionCorner = d->FSelection.topLeft();
    SetMouseMode(mmHand);
    const QSize display = d->Canvas->DisplaySize();
    if (display.isEmpty()) {
        return;
    }
    d->FPaste = std::move(pasted);
    d->FPasteImage = BitmapToImage(d->FPaste);
    const QPoint origin = d->Canvas->DisplayOrigin();
    if (region) {
        const double zoom = d->Canvas->Zoom();
        // The selection corner is converted to control pixels: (100, 40) at zoom 0.5 gives an
        // offset of (50, 20).
        d->FFloaterOffset = QPointF(std::round(regionCorner.x() * zoom), std::round(regionCorner.y() * zoom));
    } else {
        // The top-left corner of the visible part of the page.
        d->FFloaterOffset = QPointF(std::max(0, -origin.x()), std::max(0, -origin.y()));
    }
    // The baseline for later rescaling of the offset in OnLayoutChanged.
    d->FPrevDisplaySize = display;
    d->FFloaterVisible = true;
    UpdateFloaterPosition();
    d->Canvas->viewport()->setCursor(Qt::ArrowCursor);
    UpdateButtons();
}

bool TImageView::FloaterVisible() const { return d->FFloaterVisible; }
QRect TImageView::FloaterRect() const { return d->FFloaterRect; }

// Recomputes the floater's viewport rectangle from its offset and the display's scale.
void TImageView::UpdateFloaterPosition() {
    if (!d->FFloaterVisible || !HasImage() || d->FPaste.IsEmpty()) {
        return;
    }
    const QSize display = d->Canvas->DisplaySize();
    if (display.isEmpty()) {
        return;
    }
    const QPoint origin = d->Canvas->DisplayOrigin();
    const TBitmap& page = *Bitmap();
    // The paste is scaled like the page: 400 image pixels wide on a 2000-wide page displayed 1000
    // wide gives 200; each side is at least 1.
    const int width = static_cast<int>(std::lround(static_cast<double>(d->FPaste.Width()) * display.width() / page.Width()));
    const int height =
        static_cast<int>(std::lround(static_cast<double>(d->FPaste.Height()) * display.height() / page.Height()));
    d->FFloaterRect = QRect(static_cast<int>(std::lround(origin.x() + d->FFloaterOffset.x())),
                            static_cast<int>(std::lround(origin.y() + d->FFloaterOffset.y())), std::max(1, width),
                            std::max(1, height));
    d->Canvas->viewport()->update();
}

// Puts the floater onto the page at its image position. Whether this succeeds or fails, the
// floater is then dropped.
void TImageView::CommitPaste() {
    if (!HasImage() || !d->FFloaterVisible || d->FPaste.IsEmpty()) {
        return;
    }
    TBitmap page = *Bitmap();
    TBitmap pasted = d->FPaste;
    // A zero zoom is replaced by 1 to avoid dividing by zero.
    const double zoom = d->Canvas->Zoom() > 0 ? d->Canvas->Zoom() : 1.0;
    const int x = static_cast<int>(std::lround(d->FFloaterOffset.x() / zoom));
    const int y = static_cast<int>(std::lround(d->FFloaterOffset.y() / zoom));
    // The offset becomes image pixels: 50 at zoom 0.5 gives 100. The paste is converted to the
    // page's bit depth before it is combined.
    if (ConvertColorResolution(pasted, page.BitsPerPixel()) &&
        CombineBitmap(page, x, y, pasted.Width(), pasted.Height(), pasted, 0, 0,
                      page.BitsPerPixel() == 1 ? kCombineCopyBitonal : kCombineCopy)) {
        ReplacePage(std::move(page));
    } else {
        WriteLog("TImageView", "CommitPaste: the image could not be put onto the page");
    }
    d->FFloaterVisible = false;
    d->FFloaterRect = {};
    d->FPaste = {};
    d->FPasteImage = {};
    d->Canvas->viewport()->update();
}

// Trims the page to the selection; if trimming fails, nothing changes.
void TImageView::CropToSelection() {
    if (!HasSelection()) {
        return;
    }
    TBitmap page = *Bitmap();
    const QRect region = d->FSelection;
    if (!TrimBitmap(page, region.left(), region.top(), region.width(), region.height())) {
        return;
    }
    // Zones move with the page's new origin.
    for (const TAnnObject& object : std::vector<TAnnObject>(d->FAnnotations.Objects())) {
        // Zones shift by the selection's corner so that they stay over the same content.
        const TAnnRect r = object.Rect;
        d->FAnnotations.SetRect(object.Handle, TAnnRect{r.Left - region.left(), r.Top - region.top(),
                                                        r.Right - region.left(), r.Bottom - region.top()});
    }
    d->FSelection = {};
    ReplacePage(std::move(page));
    SetModified(true);
}

void TImageView::SetJpegQuality(int quality) { d->FJpegQuality = quality; }

// Writes the page back in the format it was loaded from; returns 0 on success and 1 otherwise.
// Failures are reported to the reason string if given, else to OnError, else in a message box.
int TImageView::SaveChanges(const std::string& fileName, int pageNo, std::string* reason) {
    const auto fail = [&](const std::string& why) {
        WriteLog("TImageView", "SaveChanges: " + why);
        if (reason != nullptr) {
            *reason = why;
        } else if (OnError) {
            OnError(why);
        } else {
            QMessageBox::critical(this, kCaption, QString::fromStdString(why));
        }
        return 1;
    };
    if (!HasImage()) {
        return 1;
    }
    std::error_code error;
    // Checked first, so a file removed since loading gives a clear reason.
    if (!std::filesystem::exists(fileName, error)) {
        return fail("The file does not exist any more: " + fileName);
    }
    const TBitmap& page = *Bitmap();
    int format = d->Canvas->LoadedFormat();
    int bitsPerPixel = page.BitsPerPixel();
    // A gray or colour page in a bitonal format is saved at 1 bit only after the user agrees;
    // declining returns 1 without a report.
    if (IsBitonalFormat(format) && bitsPerPixel != 1) {
        if (!Confirm("The page has colours or gray, which its file format keeps only as black and white.\n"
                     "Save it in black and white?")) {
            return 1;
        }
        bitsPerPixel = 1;
    }
    const TWriteBackResult result = WriteBackPage(fileName, pageNo, page, format, bitsPerPixel, d->FJpegQuality);
    if (!result.Ok) {
        return fail(result.Reason);
    }
    // The exact names must match; saving to another file leaves the modified flag as it is.
    if (fileName == d->FFileName) {
        SetModified(false);
    }
    return 0;
}

// Writes the page alone into a new file; errors are reported in the same order as in SaveChanges.
int TImageView::SavePageAs(const std::string& fileName, std::string* reason) {
    if (!HasImage()) {
        return 1;
    }
    const TWriteBackResult result = WritePageAs(fileName, *Bitmap(), d->FJpegQuality);
    if (result.Ok) {
        return 0;
    }
    WriteLog("TImageView", "SavePageAs: " + result.Reason);
    if (reason != nullptr) {
        *reason = result.Reason;
    } else if (OnError) {
        OnError(result.Reason);
    } else {
        QMessageBox::critical(this, kCaption, QString::fromStdString(result.Reason));
    }
    return 1;
}

// ---- zones and OCR ----------------------------------------------------------------------

TAnnContainer& TImageView::Annotations() { return d->FAnnotations; }
bool TImageView::ZonesEnabled() const { return d->FZonesEnabled; }

void TImageView::SetZonesEnabled(bool enabled) {
    d->FZonesEnabled = enabled;
    UpdateButtons();
}

// Returns the new zone's handle, or 0 without a page or for a zone with no area. Coordinates are
// image pixels.
std::intptr_t TImageView::ZoneCreate(int x1, int y1, int x2, int y2, std::uint32_t color) {
    if (!HasImage() || x1 == x2 || y1 == y2) {
        return 0;  // no page, or a zone without area
    }
    TZones zones(*Bitmap(), d->FAnnotations);
    const std::intptr_t handle = zones.ZoneCreate(x1, y1, x2, y2, color);
    d->Canvas->viewport()->update();
    d->Command(*this, cbImageViewZoneCreate, "cbImageViewZoneCreate");
    return handle;
}

void TImageView::ZoneDestroy(std::intptr_t handle) {
    if (!HasImage()) {
        return;
    }
    // The command is reported only when a zone was actually destroyed; the repaint happens in
    // either case.
    if (d->FAnnotations.Destroy(handle)) {
        d->Command(*this, cbImageViewZoneDestroy, "cbImageViewZoneDestroy");
    }
    d->Canvas->viewport()->update();
}

int TImageView::ZoneCount() const {
    if (!HasImage()) {
        return 0;
    }
    return TZones(*Bitmap(), d->FAnnotations).ZoneCount();
}

void TImageView::ZoneRect(int index, int& left, int& top, int& right, int& bottom) const {
    left = top = right = bottom = 0;
    if (!HasImage()) {
        return;
    }
    const TZoneRect rect = TZones(*Bitmap(), d->FAnnotations).ZoneRect(index);
    left = rect.Left;
    top = rect.Top;
    right = rect.Right;
    bottom = rect.Bottom;
}

// Runs OCR synchronously on the calling thread, under a wait cursor.
std::string TImageView::ZoneOCR(int index) {
    if (!HasImage()) {
        return {};
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::string text = TZones(*Bitmap(), d->FAnnotations).ZoneOCR(index);
    QGuiApplication::restoreOverrideCursor();
    return text;
}

void TImageView::ZonesClear() {
    d->FAnnotations.Clear();
    d->Canvas->viewport()->update();
}

std::string TImageView::OCR(int left, int top, int width, int height, bool autoSeg) {
    if (!HasImage()) {
        return {};
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::string text = TZones(*Bitmap(), d->FAnnotations).OCR(left, top, width, height, autoSeg);
    QGuiApplication::restoreOverrideCursor();
    return text;
}

void TImageView::ZonesCreateOCRSeg(int left, int top, int width, int height, std::uint32_t color) {
    if (!HasImage()) {
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    TZones(*Bitmap(), d->FAnnotations).ZonesCreateOCRSeg(left, top, width, height, color);
    QGuiApplication::restoreOverrideCursor();
    d->Canvas->viewport()->update();
}

void TImageView::ZonesCreateOCRSegAll(std::uint32_t color) {
    if (!HasImage()) {
        return;
    }
    // Segments the whole page into zones.
    ZonesCreateOCRSeg(0, 0, Bitmap()->Width(), Bitmap()->Height(), color);
}

// Runs OCR on a pool thread and puts the text on the clipboard. It does nothing while a run is
// already going. The busy cursor set here is restored by the result, by CancelOCR or by the
// destructor.
void TImageView::OCRToClipboard() {
    if (!HasImage() || d->FOcrRunning) {
        return;
    }
    // The worker gets copies: the page and the zones may change meanwhile.
    auto page = std::make_shared<TBitmap>(*Bitmap());
    // The zones are copied for the worker, since the user may change them while it runs.
    auto zones = std::make_shared<TAnnContainer>(d->FAnnotations);
    std::optional<TZoneRect> selection;
    if (HasSelection()) {
        selection = TZoneRect{d->FSelection.left(), d->FSelection.top(), d->FSelection.left() + d->FSelection.width(),
                              d->FSelection.top() + d->FSelection.height()};
    }
    const std::string languages = OcrLanguagesSetting();
    // Identifies this run; only a result carrying the current generation is used.
    const unsigned generation = ++d->FOcrGeneration;
    d->FOcrRunning = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    UpdateButtons();
    // QPointer becomes null once the view is destroyed, so a late result can tell that the view
    // has gone.
    QPointer<TImageView> guard(this);
    // The lambda captures the copies by value; the page and the zones are shared pointers, so they
    // live as long as the job.
    QThreadPool::globalInstance()->start([guard, page, zones, selection, languages, generation] {
        std::string text;
        // Any failure gives an empty text.
        try {
            text = TZones(*page, *zones, languages).OCRToClipboardText(selection);
        } catch (const std::exception& error) {
            WriteLog("TImageView", std::string("OCR to clipboard: ") + error.what());
        }
        // Queued to the application object, so the clipboard, cursor and buttons are touched on
        // its thread, not on the worker's.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, generation, text] {
                // A cancelled run still finishes on the worker, but its text is discarded here.
                if (guard.isNull() || guard->d->FOcrGeneration != generation) {
                    return;  // cancelled, or the view has gone
                }
                guard->d->FOcrRunning = false;
                QGuiApplication::restoreOverrideCursor();
                QGuiApplication::clipboard()->setText(QString::fromStdString(text));
                guard->d->Command(*guard, cbImageViewOCR, "cbImageViewOCR");
                guard->UpdateButtons();
            },
            Qt::QueuedConnection);
    });
}

// Cancelling does not stop the worker; incrementing the generation makes its result be ignored.
void TImageView::CancelOCR() {
    if (!d->FOcrRunning) {
        return;
    }
    ++d->FOcrGeneration;
    d->FOcrRunning = false;
    QGuiApplication::restoreOverrideCursor();
    WriteLog("TImageView", "OCR to clipboard cancelled");
    UpdateButtons();
}

bool TImageView::OCRRunning() const { return d->FOcrRunning; }

// Removes all zones and switches to select mode.
void TImageView::DeleteAllZones() {
    ZonesClear();
    SetMouseMode(mmSelect);
    d->Command(*this, cbImageViewZoneDestroyAll, "cbImageViewZoneDestroyAll");
}

// ---- magnifiers -------------------------------------------------------------------------

void TImageView::OpenMagnifier() {
    if (!HasImage()) {
        return;
    }
    // The window stays in FMagnifiers until RemoveMagnifier or the destructor deletes it.
    auto* magnifier = new TImageViewZoom(this);
    d->FMagnifiers.push_back(magnifier);
    magnifier->setWindowTitle("Zoom ");
    magnifier->show();
    d->Command(*this, cbImageViewMagifier, "cbImageViewMagifier");
}

void TImageView::RefreshMagnifiers() {
    for (TImageViewZoom* magnifier : d->FMagnifiers) {
        // Called after each new or replaced page.
        magnifier->UpdateZoom(0);
    }
}

void TImageView::CloseAllMagnifiers() {
    // Iterates over a copy, because closing a window can lead to RemoveMagnifier, which erases
    // from the list.
    const std::vector<TImageViewZoom*> open = d->FMagnifiers;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        (*it)->close();
    }
}

void TImageView::RemoveMagnifier(TImageViewZoom* window) {
    const auto found = std::find(d->FMagnifiers.begin(), d->FMagnifiers.end(), window);
    if (found == d->FMagnifiers.end()) {
        return;
    }
    d->FMagnifiers.erase(found);
    // The window is taken out of the list and detached before its deferred deletion.
    window->Detach();
    // Deleted once the handler that closed it has returned.
    window->deleteLater();
}

int TImageView::MagnifierCount() const { return static_cast<int>(d->FMagnifiers.size()); }

// An index out of range gives nullptr.
TImageViewZoom* TImageView::Magnifier(int index) const {
    return index >= 0 && index < MagnifierCount() ? d->FMagnifiers[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace paxid
