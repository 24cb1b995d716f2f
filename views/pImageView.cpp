#include "views/pImageView.h"

#include "app/pSettings.h"
#include "foundation/pLog.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/settings/SettingsStore.h"
#include "views/pImageCanvas.h"
#include "views/pViewIcons.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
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

// The zoom box's items, percent, by index.
constexpr std::array<int, 6> kZoomItems{25, 50, 75, 100, 200, 400};
// Zoom steps act only inside these factors (percent).
constexpr int kZoomInLimit = 1000;
constexpr int kZoomOutLimit = 10;
constexpr int kKeyScroll = 10;
// Wheel units per scrolled pixel: 120 per notch gives 20 pixels.
constexpr double kWheelUnitsPerPixel = 6.0;

std::string ZoomText(int factor) { return std::to_string(factor) + " %"; }

// Swallows every key and wheel turn of the zoom box, so that only choosing
// an item from its list changes the zoom.
class TKeyEater : public QObject {
public:
    using QObject::QObject;

protected:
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

bool SameFileName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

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
    QToolButton* ToolButton1 = nullptr;
    std::vector<QToolButton*> Buttons;

    std::string FFileName;
    int FPageCount = -1;
    TMouseMode FMouseMode = mmHand;
    int FZoomState = 0;
    bool FModified = false;
    bool FZonesEnabled = false;
    QPoint FSavedScroll;
    QRect FSelection;  // image pixels; empty = no region
    unsigned FLoadSerial = 0;
    bool FUpdatingButtons = false;

    // The zoom box shows factor; the current item follows, so that the box
    // never takes its text for a choice of the user (an editable box does so
    // when it loses the focus with the text of another item).
    void ShowZoom(int factor) const {
        const QString text = QString::fromStdString(ZoomText(factor));
        const QSignalBlocker blocker(cbZoom);
        const int index = cbZoom->findText(text);
        if (index >= 0) {
            cbZoom->setCurrentIndex(index);
        }
        cbZoom->setEditText(text);
    }

    void Command(TImageView& view, int code, const std::string& text) const {
        if (view.FOnUICommand) {
            view.FOnUICommand(code, text);
        }
    }
};

TImageView::TImageView(TSettingsStore& settings, QWidget* parent) : QWidget(parent), d(new TPrivate(settings)) {
    setObjectName("ImageView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    d->ToolBar = new QToolBar(this);
    d->ToolBar->setObjectName("ToolBar");
    d->ToolBar->setIconSize(QSize(16, 16));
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
    d->cbZoom->setEditable(true);
    d->cbZoom->setInsertPolicy(QComboBox::NoInsert);
    d->cbZoom->lineEdit()->setReadOnly(true);
    d->cbZoom->setFixedWidth(81);
    for (const int factor : kZoomItems) {
        d->cbZoom->addItem(QString::fromStdString(ZoomText(factor)));
    }
    d->cbZoom->setEnabled(false);
    auto* eater = new TKeyEater(d->cbZoom);
    d->cbZoom->installEventFilter(eater);
    d->cbZoom->lineEdit()->installEventFilter(eater);
    d->ToolBar->addWidget(d->cbZoom);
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
    d->tbOCR = button("tbOCR", "OCR to clipboard", {"format-text-plaintext-symbolic", "text-x-generic"});
    auto* popOCR = new QMenu(d->tbOCR);
    popOCR->setObjectName("popOCR");
    popOCR->addAction("OCR to clipboard")->setObjectName("popiOCRtoClipboard");
    popOCR->addSeparator();
    popOCR->addAction("Delete all zones")->setObjectName("popiDeleteallzones");
    d->tbOCR->setMenu(popOCR);
    d->tbOCR->setPopupMode(QToolButton::MenuButtonPopup);
    d->tbOCR->setFixedWidth(36);
    d->ToolButton1 = new QToolButton(d->ToolBar);
    d->ToolButton1->setObjectName("ToolButton1");
    d->ToolButton1->setEnabled(false);
    d->ToolBar->addWidget(d->ToolButton1)->setVisible(false);
    d->Buttons.push_back(d->ToolButton1);
    layout->addWidget(d->ToolBar);

    d->Canvas = new TImageCanvas(this);
    d->Canvas->setObjectName("LEAD");
    layout->addWidget(d->Canvas, 1);

    connect(d->tbZoomIn, &QToolButton::clicked, this, [this] {
        d->Command(*this, cbImageViewZoomIn, "cbImageViewZoomIn");
        ZoomStep(50);
    });
    connect(d->tbZoomOut, &QToolButton::clicked, this, [this] {
        d->Command(*this, cbImageViewZoomOut, "cbImageViewZoomOut");
        ZoomStep(-50);
    });
    connect(d->tbZoomSel, &QToolButton::clicked, this, [this] {
        d->Command(*this, cbImageViewZoomSel, "cbImageViewZoomSel");
        int left = 0, top = 0, width = 0, height = 0;
        if (GetSelectionRect(left, top, width, height)) {
            ZoomToSelection(left, top, width, height);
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

    d->Canvas->OnDecoded = [this](bool ok, const std::string& reason, int totalPages) {
        if (ok) {
            if (d->FPageCount < 1 && totalPages >= 1) {
                d->FPageCount = totalPages;
            }
            WriteLog("TImageView", std::string(81, '*'));
            WriteLog("TImageView", "Image is displayed");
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
            d->Canvas->SetScrollPosition(d->FSavedScroll);
        }
        UpdateButtons();
        if (OnLoaded) {
            OnLoaded(ok, reason);
        }
    };
    d->Canvas->OnPointerMoved = [this](QPoint position) { UpdateStatus(position.x(), position.y()); };
    d->Canvas->OnWheel = [this](int delta) { FrameMouseWheel(delta); };
    d->Canvas->OnLayoutChanged = [this] {
        if (HasImage()) {
            d->ShowZoom(PaintZoomFactor());
        }
    };
    d->Canvas->OnPagePainted = [this] {
        if (OnPagePainted) {
            OnPagePainted();
        }
    };

    // The zoom of the last run: a fit mode, the actual size, or a free factor.
    const TViewerSettings stored = ReadViewerSettings(settings);
    d->FZoomState = stored.ImageZoomState;
    switch (d->FZoomState) {
        case 0:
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

TImageView::~TImageView() {
    // Settings are written once, when the view goes; a failing write is logged.
    try {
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
        child->disconnect(this);
    }
    d->Canvas->OnDecoded = nullptr;
    d->Canvas->OnPointerMoved = nullptr;
    d->Canvas->OnWheel = nullptr;
    d->Canvas->OnLayoutChanged = nullptr;
    d->Canvas->OnPagePainted = nullptr;
    WriteLog("TImageView", "Destroy");
}

int TImageView::LoadImage(const std::string& fileName, int pageNo, int pageCount) {
    const unsigned serial = ++d->FLoadSerial;
    if (HasImage()) {
        d->FSavedScroll = d->Canvas->ScrollPosition();
    }
    d->FModified = false;
    d->FSelection = {};
    if (!SameFileName(fileName, d->FFileName)) {
        d->FPageCount = -1;
    }
    d->FFileName = fileName;
    std::error_code error;
    if (fileName.empty() || !std::filesystem::exists(fileName, error)) {
        d->Canvas->Clear();
        UpdateButtons();
        if (!fileName.empty()) {
            QTimer::singleShot(0, this, [this, serial, fileName] {
                if (serial == d->FLoadSerial && OnLoaded) {
                    OnLoaded(false, "file not found: " + fileName);
                }
            });
        }
        return 1;
    }
    if (pageCount > 1) {
        d->FPageCount = pageCount;
    }
    // A missing file is not logged; the page presentation decides what to say.
    WriteLog("TImageView", "LoadImage BEGIN " + fileName + " page " + std::to_string(pageNo));
    d->Canvas->StartLoad(fileName, pageNo);
    WriteLog("TImageView", "LoadImage END: decoding in the background");
    return 0;
}

void TImageView::CloseImage() {
    ++d->FLoadSerial;
    if (HasImage()) {
        d->FSavedScroll = d->Canvas->ScrollPosition();
    }
    d->FFileName.clear();
    d->FPageCount = -1;
    d->FModified = false;
    d->FSelection = {};
    d->Canvas->Clear();
    UpdateButtons();
}

bool TImageView::HasImage() const { return d->Canvas->HasImage(); }
bool TImageView::Loading() const { return d->Canvas->Loading(); }
bool TImageView::Busy() const { return d->Canvas->Loading() || d->Canvas->Rendering(); }
const std::string& TImageView::FileName() const { return d->FFileName; }
TImageCanvas* TImageView::Canvas() const { return d->Canvas; }

void TImageView::ZoomStep(int amount) {
    if (!HasImage()) {
        return;
    }
    const int factor = PaintZoomFactor();
    if ((amount > 0 && factor > kZoomInLimit) || (amount < 0 && factor < kZoomOutLimit)) {
        return;
    }
    const int sign = amount > 0 ? 1 : amount < 0 ? -1 : 0;
    const QSize client = d->Canvas->ClientSize();
    const QSize view = d->Canvas->ViewportSize();
    int inset = sign * (std::min(d->Canvas->DisplaySize().height(), client.height()) / 10);
    const int smaller = std::min(client.width(), client.height());
    if (std::abs(2 * inset) >= smaller) {
        inset = sign * (smaller / 3);
    }
    // Inset (zoom in) or outset (zoom out) on each side of the visible part;
    // an empty rectangle, as in a view of no size, changes nothing.
    const QRectF rect(inset, inset, view.width() - 2 * inset, view.height() - 2 * inset);
    if (!d->Canvas->ZoomToClientRect(rect)) {
        return;
    }
    d->FZoomState = 0;
    d->ShowZoom(PaintZoomFactor());
    d->Command(*this, cbImageViewZoom, "cbImageViewZoom " + std::to_string(PaintZoomFactor()));
}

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
    d->Canvas->ScrollBy(0, -static_cast<int>(std::lround(delta / kWheelUnitsPerPixel)));
}

bool TImageView::CenterImage() const { return d->Canvas->CenterImage(); }
void TImageView::SetCenterImage(bool center) { d->Canvas->SetCenterImage(center); }
int TImageView::ZoomState() const { return d->FZoomState; }
int TImageView::PaintZoomFactor() const { return static_cast<int>(std::lround(d->Canvas->Zoom() * 100.0)); }

void TImageView::SetMouseMode(TMouseMode mode) {
    d->FMouseMode = mode;
    if (mode == mmHand && HasImage()) {
        d->FSelection = {};
    }
    if (mode == mmZone) {
        SetCenterImage(false);
    }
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

bool TImageView::HasSelection() const { return HasImage() && !d->FSelection.isEmpty(); }

void TImageView::SetSelectionRect(int left, int top, int width, int height) {
    d->FSelection = (width > 0 && height > 0) ? QRect(left, top, width, height) : QRect();
    UpdateButtons();
}

bool TImageView::IsModified() const { return d->FModified; }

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

void TImageView::UpdateButtons() {
    if (d->FUpdatingButtons) {
        return;
    }
    d->FUpdatingButtons = true;
    const bool image = HasImage();
    for (QToolButton* button : d->Buttons) {
        button->setDown(false);
        button->setEnabled(false);
    }
    // The mouse tools, rotations, magnifier, zones and OCR have no function
    // yet; only the zoom controls follow the page.
    for (QToolButton* button : {d->tbZoomIn, d->tbZoomOut, d->tbZoomWidth, d->tbZoomAll, d->tbZoom11}) {
        button->setEnabled(image);
    }
    d->cbZoom->setEnabled(image);
    d->tbZoomSel->setEnabled(image && HasSelection());
    d->tbZones->setEnabled(image && d->FZonesEnabled);
    d->tbOCR->setEnabled(image && d->FZonesEnabled);
    d->tbHand->setChecked(d->FMouseMode == mmHand);
    d->tbSelect->setChecked(d->FMouseMode == mmSelect);
    d->tbZones->setChecked(d->FMouseMode == mmZone);
    if (image) {
        d->ShowZoom(PaintZoomFactor());
    }
    d->FUpdatingButtons = false;
    if (OnButtonsChanged) {
        OnButtonsChanged();
    }
}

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
    if (HasSelection()) {
        left = d->FSelection.left();
        top = d->FSelection.top();
        right = left + d->FSelection.width();
        bottom = top + d->FSelection.height();
    }
    const TColor color = bitmap.PixelColor(imageX, imageY);
    char text[200];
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

}  // namespace paxid
