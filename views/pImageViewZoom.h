#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace paxid {

class TImageView;

// A magnifier: a small stay-on-top tool window that shows a region of the
// image view's page enlarged to fill it. It keeps its region in image pixels
// when the page changes, zooms with the keypad's + and - (an inset of 10
// image pixels per press) and pans with the left button (one image pixel per
// screen pixel). The image view owns it and deletes it after it closed.
// Main thread.
class TImageViewZoom : public QWidget {
    Q_OBJECT

public:
    // Takes its region from owner's selection and opens over its place on
    // the screen. owner outlives the window.
    explicit TImageViewZoom(TImageView* owner);
    ~TImageViewZoom() override;

    // Takes a fresh copy of the owner's page and zooms its region, moved
    // inward by the inset grown by delta (image pixels); a step that would
    // leave less than 5 screen pixels is refused.
    void UpdateZoom(int delta);
    // The region in image pixels, the inset and the area shown (image pixels).
    QRect Region() const { return FRegion; }
    int Inset() const { return FInset; }
    QRectF ShownArea() const { return FShown; }
    // Screen pixels per image pixel of the area shown, in percent.
    int ZoomFactor() const;
    // Detaches from the owner (the view goes first); the window then closes
    // without calling back.
    void Detach() { FOwner = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The area of the region after the inset and the growth of the window.
    QRectF AreaFor(int inset) const;
    // Where the area lands in the window (control pixels), aspect kept.
    QRectF Target() const;

    TImageView* FOwner = nullptr;
    QRect FRegion;
    int FInset = 1;
    QSize FSizeChange;
    QSize FLastClientSize;
    QRectF FShown;
    double FZoom = 1.0;
    QImage FPiece;  // the pixels of FShown's aligned rectangle
    QPoint FPieceOrigin;
    QPoint FLastMouse;
    bool FDragging = false;
    bool FShownOnce = false;
};

}  // namespace paxid
