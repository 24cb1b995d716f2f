/*
 * Shows one row per page in a wrapping list that fetches captions and pictures only while rows are
 * painted. When a picture is missing, the model asks the thumbnail service to draw it and notes
 * the page's row in FRequested. It repaints that row when OnReady returns the bitmap. Row growth
 * waits in FPendingCount until FlushCount tells the view. The view holds the service's drawing
 * during each paint, then reports the visible rows so that requests for other rows are cancelled.
 */
#include "app/pThumbStrip.h"

#include "platform/imaging/Bitmap.h"
#include "views/pBitmapImage.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace paxid {

namespace {

// Rows that arrive before this are shown at once; later growth is batched.
constexpr int kImmediateRows = 64;
constexpr int kCountIntervalMs = 100;
// Laying the strip out again costs time in proportion to its rows, so a long
// strip grows less often: every 100 ms up to 5,000 rows, then one ms more per
// 50 rows, at most every 2 s (100,000 rows).
constexpr int kCountIntervalMaxMs = 2000;
constexpr int kRowsPerIntervalMs = 50;
// Converted pictures kept for painting, in KiB (about 2,000 thumbnails).
constexpr int kPixmapCacheKiB = 64 * 1024;
// Space around the picture and between picture and caption: the row height counts it three times,
// the width twice.
constexpr int kRowMargin = 4;

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// ---- model ------------------------------------------------------------------------

TThumbListModel::TThumbListModel(TThumbnailService& thumbnails, std::function<TPageListObj*(int row)> pageAt,
                                 std::function<std::string(TPageListObj* page)> caption, QObject* parent)
    : QAbstractListModel(parent),
      FThumbnails(thumbnails),
      FPageAt(std::move(pageAt)),
      FCaption(std::move(caption)),
      FPixmaps(kPixmapCacheKiB) {
    FCountTimer.setSingleShot(true);
    FCountTimer.setInterval(kCountIntervalMs);
    connect(&FCountTimer, &QTimer::timeout, this, &TThumbListModel::FlushCount);
    // Makes the model the service's receiver of finished pictures, replacing any handler set
    // before.
    FThumbnails.OnReady = [this](const TPageListObj& page, const std::shared_ptr<const TBitmap>& picture) {
        PictureReady(page, picture);
    };
}

// Reports the applied count, not FPendingCount, so views see new rows only after FlushCount.
int TThumbListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FCount; }

QVariant TThumbListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FCount) {
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ToolTipRole) {
        return {};
    }
    // May be nullptr for a row the document no longer has; such a row gets no caption and no
    // picture.
    TPageListObj* page = FPageAt(index.row());
    if (page == nullptr) {
        return {};
    }
    if (role == Qt::DecorationRole) {
        std::shared_ptr<const TBitmap> picture = FThumbnails.Find(*page, FSize);
        // On a miss the page's row is noted and drawing is requested; the empty result makes the
        // delegate draw a blank page until PictureReady repaints the row.
        if (!picture) {
            FRequested[page] = index.row();
            FThumbnails.Request(*page, FSize);
            return {};
        }
        return PixmapOf(picture);
    }
    QString caption = FromUtf8(FCaption(page));
    // Windows line ends become single newlines because the delegate splits the caption on '\n'
    // only; the tooltip gets the same text.
    caption.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return caption;
}

QPixmap TThumbListModel::PixmapOf(const std::shared_ptr<const TBitmap>& picture) const {
    if (TCachedPixmap* cached = FPixmaps.object(picture.get())) {
        return cached->Pixmap;
    }
    QPixmap pixmap = QPixmap::fromImage(BitmapToImage(*picture));
    // Cost is 4 bytes per pixel in KiB, at least 1, computed in 64 bits so a large picture cannot
    // overflow: a 100×140 pixmap costs 56,000 bytes, that is 54 KiB.
    const int costKiB = std::max(1, static_cast<int>(static_cast<qint64>(pixmap.width()) * pixmap.height() * 4 / 1024));
    // The cache owns the new entry and may drop it at once if it alone exceeds the budget, which
    // is why the local copy is returned.
    FPixmaps.insert(picture.get(), new TCachedPixmap{picture, pixmap}, costKiB);
    return pixmap;
}

void TThumbListModel::PictureReady(const TPageListObj& page, const std::shared_ptr<const TBitmap>&) {
    // The row repaints and finds the new picture then.
    const auto requested = FRequested.find(&page);
    if (requested != FRequested.end()) {
        const int row = requested->second;
        FRequested.erase(requested);
        // Only this row repaints, and only while it exists and still maps to the same page;
        // otherwise, or with no record (for instance after ForgetPictures), the page's row is
        // unknown and every row's picture is refreshed.
        if (row < FCount && FPageAt(row) == &page) {
            emit dataChanged(index(row), index(row), {Qt::DecorationRole});
            return;
        }
    }
    if (FCount > 0) {
        emit dataChanged(index(0), index(FCount - 1), {Qt::DecorationRole});
    }
}

void TThumbListModel::SetCount(int count) {
    FPendingCount = std::max(0, count);
    // Shrinking, and any count up to kImmediateRows, applies at once; larger growth waits for the
    // timer, and a running timer is not restarted, so counts arriving meanwhile join one flush.
    if (FPendingCount < FCount || FPendingCount <= kImmediateRows) {
        FlushCount();
    } else if (!FCountTimer.isActive()) {
        // The wait grows with the applied count: 3,000 rows give 60, raised to 100 ms; 10,000 give
        // 200 ms; 200,000 give 4,000, capped at 2,000 ms.
        FCountTimer.start(std::clamp(FCount / kRowsPerIntervalMs, kCountIntervalMs, kCountIntervalMaxMs));
    }
}

void TThumbListModel::FlushCount() {
    FCountTimer.stop();
    const int count = FPendingCount;
    if (count == FCount) {
        return;
    }
    if (count > FCount) {
        // FCount changes between the begin and end calls, so the view prepares with the old count
        // and sees the new one after.
        beginInsertRows({}, FCount, count - 1);
        FCount = count;
        endInsertRows();
    } else {
        beginRemoveRows({}, count, FCount - 1);
        FCount = count;
        endRemoveRows();
    }
    if (count == 0) {
        ForgetPictures();
    }
}

// Requests are forgotten but not cancelled with the service; their answers then find no record and
// refresh every row.
void TThumbListModel::ForgetPictures() {
    FPixmaps.clear();
    FRequested.clear();
}

void TThumbListModel::SetThumbSize(TThumbSize size) {
    FSize = size;
    ForgetPictures();
}

void TThumbListModel::RowsShown(int first, int last) {
    for (auto request = FRequested.begin(); request != FRequested.end();) {
        // Rows are those recorded when asked; a request outside first..last is cancelled and its
        // record erased.
        if (request->second < first || request->second > last) {
            FThumbnails.Cancel(*request->first);
            request = FRequested.erase(request);
        } else {
            ++request;
        }
    }
}

// ---- delegate ---------------------------------------------------------------------

QSize TThumbDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int lineHeight = option.fontMetrics.lineSpacing();
    // The same size for every index: a 100×140 thumbnail with 16-pixel lines gives 108 by 140 + 48
    // + 12 = 200.
    return {FSize.Width + 2 * kRowMargin, FSize.Height + kCaptionLines * lineHeight + 3 * kRowMargin};
}

void TThumbDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRect box = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) {
        painter->fillRect(box, option.palette.highlight());
    }
    const QRect pictureBox(box.left() + (box.width() - FSize.Width) / 2, box.top() + kRowMargin, FSize.Width,
                           FSize.Height);
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QPixmap>()) {
        const QPixmap pixmap = decoration.value<QPixmap>();
        // Fits the pixmap keeping its proportions and centres it: 200×100 in a 100×140 box becomes
        // 100×50, placed 45 pixels down.
        const QSize fitted = pixmap.size().scaled(pictureBox.size(), Qt::KeepAspectRatio);
        const QRect target(pictureBox.left() + (pictureBox.width() - fitted.width()) / 2,
                           pictureBox.top() + (pictureBox.height() - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        painter->drawPixmap(target, pixmap);
    } else {
        // Not drawn yet: an empty page in the picture's place.
        painter->fillRect(pictureBox, Qt::white);
        painter->setPen(Qt::lightGray);
        painter->drawRect(pictureBox.adjusted(0, 0, -1, -1));
    }
    const QString caption = index.data(Qt::DisplayRole).toString();
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    const int lineHeight = option.fontMetrics.lineSpacing();
    int top = pictureBox.bottom() + kRowMargin;
    const QStringList lines = caption.split(QLatin1Char('\n'));
    // At most kCaptionLines lines, each elided in the middle to the row's width less its margins;
    // further lines are not drawn.
    for (int line = 0; line < lines.size() && line < kCaptionLines; ++line) {
        const QRect lineBox(box.left() + kRowMargin, top, box.width() - 2 * kRowMargin, lineHeight);
        painter->drawText(lineBox, Qt::AlignHCenter | Qt::AlignTop,
                          option.fontMetrics.elidedText(lines[line], Qt::ElideMiddle, lineBox.width()));
        top += lineHeight;
    }
    painter->restore();
}

// ---- view -------------------------------------------------------------------------

TThumbListView::TThumbListView(QWidget* parent) : QListView(parent) {
    setObjectName("lvThumbs");
    FDelegate = new TThumbDelegate(this);
    setItemDelegate(FDelegate);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSpacing(2);
    QPalette silver = palette();
    silver.setColor(QPalette::Base, QColor(192, 192, 192));
    setPalette(silver);
}

void TThumbListView::SetThumbSize(TThumbSize size) {
    FDelegate->SetThumbSize(size);
    if (FModel != nullptr) {
        FModel->SetThumbSize(size);
    }
    scheduleDelayedItemsLayout();
}

void TThumbListView::SetModel(TThumbListModel* model) {
    FModel = model;
    setModel(model);
}

// Accepted without calling QListView, so keys never move the current row or the selection.
void TThumbListView::keyPressEvent(QKeyEvent* event) { event->accept(); }
void TThumbListView::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

void TThumbListView::paintEvent(QPaintEvent* event) {
    // The rows painted last are served first; holding the drawing while they
    // are asked for keeps a worker from starting on the first row alone.
    if (FModel != nullptr) {
        FModel->HoldDrawing(true);
    }
    QListView::paintEvent(event);
    if (FModel != nullptr) {
        FModel->HoldDrawing(false);
    }
    if (FModel != nullptr && FModel->rowCount() > 0) {
        // The items under the viewport's top-left and bottom-right corners bound the shown rows;
        // where no item lies there, the range falls back to the first or the last row.
        const QModelIndex first = indexAt(QPoint(2, 2));
        const QModelIndex last = indexAt(viewport()->rect().bottomRight() - QPoint(2, 2));
        FModel->RowsShown(first.isValid() ? first.row() : 0,
                          last.isValid() ? last.row() : FModel->rowCount() - 1);
    }
}

}  // namespace paxid
