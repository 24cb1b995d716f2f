/*
 * Shows one decoded page in a scroll area and does the decoding and scaling on a two-thread pool
 * of its own. StartLoad queues a decode that may also prebuild a reduced image; the result comes
 * back through TJobLink::Post onto the canvas's thread, where InstallDecoded takes it. Relayout
 * turns mode, zoom and client size into a TCanvasLayout, sets the scroll bars and calls
 * RequestCache. RequestCache queues a scaling job whenever the display is smaller than the page in
 * both directions, and InstallCache takes that job's result. Load and render generation counters,
 * mirrored in the shared TJobLink, let Clear, a new load, ReplaceBitmap or destruction void every
 * job and result still in flight.
 */
#include "views/pImageCanvas.h"

#include "foundation/pLog.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "views/pBitmapImage.h"

#include <leptonica/allheaders.h>

#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>

namespace paxid {

namespace {

// The number of pixels one arrow step of either scroll bar moves.
constexpr int kScrollStep = 20;

// The cache for a display of key pixels below 100 %: a smooth reduction of
// the page (bitonal pages become gray).
QImage MakeCache(const TBitmap& bitmap, QSize key) {
    // key is the display size in pixels, not a zoom factor.
    const TBitmap scaled = PaintScaled(bitmap, key.width(), key.height());
    return BitmapToImage(scaled);
}

// The cache size a layout wants; empty at 100 % and above, where the visible
// part is taken from the page itself while painting.
QSize CacheSizeFor(const TCanvasLayout& layout, int imageWidth, int imageHeight) {
    // Either dimension reaching the page size turns the cache off. A 2000 x 3000 page shown at
    // 1000 x 1500 gets a 1000 x 1500 cache, while at 2000 x 3000 it gets none.
    if (layout.Display.width() >= imageWidth || layout.Display.height() >= imageHeight) {
        return {};
    }
    return layout.Display;
}

// Why a page could not be decoded, from what its header says.
std::string FailureReason(const std::string& fileName, int pageNo) {
    // The file is read again only for its header, to tell a bad file, an oversized page and a
    // plain decoding failure apart; a zero Format counts like an unreadable header.
    TImageFileInfo info;
    if (FileInfo(fileName, pageNo, info) != kImagingSuccess || info.Format == 0) {
        return "not an image file that can be read: " + fileName;
    }
    if (!ImageSizeAcceptable(info.Width, info.Height, info.BitsPerPixel)) {
        return "the page is too large to decode (" + std::to_string(info.Width) + " x " +
               std::to_string(info.Height) + " pixels): " + fileName;
    }
    return "page " + std::to_string(pageNo) + " cannot be decoded: " + fileName;
}

// The page views' own pool, so that a page is never queued behind other work
// of the program (thumbnails, for one). It belongs to the application object,
// which waits for running jobs when it goes.
QThreadPool* PagePool() {
    // The QPointer turns null if the application destroys the pool, so a later call builds a new
    // one. At most two jobs run at once, and the rest wait in the pool's queue.
    static QPointer<QThreadPool> pool;
    if (pool.isNull()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName("PagePool");
        pool->setMaxThreadCount(2);
    }
    return pool.data();
}

// These are the formats the paint code draws straight from the cache; other formats are converted
// to Format_RGB32 piece by piece first.
bool BlitsDirectly(const QImage& image) {
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

// No widget is touched here, so load jobs call this on pool threads with an input captured on the
// canvas's thread.
TCanvasLayout ComputeCanvasLayout(const TCanvasLayoutInput& input, int imageWidth, int imageHeight) {
    TCanvasLayout layout;
    if (imageWidth <= 0 || imageHeight <= 0) {
        return layout;
    }
    const int clientWidth = std::max(0, input.Client.width());
    const int clientHeight = std::max(0, input.Client.height());
    const double width = imageWidth;
    const double height = imageHeight;
    double zoom = input.Zoom;
    switch (input.Mode) {
        // Fit to width. With an 800 x 600 client, a 16-pixel vertical bar and a 1000 x 2000 page,
        // 0.8 gives a height of 1600 > 600, so the bar is taken off and the zoom becomes 784 /
        // 1000 = 0.784. The max with 1 keeps a tiny view from giving a zero or negative zoom.
        case smFitSides:
            zoom = clientWidth / width;
            if (height * zoom > clientHeight) {
                // Taller than the view: the vertical scroll bar takes its part.
                zoom = std::max(1, clientWidth - input.VScrollExtent) / width;
            }
            break;
        case smFit:
            // The smaller ratio fits the whole page: for the same client and page, min(0.8, 0.3) =
            // 0.3.
            zoom = std::min(clientWidth / width, clientHeight / height);
            break;
        case smZoom:
            break;
    }
    // A zero client size, which gives a zoom of 0, is raised to the minimum as well.
    if (!(zoom >= kMinCanvasZoom)) {  // also catches NaN
        zoom = kMinCanvasZoom;
    }
    zoom = std::min(zoom, kMaxCanvasZoom);
    // The display is at least one pixel each way; 1000 x 0.784 rounds to 784.
    const int displayWidth = static_cast<int>(std::max(1.0, std::round(width * zoom)));
    const int displayHeight = static_cast<int>(std::max(1.0, std::round(height * zoom)));
    // A bar in one direction narrows the other, which may then need a bar too. With an 800 x 600
    // client, a 790 x 900 display needs a vertical bar, and 790 > 800 - 16 then brings the
    // horizontal one.
    bool horizontal = displayWidth > clientWidth;
    bool vertical = displayHeight > clientHeight;
    if (vertical && !horizontal) {
        horizontal = displayWidth > clientWidth - input.VScrollExtent;
    }
    if (horizontal && !vertical) {
        vertical = displayHeight > clientHeight - input.HScrollExtent;
    }
    layout.Zoom = zoom;
    layout.Display = {displayWidth, displayHeight};
    // The viewport is the client less the thickness of each bar that will show.
    layout.Viewport = {std::max(0, clientWidth - (vertical ? input.VScrollExtent : 0)),
                       std::max(0, clientHeight - (horizontal ? input.HScrollExtent : 0))};
    return layout;
}

// What the pool's jobs share with the canvas: the canvas while it lives and
// the generations that tell a job its result is no longer wanted.
struct TImageCanvas::TJobLink {
    // Held while Canvas is read or cleared, so the destructor cannot run between Post's check and
    // its queueing.
    std::mutex Mutex;
    // Set by the constructor; null once the canvas is destroyed.
    TImageCanvas* Canvas = nullptr;
    // Copies of the canvas's counters that pool threads can read; a job compares its own
    // generation with these to learn that it is stale.
    std::atomic<unsigned> LoadGeneration{0};
    std::atomic<unsigned> RenderGeneration{0};

    // Queues call on the canvas's thread; nothing when the canvas is gone. The
    // lock keeps the canvas from being destroyed while the call is posted, and
    // a destroyed canvas drops the calls still queued for it.
    void Post(std::function<void(TImageCanvas&)> call) {
        const std::lock_guard lock(Mutex);
        if (Canvas == nullptr) {
            return;
        }
        TImageCanvas* canvas = Canvas;
        QMetaObject::invokeMethod(
            canvas, [canvas, call = std::move(call)] { call(*canvas); }, Qt::QueuedConnection);
    }
};

// A decoded page, shared by the canvas and the jobs that scale it. The pixels
// are only read; but Leptonica's scaling takes and drops references to its
// source with a plain counter, so two scalings of one page never run at once.
struct TImageCanvas::TPage {
    TBitmap Bitmap;
    // Held by each scaling job from RequestCache for its whole run. The load job's own scaling
    // needs no lock, as the page is not shared yet.
    std::mutex ScaleMutex;
};

// The result of one load job, handed to InstallDecoded. It carries Page and the counts on success,
// Reason on failure, and an optional reduced image made for CacheKey.
struct TImageCanvas::TDecoded {
    std::shared_ptr<TImageCanvas::TPage> Page;
    int TotalPages = 0;
    int Format = 0;
    int BitsPerPixel = 0;
    bool Ok = false;
    std::string Reason;
    QImage Cache;
    QSize CacheKey;
};

TImageCanvas::TImageCanvas(QWidget* parent) : QAbstractScrollArea(parent), FLink(std::make_shared<TJobLink>()) {
    // Set before any job can start, so Post reaches this canvas.
    FLink->Canvas = this;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Move events arrive even without a pressed button, for OnPointerMoved.
    viewport()->setMouseTracking(true);
    // PaintExposed fills every exposed pixel with either page or background, so Qt need not clear
    // the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

TImageCanvas::~TImageCanvas() {
    // Under the link's lock, no Post is halfway through. The raised generations make queued and
    // running jobs give up at their next check, and the shared link outlives the canvas in the
    // jobs that hold it.
    const std::lock_guard lock(FLink->Mutex);
    FLink->Canvas = nullptr;
    ++FLink->LoadGeneration;
    ++FLink->RenderGeneration;
}

void TImageCanvas::PostToSelf(std::function<void(TImageCanvas&)> call) const { FLink->Post(std::move(call)); }

// Waits for every job in the shared page pool, not only this canvas's, and returns false if the
// time runs out first.
bool TImageCanvas::WaitForJobs(int milliseconds) { return PagePool()->waitForDone(milliseconds); }

bool TImageCanvas::HasImage() const { return FPage != nullptr; }

const TBitmap* TImageCanvas::Bitmap() const { return FPage ? &FPage->Bitmap : nullptr; }

// Without a page, the free zoom last set by SetZoom or SetSizeMode is reported.
double TImageCanvas::Zoom() const { return FPage ? FLayout.Zoom : FFreeZoom; }

void TImageCanvas::StartLoad(const std::string& fileName, int pageNo) {
    // The new generation is published before the job is queued, so any earlier load still queued
    // or running finds itself stale.
    const unsigned generation = ++FLoadGeneration;
    FLink->LoadGeneration = generation;
    FLoading = true;
    // The layout input reads widgets, so it is taken here on the canvas's thread and copied into
    // the job.
    const TCanvasLayoutInput input = LayoutInput();
    const std::shared_ptr<TJobLink> link = FLink;
    PagePool()->start([link, fileName, pageNo, generation, input] {
        // The decode is skipped entirely when a later load, Clear or destruction came while this
        // job waited.
        if (link->LoadGeneration != generation) {
            return;
        }
        auto decoded = std::make_shared<TDecoded>();
        // One boundary for the whole decode: whatever fails, the view is told
        // the page could not be shown and stays empty.
        try {
            TBitmap bitmap;
            TImageFileInfo info;
            if (LoadPage(fileName, pageNo, bitmap, &info) != kImagingSuccess || bitmap.IsEmpty()) {
                decoded->Reason = FailureReason(fileName, pageNo);
            } else {
                auto page = std::make_shared<TPage>();
                page->Bitmap = std::move(bitmap);
                const int width = page->Bitmap.Width();
                const int height = page->Bitmap.Height();
                decoded->TotalPages = info.TotalPages;
                decoded->Format = info.Format;
                // Falls back to the decoded bitmap's depth when the header gives none.
                decoded->BitsPerPixel = info.BitsPerPixel > 0 ? info.BitsPerPixel : page->Bitmap.BitsPerPixel();
                // Checked again because the decode may have taken long. A stale job skips the
                // scaling but still posts, and InstallDecoded drops its result.
                if (link->LoadGeneration == generation) {
                    // Scaled for the zoom the view will most likely apply, so
                    // that the first paint needs no second job.
                    const TCanvasLayout layout = ComputeCanvasLayout(input, width, height);
                    // Empty at 100 % and above, so no cache is made there. If the view changes
                    // before install, Relayout asks for a fresh scaling, and this one is drawn
                    // scaled meanwhile.
                    decoded->CacheKey = CacheSizeFor(layout, width, height);
                    if (!decoded->CacheKey.isEmpty()) {
                        decoded->Cache = MakeCache(page->Bitmap, decoded->CacheKey);
                    }
                }
                decoded->Page = std::move(page);
                decoded->Ok = true;
            }
        } catch (const std::exception& error) {
            decoded = std::make_shared<TDecoded>();
            decoded->Reason = std::string("page cannot be decoded: ") + error.what();
        } catch (...) {
            decoded = std::make_shared<TDecoded>();
            decoded->Reason = "page cannot be decoded";
        }
        // The result is posted whether it succeeded or not; the check on the canvas's thread
        // decides whether it is still wanted.
        link->Post([decoded, generation](TImageCanvas& canvas) { canvas.InstallDecoded(*decoded, generation); });
    });
}

void TImageCanvas::InstallDecoded(TDecoded& decoded, unsigned generation) {
    // Compared with the canvas's own counter, which is raised on the canvas's thread together with
    // the shared one.
    if (generation != FLoadGeneration) {
        return;
    }
    FLoading = false;
    // Whatever scaling ran for the previous page is of no use now.
    FLink->RenderGeneration = ++FRenderGeneration;
    FRenderPending = false;
    FPendingKey = {};
    // On failure the canvas empties: no page and no cache, and OnDecoded gets false, the reason
    // and zero pages.
    if (!decoded.Ok) {
        WriteLog("TImageCanvas", decoded.Reason);
        FPage.reset();
        FImageSize = {};
        FCache = {};
        FCacheKey = {};
        FAnnouncePaint = false;
        Relayout(nullptr);
        viewport()->update();
        if (OnDecoded) {
            OnDecoded(false, decoded.Reason, 0);
        }
        return;
    }
    FPage = std::move(decoded.Page);
    FLoadedFormat = decoded.Format;
    FLoadedBitsPerPixel = decoded.BitsPerPixel;
    FImageSize = {FPage->Bitmap.Width(), FPage->Bitmap.Height()};
    FCache = std::move(decoded.Cache);
    // A key is kept only with a real cache, so an empty prebuild makes RequestCache start a
    // scaling at once.
    FCacheKey = FCache.isNull() ? QSize() : decoded.CacheKey;
    // The next paint that draws page pixels calls OnPagePainted, once.
    FAnnouncePaint = true;
    // FPage and FImageSize must be set first, because Relayout lays out nothing without a page.
    Relayout(nullptr);
    viewport()->update();
    if (OnDecoded) {
        OnDecoded(true, {}, decoded.TotalPages);
    }
}

bool TImageCanvas::ReplaceBitmap(TBitmap bitmap) {
    // Works only while a page is shown; the new bitmap keeps the loaded format and depth figures.
    if (!FPage || bitmap.IsEmpty()) {
        return false;
    }
    // A new page object: scalings still running read the old one.
    auto page = std::make_shared<TPage>();
    page->Bitmap = std::move(bitmap);
    FLink->RenderGeneration = ++FRenderGeneration;
    FRenderPending = false;
    FPendingKey = {};
    FPage = std::move(page);
    FImageSize = {FPage->Bitmap.Width(), FPage->Bitmap.Height()};
    // Below 100 %, the page's place stays background until the new scaling arrives. At 100 % and
    // above, the page is drawn at once from the new bitmap.
    FCache = {};
    FCacheKey = {};
    Relayout(nullptr);
    RequestCache();
    viewport()->update();
    return true;
}

void TImageCanvas::Clear() {
    // Both counters rise, so any decode or scaling in flight is dropped, and OnDecoded is not
    // called for it.
    FLink->LoadGeneration = ++FLoadGeneration;
    FLink->RenderGeneration = ++FRenderGeneration;
    FLoading = false;
    FRenderPending = false;
    FPendingKey = {};
    FPage.reset();
    FImageSize = {};
    FCache = {};
    FCacheKey = {};
    FAnnouncePaint = false;
    Relayout(nullptr);
    viewport()->update();
}

TCanvasLayoutInput TImageCanvas::LayoutInput() const {
    TCanvasLayoutInput input;
    input.Mode = FMode;
    input.Zoom = FFreeZoom;
    input.Client = ClientSize();
    // sizeHint gives a bar's thickness whether or not the bar shows, so the layout can reserve
    // room for the bars it decides to show.
    input.VScrollExtent = verticalScrollBar()->sizeHint().width();
    input.HScrollExtent = horizontalScrollBar()->sizeHint().height();
    return input;
}

// maximumViewportSize is the viewport size with no scroll bars, so the layout's own bar reasoning
// starts from the full client area.
QSize TImageCanvas::ClientSize() const { return maximumViewportSize(); }

QPoint TImageCanvas::DisplayOrigin() const {
    // A display narrower than the view sits at the left, or centred: a view of 800, a display of
    // 600 and FCenter give x = 100. A wider display is shifted left by the scroll value.
    const QSize display = FLayout.Display;
    const QSize view = FLayout.Viewport;
    const int x = display.width() < view.width() ? (FCenter ? (view.width() - display.width()) / 2 : 0)
                                                  : -horizontalScrollBar()->value();
    const int y = display.height() < view.height() ? (FCenter ? (view.height() - display.height()) / 2 : 0)
                                                    : -verticalScrollBar()->value();
    return {x, y};
}

QPointF TImageCanvas::ViewportToImage(QPoint position) const {
    // The inverse of ImageToViewport. A zero zoom, as in an empty layout, counts as 1. Origin
    // (-200, 0), zoom 0.5 and point (100, 50) give image point (600, 100).
    const QPoint origin = DisplayOrigin();
    const double zoom = FLayout.Zoom > 0 ? FLayout.Zoom : 1.0;
    return {(position.x() - origin.x()) / zoom, (position.y() - origin.y()) / zoom};
}

QPointF TImageCanvas::ImageToViewport(QPointF point) const {
    const QPoint origin = DisplayOrigin();
    const double zoom = FLayout.Zoom > 0 ? FLayout.Zoom : 1.0;
    return {point.x() * zoom + origin.x(), point.y() * zoom + origin.y()};
}

QPoint TImageCanvas::ScrollPosition() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

// QScrollBar clamps each value to its range; a changed value reaches scrollContentsBy, which
// repaints and calls OnScrolled.
void TImageCanvas::SetScrollPosition(QPoint position) {
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

void TImageCanvas::ScrollBy(int dx, int dy) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

void TImageCanvas::SetZoom(double zoom) {
    // Zero, negative and NaN zooms are ignored.
    if (!(zoom > 0)) {
        return;
    }
    // Taken from the old layout before the mode changes, so the image point at the view's centre
    // stays there after Relayout.
    const QPointF centre = ViewportToImage(QPoint(FLayout.Viewport.width() / 2, FLayout.Viewport.height() / 2));
    FMode = smZoom;
    FFreeZoom = std::clamp(zoom, kMinCanvasZoom, kMaxCanvasZoom);
    Relayout(FPage ? &centre : nullptr);
}

void TImageCanvas::SetSizeMode(TPaintSizeMode mode) {
    // The zoom a fit mode reached becomes the free zoom, so switching to smZoom leaves the picture
    // as it is.
    if (mode == smZoom) {
        FFreeZoom = FLayout.Zoom > 0 ? FLayout.Zoom : FFreeZoom;
    }
    const QPointF centre = ViewportToImage(QPoint(FLayout.Viewport.width() / 2, FLayout.Viewport.height() / 2));
    FMode = mode;
    Relayout(FPage ? &centre : nullptr);
}

bool TImageCanvas::ZoomToClientRect(const QRectF& rect) {
    const QSize view = FLayout.Viewport;
    if (!FPage || !(rect.width() >= 1) || !(rect.height() >= 1) || view.isEmpty()) {
        return false;
    }
    // rect is in viewport pixels: a view of 800 x 600 and a rect of 200 x 100 give min(4, 6) = 4.
    double factor = std::min(view.width() / rect.width(), view.height() / rect.height());
    // Scroll bars that the new zoom brings take their part of the view.
    TCanvasLayoutInput input = LayoutInput();
    input.Mode = smZoom;
    input.Zoom = FLayout.Zoom * factor;
    // If bars appear at the new zoom, the smaller viewport sets the factor: 784 x 584 gives
    // min(3.92, 5.84) = 3.92.
    const QSize after = ComputeCanvasLayout(input, FImageSize.width(), FImageSize.height()).Viewport;
    if (after != view && !after.isEmpty()) {
        factor = std::min(after.width() / rect.width(), after.height() / rect.height());
    }
    const QPointF centre = ViewportToImage(rect.center().toPoint());
    FMode = smZoom;
    // Multiplying the current zoom makes rect fill the view, and its centre becomes the anchor.
    FFreeZoom = std::clamp(FLayout.Zoom * factor, kMinCanvasZoom, kMaxCanvasZoom);
    Relayout(&centre);
    return true;
}

void TImageCanvas::SetCenterImage(bool center) {
    if (center == FCenter) {
        return;
    }
    FCenter = center;
    Relayout(nullptr);
}

void TImageCanvas::Relayout(const QPointF* anchor) {
    // Setting scroll ranges can show or hide bars. The viewport's resize then calls resizeEvent
    // and so Relayout again, and this flag drops that nested call.
    if (FInRelayout) {
        return;
    }
    FInRelayout = true;
    const TCanvasLayout previous = FLayout;
    FLayout = FPage ? ComputeCanvasLayout(LayoutInput(), FImageSize.width(), FImageSize.height()) : TCanvasLayout{};
    QScrollBar* horizontal = horizontalScrollBar();
    QScrollBar* vertical = verticalScrollBar();
    // The range is the part of the display beyond the viewport; a display of 1600 and a viewport
    // of 584 give 1016.
    horizontal->setRange(0, std::max(0, FLayout.Display.width() - FLayout.Viewport.width()));
    vertical->setRange(0, std::max(0, FLayout.Display.height() - FLayout.Viewport.height()));
    horizontal->setPageStep(std::max(1, FLayout.Viewport.width()));
    vertical->setPageStep(std::max(1, FLayout.Viewport.height()));
    horizontal->setSingleStep(kScrollStep);
    vertical->setSingleStep(kScrollStep);
    // An anchor x of 600 at zoom 2 in a view 800 wide gives 1200 - 400 = 800, clamped to the
    // range.
    if (anchor != nullptr) {
        // The anchored image point goes to the centre of the view.
        horizontal->setValue(static_cast<int>(std::lround(anchor->x() * FLayout.Zoom - FLayout.Viewport.width() / 2.0)));
        vertical->setValue(static_cast<int>(std::lround(anchor->y() * FLayout.Zoom - FLayout.Viewport.height() / 2.0)));
    }
    FInRelayout = false;
    // Called after the guard is cleared, so the cache follows the final layout.
    RequestCache();
    viewport()->update();
    // Scrolling or centring alone does not call OnLayoutChanged.
    if ((previous.Zoom != FLayout.Zoom || previous.Display != FLayout.Display) && OnLayoutChanged) {
        OnLayoutChanged();
    }
}

QSize TImageCanvas::WantedCacheSize() const {
    if (!FPage) {
        return {};
    }
    return CacheSizeFor(FLayout, FImageSize.width(), FImageSize.height());
}

// Keeps at most one scaling wanted. There is none at 100 % and above, none when the cache already
// fits, and the running one when its key matches; otherwise a new job starts and voids any other.
void TImageCanvas::RequestCache() {
    const QSize key = WantedCacheSize();
    if (key.isEmpty() && FRenderPending) {
        // 100 % and above paint from the page; a running scaling is not wanted.
        FLink->RenderGeneration = ++FRenderGeneration;
        FRenderPending = false;
        FPendingKey = {};
    }
    if (key.isEmpty()) {
        return;
    }
    if (key == FCacheKey && !FCache.isNull()) {
        if (FRenderPending) {
            // A scaling for another zoom is no longer wanted.
            FLink->RenderGeneration = ++FRenderGeneration;
            FRenderPending = false;
            FPendingKey = {};
        }
        return;
    }
    if (FRenderPending && key == FPendingKey) {
        return;
    }
    const unsigned generation = ++FRenderGeneration;
    FLink->RenderGeneration = generation;
    FRenderPending = true;
    FPendingKey = key;
    const std::shared_ptr<TJobLink> link = FLink;
    // The job holds the page, so it can finish reading it after ReplaceBitmap or Clear has let the
    // page go.
    const std::shared_ptr<TPage> page = FPage;
    PagePool()->start([link, page, key, generation] {
        // The generation is checked after taking the lock, so a job that waited behind another
        // scaling of the page still notices it was superseded.
        const std::lock_guard lock(page->ScaleMutex);
        if (link->RenderGeneration != generation) {
            return;
        }
        QImage cache;
        // A failed scaling leaves the previous cache in use.
        try {
            cache = MakeCache(page->Bitmap, key);
        } catch (const std::exception& error) {
            WriteLog("TImageCanvas", std::string("scaling failed: ") + error.what());
        } catch (...) {
            WriteLog("TImageCanvas", "scaling failed");
        }
        // Posted even when the result is empty; InstallCache logs that and keeps the old cache.
        link->Post([cache, key, generation](TImageCanvas& canvas) { canvas.InstallCache(cache, key, generation); });
    });
}

void TImageCanvas::InstallCache(QImage cache, QSize key, unsigned generation) {
    // Results of superseded requests, of a replaced page or of a cleared canvas are dropped.
    if (generation != FRenderGeneration) {
        return;
    }
    FRenderPending = false;
    FPendingKey = {};
    // Pending is already cleared, so the next Relayout asks for this size again.
    if (cache.isNull()) {
        WriteLog("TImageCanvas", "no memory for the scaled page; the previous scaling stays");
        return;
    }
    FCache = std::move(cache);
    FCacheKey = key;
    viewport()->update();
}

void TImageCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    bool drawn = false;
    // A region of a few rectangles (the selection's frame) is painted rectangle
    // by rectangle, so that the page inside a frame is not taken again.
    const QRegion region = event->region();
    // Up to 8 rectangles are painted one by one; a region with more is painted once through its
    // bounding rectangle.
    if (region.rectCount() <= 8) {
        for (const QRect& exposed : region) {
            drawn = PaintExposed(painter, exposed) || drawn;
        }
    } else {
        drawn = PaintExposed(painter, event->rect());
    }
    // The overlay is painted once over all exposed rectangles, clipped to the region.
    if (FPage && !FLayout.Display.isEmpty() && OnPaintOverlay) {
        painter.setClipRegion(region);
        OnPaintOverlay(painter);
    }
    painter.end();
    // Only a paint that drew page pixels counts, so a background-only paint during scaling does
    // not announce the page.
    if (drawn && FAnnouncePaint) {
        FAnnouncePaint = false;
        if (OnPagePainted) {
            OnPagePainted();
        }
    }
}

bool TImageCanvas::PaintExposed(QPainter& painter, const QRect& exposed) {
    const QColor background = palette().color(QPalette::Mid);
    if (!FPage || FLayout.Display.isEmpty()) {
        painter.fillRect(exposed, background);
        return false;
    }
    const QPoint origin = DisplayOrigin();
    // target is the exposed part of the display, in viewport pixels.
    const QRect target = QRect(origin, FLayout.Display).intersected(exposed);
    // Only what the page leaves uncovered gets the background.
    for (const QRect& rest : QRegion(exposed).subtracted(QRegion(target))) {
        painter.fillRect(rest, background);
    }
    if (target.isEmpty()) {
        return false;
    }
    // The visible part in display pixels.
    const QRect part = target.translated(-origin);
    bool drawn = false;
    // At zoom 2 on a 1000 x 1000 page, part (100, 50, 200, 100) maps to source (50, 25, 100, 50).
    // toAlignedRect widens fractional edges to whole pixels, the page bounds clip them, and only
    // that piece is copied from the bitmap.
    if (WantedCacheSize().isEmpty()) {
        // 100 % and above: the visible part of the page itself, scaled here.
        const double scaleX = static_cast<double>(FImageSize.width()) / FLayout.Display.width();
        const double scaleY = static_cast<double>(FImageSize.height()) / FLayout.Display.height();
        const QRectF source(part.x() * scaleX, part.y() * scaleY, part.width() * scaleX, part.height() * scaleY);
        const QRect whole = source.toAlignedRect().intersected(QRect(QPoint(0, 0), FImageSize));
        const QImage piece = whole.isEmpty() ? QImage() : BitmapPart(FPage->Bitmap, whole);
        if (!piece.isNull()) {
            // Smoothing is on only when scaling, so exactly 100 % stays pixel for pixel.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, FLayout.Display != FImageSize);
            painter.drawImage(QRectF(target), piece, source.translated(-whole.topLeft()));
            drawn = true;
        }
    } else if (!FCache.isNull()) {
        // A cache of exactly the display's size is copied one to one, with no scaling.
        if (FCache.size() == FLayout.Display && BlitsDirectly(FCache)) {
            painter.drawImage(target.topLeft(), FCache, part);
        } else {
            // A cache made for another zoom, drawn scaled until the new one
            // is ready.
            const double scaleX = static_cast<double>(FCache.width()) / FLayout.Display.width();
            const double scaleY = static_cast<double>(FCache.height()) / FLayout.Display.height();
            const QRectF source(part.x() * scaleX, part.y() * scaleY, part.width() * scaleX,
                                part.height() * scaleY);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            if (BlitsDirectly(FCache)) {
                painter.drawImage(QRectF(target), FCache, source);
            } else {
                // Mono and gray caches are converted to Format_RGB32 only for the covered piece.
                const QRect whole = source.toAlignedRect().intersected(FCache.rect());
                const QImage piece = FCache.copy(whole).convertToFormat(QImage::Format_RGB32);
                painter.drawImage(QRectF(target), piece, source.translated(-whole.topLeft()));
            }
        }
        drawn = true;
    } else {
        // The page is still being scaled: its place stays plain.
        painter.fillRect(target, background);
    }
    return drawn;
}

void TImageCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The client size changed, so the zoom in fit modes and the scroll ranges follow.
    Relayout(nullptr);
}

void TImageCanvas::scrollContentsBy(int, int) {
    // The whole viewport is repainted rather than moving pixels already drawn.
    viewport()->update();
    if (OnScrolled) {
        OnScrolled();
    }
}

void TImageCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (OnPointerMoved) {
        OnPointerMoved(event->position().toPoint());
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TImageCanvas::mousePressEvent(QMouseEvent* event) {
    // With a callback set, the press is consumed and the base class never sees it.
    if (OnMousePressed) {
        OnMousePressed(event->position().toPoint(), event->button());
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseReleased) {
        OnMouseReleased(event->position().toPoint(), event->button());
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TImageCanvas::wheelEvent(QWheelEvent* event) {
    // The vertical angle delta, commonly 120 per wheel notch, goes to the callback, and the base
    // class's scrolling then does not happen.
    if (OnWheel) {
        OnWheel(event->angleDelta().y());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TImageCanvas::keyPressEvent(QKeyEvent* event) {
    // The page takes no keys of its own: they belong to the window.
    event->ignore();
}

}  // namespace paxid
