#pragma once

#include "retrieval/pThumbnailService.h"

#include <QAbstractListModel>
#include <QCache>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace paxid {

class TBitmap;
class TPageListObj;

// The rows of the thumbnail strip: one per page of the document, holding no
// data of its own. Captions and pictures are asked for when a row is painted:
// the caption from the controller, the picture from the thumbnail service,
// which is asked to draw it when it is not ready and answers later.
// Main thread.
class TThumbListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    // PageAt: the page of a row (nullptr outside the document); Caption: its text.
    TThumbListModel(TThumbnailService& thumbnails, std::function<TPageListObj*(int row)> pageAt,
                    std::function<std::string(TPageListObj* page)> caption, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The page count changed. Growth is applied at once for the first rows
    // and then at most every few milliseconds, so that a loader adding
    // thousands of pages does not lay the strip out again for each one.
    void SetCount(int count);
    // Applies a pending count now.
    void FlushCount();
    int PendingCount() const { return FPendingCount; }
    // Drops every cached picture (the document was replaced).
    void ForgetPictures();
    void SetThumbSize(TThumbSize size);
    TThumbSize ThumbSize() const { return FSize; }
    // Rows whose pictures are painted: the requests of the others are cancelled.
    void RowsShown(int first, int last);
    // Requests made by painting and not answered yet, by row at the time asked.
    int RequestedCount() const { return static_cast<int>(FRequested.size()); }
    // Holds the drawing while one paint asks for its rows (see TThumbnailService::Hold).
    void HoldDrawing(bool held) { FThumbnails.Hold(held); }

private:
    void PictureReady(const TPageListObj& page, const std::shared_ptr<const TBitmap>& picture);
    QPixmap PixmapOf(const std::shared_ptr<const TBitmap>& picture) const;

    // A converted picture, keyed by the bitmap it was made from: the bitmap
    // is held, so its address cannot be reused while the entry lives.
    struct TCachedPixmap {
        std::shared_ptr<const TBitmap> Source;
        QPixmap Pixmap;
    };

    TThumbnailService& FThumbnails;
    std::function<TPageListObj*(int row)> FPageAt;
    std::function<std::string(TPageListObj* page)> FCaption;
    int FCount = 0;
    int FPendingCount = 0;
    QTimer FCountTimer;
    TThumbSize FSize{100, 140};
    mutable QCache<const TBitmap*, TCachedPixmap> FPixmaps;
    mutable std::unordered_map<const TPageListObj*, int> FRequested;
};

// Paints one row: the picture centred above the caption's lines, in a box of
// one size for every row (so the list lays out without measuring rows).
class TThumbDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void SetThumbSize(TThumbSize size) { FSize = size; }

    // Caption lines a row has room for.
    static constexpr int kCaptionLines = 3;

private:
    TThumbSize FSize{100, 140};
};

// The strip itself (lvThumbs): discards every key (the window pages
// instead) and tells the model which rows it shows.
class TThumbListView final : public QListView {
    Q_OBJECT

public:
    explicit TThumbListView(QWidget* parent = nullptr);
    void SetThumbSize(TThumbSize size);
    TThumbListModel* Model() const { return FModel; }
    void SetModel(TThumbListModel* model);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TThumbListModel* FModel = nullptr;
    TThumbDelegate* FDelegate = nullptr;
};

}  // namespace paxid
