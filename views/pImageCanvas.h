#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>
#include <string>

class QPainter;

namespace paxid {

class TBitmap;


// How the display is sized: a free zoom factor, the page's width fitted to
// the view (a vertical scroll bar when the page is taller), or the whole page
// fitted into the view.
enum TPaintSizeMode { smZoom, smFitSides, smFit };

// What decides the size of the displayed page besides the page itself.
struct TCanvasLayoutInput {
    TPaintSizeMode Mode = smZoom;
    double Zoom = 1.0;        // display pixels per image pixel, for smZoom
    QSize Client;             // the view's area without scroll bars
    int VScrollExtent = 0;    // width of a vertical scroll bar
    int HScrollExtent = 0;    // height of a horizontal scroll bar
};

// The displayed page: zoom, display size and the visible part of the view,
// all in control pixels except Zoom.
struct TCanvasLayout {
    double Zoom = 1.0;
    QSize Display;
    QSize Viewport;
};

// The zoom and sizes for a page of imageWidth x imageHeight image pixels.
// The zoom stays within kMinCanvasZoom..kMaxCanvasZoom and the display is at
// least one pixel each way, whatever the view's size.
TCanvasLayout ComputeCanvasLayout(const TCanvasLayoutInput& input, int imageWidth, int imageHeight);
inline constexpr double kMinCanvasZoom = 0.001;
inline constexpr double kMaxCanvasZoom = 1000.0;

// The display of the image view: paints the visible part of one decoded page
// from a cached scaled image. Decoding and scaling run on the thread pool;
// their results come back to this widget through its event queue and are
// dropped when a newer request has been made (a generation number) or when
// the widget is gone. While a new scaling is under way the old cache is drawn
// scaled to the new zoom. The cache exists only below 100 %, at the display's
// size, so it never holds more pixels than the page; at 100 % and above each
// paint takes the visible part of the page itself and scales only that.
//
// Coordinates: "image pixels" are those of the decoded bitmap, "control
// pixels" those of the viewport. Main thread, except the jobs it starts.
class TImageCanvas : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TImageCanvas(QWidget* parent = nullptr);
    ~TImageCanvas() override;

    // Starts decoding page pageNo (1-based; 0 the first) of fileName. The page
    // shown so far stays until the new one is ready; then OnDecoded reports.
    void StartLoad(const std::string& fileName, int pageNo);
    // Waits until no decode or scaling of any canvas runs; false on timeout.
    // For tests and measurements; results still arrive through the event loop.
    static bool WaitForJobs(int milliseconds);
    // Drops the page and forgets every pending decode or scaling.
    void Clear();
    bool HasImage() const;
    bool Loading() const { return FLoading; }
    // A scaling of the cache for the current zoom is still under way.
    bool Rendering() const { return FRenderPending; }
    // The decoded page; nullptr without one.
    const TBitmap* Bitmap() const;
    // Replaces the decoded page by an edited bitmap (its size may differ);
    // false, changing nothing, for an empty bitmap or without a page.
    bool ReplaceBitmap(TBitmap bitmap);
    // Format number and bits per pixel of the page as its file stores it.
    int LoadedFormat() const { return FLoadedFormat; }
    int LoadedBitsPerPixel() const { return FLoadedBitsPerPixel; }
    int ImageWidth() const { return FImageSize.width(); }
    int ImageHeight() const { return FImageSize.height(); }

    TPaintSizeMode SizeMode() const { return FMode; }
    // Display pixels per image pixel; without a page the factor the next page
    // starts with in smZoom.
    double Zoom() const;
    // A free zoom factor, keeping the image point at the view's centre there.
    void SetZoom(double zoom);
    // Fits the page (smFitSides or smFit); smZoom keeps the current zoom.
    void SetSizeMode(TPaintSizeMode mode);
    // Scales the display so that rect (control pixels) fills the view, keeping
    // the aspect ratio, and centres it. False, changing nothing, for an empty
    // rectangle or an empty view.
    bool ZoomToClientRect(const QRectF& rect);
    bool CenterImage() const { return FCenter; }
    void SetCenterImage(bool center);

    // The page's display size and where its top-left corner lies in the
    // viewport (negative while scrolled), control pixels.
    QSize DisplaySize() const { return FLayout.Display; }
    QPoint DisplayOrigin() const;
    // The view's area without scroll bars.
    QSize ClientSize() const;
    // The visible part of the view: the client less the scroll bars shown.
    QSize ViewportSize() const { return FLayout.Viewport; }
    // The image point under a viewport position (not clamped).
    QPointF ViewportToImage(QPoint position) const;
    // The viewport position of an image point (not clamped).
    QPointF ImageToViewport(QPointF point) const;
    // Moves the scroll positions by dx, dy control pixels (clamped).
    void ScrollBy(int dx, int dy);
    QPoint ScrollPosition() const;
    void SetScrollPosition(QPoint position);

    // A decode finished: ok with the file's page count, or the reason why not
    // (the view is then empty).
    std::function<void(bool ok, const std::string& reason, int totalPages)> OnDecoded;
    // The pointer moved over the viewport (control pixels).
    std::function<void(QPoint position)> OnPointerMoved;
    // A mouse button went down or up over the viewport (control pixels).
    std::function<void(QPoint position, Qt::MouseButton button)> OnMousePressed;
    std::function<void(QPoint position, Qt::MouseButton button)> OnMouseReleased;
    // Paints over the page after it was drawn (selection, zones, floater).
    std::function<void(QPainter& painter)> OnPaintOverlay;
    // The scroll positions changed.
    std::function<void()> OnScrolled;
    // A wheel turn over the view, in 1/120 notches (positive away from the user).
    std::function<void(int delta)> OnWheel;
    // The zoom or the display size changed (by a fit after a resize too).
    std::function<void()> OnLayoutChanged;
    // A newly decoded page reached the screen for the first time.
    std::function<void()> OnPagePainted;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct TJobLink;
    struct TDecoded;
    struct TPage;

    TCanvasLayoutInput LayoutInput() const;
    // Paints the page (or the background) inside exposed; true when page
    // pixels were drawn.
    bool PaintExposed(QPainter& painter, const QRect& exposed);
    // Recomputes zoom, display and scroll ranges; with an anchor (viewport
    // pixels) the image point under it stays there.
    void Relayout(const QPointF* anchor);
    // The cache size the current zoom wants: the display size below 100 %,
    // else empty (no cache).
    QSize WantedCacheSize() const;
    void RequestCache();
    void InstallDecoded(TDecoded& decoded, unsigned generation);
    void InstallCache(QImage cache, QSize key, unsigned generation);
    void PostToSelf(std::function<void(TImageCanvas&)> call) const;

    std::shared_ptr<TJobLink> FLink;
    std::shared_ptr<TPage> FPage;
    QSize FImageSize;
    TPaintSizeMode FMode = smZoom;
    double FFreeZoom = 1.0;
    bool FCenter = false;
    TCanvasLayout FLayout;
    QImage FCache;
    QSize FCacheKey;       // the size the cache was made for
    QSize FPendingKey;     // the size a running scaling makes
    unsigned FLoadGeneration = 0;
    unsigned FRenderGeneration = 0;
    bool FLoading = false;
    bool FRenderPending = false;
    bool FAnnouncePaint = false;
    bool FInRelayout = false;
    int FLoadedFormat = 0;
    int FLoadedBitsPerPixel = 0;
};

}  // namespace paxid
