/*
 * A floating magnifier window that shows part of the owner view's page enlarged to fill its client
 * area. The constructor takes the owner's selection as the region in image pixels and places the
 * window over that selection's spot on the screen. The first show records the client size and
 * computes the zoom. UpdateZoom derives the shown area from the region, the inset and the growth
 * of the window since then, takes that piece of the page with BitmapPart, and paintEvent draws it
 * scaled and centred. Keys change the inset, dragging moves the region, and closing hands the
 * window back to the owner through RemoveMagnifier.
 */
#include "views/pImageViewZoom.h"

#include "foundation/pLog.h"
#include "platform/imaging/Bitmap.h"
#include "views/pBitmapImage.h"
#include "views/pImageCanvas.h"
#include "views/pImageView.h"

#include <leptonica/allheaders.h>

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace paxid {

namespace {

constexpr int kMinimumClient = 50;
// Image pixels added to or taken from the inset by each plus or minus key.
constexpr int kZoomStep = 10;
constexpr int kSmallestArea = 5;  // screen pixels

}  // namespace

TImageViewZoom::TImageViewZoom(TImageView* owner) : QWidget(nullptr), FOwner(owner) {
    setObjectName("TImageViewZoom");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    // Closing must not delete the window here; the owner's RemoveMagnifier takes it out of its
    // list and deletes it later.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(kMinimumClient, kMinimumClient);
    setWindowTitle("Zoom");
    setFocusPolicy(Qt::StrongFocus);
    // Without an owner the region stays empty and UpdateZoom does nothing, so only the grey
    // background is painted.
    if (FOwner == nullptr) {
        return;
    }
    int left = 0, top = 0, width = 0, height = 0;
    FOwner->GetSelectionRect(left, top, width, height);
    FRegion = QRect(left, top, width, height);
    // Over the selection's place on the screen, inside the screen.
    const TImageCanvas* canvas = FOwner->Canvas();
    // A corner left of or above the viewport is clamped to the viewport's edge before it is mapped
    // to the screen.
    const QPointF corner = canvas->ImageToViewport(QPointF(left, top));
    const QPoint screenPoint =
        canvas->viewport()->mapToGlobal(QPoint(std::max(0, static_cast<int>(std::lround(corner.x()))),
                                               std::max(0, static_cast<int>(std::lround(corner.y())))));
    // The client starts at the selection's size in image pixels, so the zoom starts at 1.0: a
    // 200x80 selection gives a 200x80 window. A 30x30 selection gets a 50x50 client, a zoom of
    // about 1.67.
    const int clientWidth = std::max(width, kMinimumClient);
    const int clientHeight = std::max(height, kMinimumClient);
    int x = screenPoint.x();
    int y = screenPoint.y();
    const QScreen* screen = canvas->screen() != nullptr ? canvas->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect bounds = screen->geometry();
        // bounds.right() + 1 is the first pixel past the screen, so this moves the window back to
        // end on the screen. The later clamps to left and top win when the window is larger than
        // the screen.
        if (x + clientWidth > bounds.right() + 1) {
            x = bounds.right() + 1 - clientWidth;
        }
        if (y + clientHeight > bounds.bottom() + 1) {
            y = bounds.bottom() + 1 - clientHeight;
        }
        x = std::max(bounds.left(), x);
        y = std::max(bounds.top(), y);
    }
    setGeometry(x, y, clientWidth, clientHeight);
}

TImageViewZoom::~TImageViewZoom() = default;

// A positive inset narrows the area and a negative one widens it; FSizeChange adds the client's
// growth since the first show. For example, region (0, 0, 100, 100) with inset 10 and no resize
// gives (10, 10) to (80, 80).
QRectF TImageViewZoom::AreaFor(int inset) const {
    const double left = FRegion.left() + inset;
    const double top = FRegion.top() + inset;
    const double right = FRegion.left() + FRegion.width() + FSizeChange.width() - 2.0 * inset;
    const double bottom = FRegion.top() + FRegion.height() + FSizeChange.height() - 2.0 * inset;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// FZoom is the smaller of the two ratios, so one side fills the client and the other is centred
// with grey around it.
QRectF TImageViewZoom::Target() const {
    if (FShown.width() <= 0 || FShown.height() <= 0) {
        return {};
    }
    const double width = FShown.width() * FZoom;
    const double height = FShown.height() * FZoom;
    return QRectF((this->width() - width) / 2.0, (this->height() - height) / 2.0, width, height);
}

int TImageViewZoom::ZoomFactor() const { return static_cast<int>(std::lround(FZoom * 100.0)); }

void TImageViewZoom::UpdateZoom(int delta) {
    if (FOwner == nullptr) {
        return;
    }
    const TBitmap* page = FOwner->Bitmap();
    FPiece = {};
    if (page == nullptr || page->IsEmpty()) {
        FShown = {};
        update();
        return;
    }
    int inset = FInset + delta;
    QRectF area = AreaFor(inset);
    // The step is refused when the area would be too small on the screen.
    const double currentZoom = FZoom > 0 ? FZoom : 1.0;
    if (area.width() * currentZoom < kSmallestArea || area.height() * currentZoom < kSmallestArea) {
        inset = FInset;
        area = AreaFor(inset);
    }
    // Keeps both sides at least one image pixel, so the ratios for FZoom never divide by zero or
    // by a negative width.
    if (area.width() < 1 || area.height() < 1) {
        area = QRectF(area.topLeft(), QSizeF(std::max(1.0, area.width()), std::max(1.0, area.height())));
    }
    FInset = inset;
    FShown = area;
    FZoom = std::min(width() / area.width(), height() / area.height());
    // Only the part inside the page is taken; the rest of the target stays white.
    const QRect whole = area.toAlignedRect().intersected(QRect(0, 0, page->Width(), page->Height()));
    if (!whole.isEmpty()) {
        FPiece = BitmapPart(*page, whole);
        FPieceOrigin = whole.topLeft();
    }
    setWindowTitle(QString("Zoom %1% ").arg(ZoomFactor()));
    update();
}

void TImageViewZoom::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    const QRectF target = Target();
    if (target.isEmpty()) {
        return;
    }
    painter.fillRect(target, Qt::white);
    if (FPiece.isNull()) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Maps the fractional shown area into the piece's own coordinates, which start at
    // FPieceOrigin.
    const QRectF source = FShown.translated(-QPointF(FPieceOrigin));
    painter.drawImage(target, FPiece, source);
}

void TImageViewZoom::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Plus:
            UpdateZoom(kZoomStep);
            break;
        case Qt::Key_Minus:
            UpdateZoom(-kZoomStep);
            break;
        case Qt::Key_Space:
            UpdateZoom(0);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TImageViewZoom::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FDragging = true;
        FLastMouse = event->position().toPoint();
    }
}

void TImageViewZoom::mouseMoveEvent(QMouseEvent* event) {
    if (!FDragging) {
        return;
    }
    const QPoint position = event->position().toPoint();
    // One image pixel per screen pixel, whatever the magnification.
    FRegion.translate(FLastMouse.x() - position.x(), FLastMouse.y() - position.y());
    FLastMouse = position;
    UpdateZoom(0);
}

void TImageViewZoom::mouseReleaseEvent(QMouseEvent*) { FDragging = false; }

void TImageViewZoom::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The constructor's setGeometry comes before the first show and is not counted. The new size
    // widens the area only at the next UpdateZoom, because this handler does not call it.
    if (FShownOnce) {
        FSizeChange += size() - FLastClientSize;
        FLastClientSize = size();
    }
}

void TImageViewZoom::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!FShownOnce) {
        FShownOnce = true;
        FSizeChange = {0, 0};
        FLastClientSize = size();
        UpdateZoom(0);
    }
}

void TImageViewZoom::closeEvent(QCloseEvent* event) {
    event->accept();
    if (FOwner != nullptr) {
        FOwner->RemoveMagnifier(this);
    }
}

void TImageViewZoom::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* closeAll = menu.addAction("Close all");
    closeAll->setObjectName("popiZoomFormCloseAll");
    if (menu.exec(event->globalPos()) == closeAll && FOwner != nullptr) {
        FOwner->CloseAllMagnifiers();
    }
}

}  // namespace paxid
