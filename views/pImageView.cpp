// Placeholder display until the full view lands: decodes on the GUI thread
// and shows the page fitted to the width.
#include "views/pImageView.h"

#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/settings/SettingsStore.h"
#include "views/pBitmapImage.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <filesystem>

namespace paxid {

struct TImageView::TPrivate {
    TSettingsStore& Settings;
    QLabel* Page = nullptr;
    std::string FileName;
    bool HasImage = false;
    bool Center = false;
    TMouseMode Mode = mmHand;
};

TImageView::TImageView(TSettingsStore& settings, QWidget* parent) : QWidget(parent), d(new TPrivate{settings, nullptr, {}, false, false, mmHand}) {
    setObjectName("ImageView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    d->Page = new QLabel(area);
    area->setWidget(d->Page);
    area->setWidgetResizable(true);
    layout->addWidget(area);
}

TImageView::~TImageView() = default;

int TImageView::LoadImage(const std::string& fileName, int pageNo, int) {
    d->FileName = fileName;
    d->HasImage = false;
    d->Page->clear();
    std::error_code error;
    if (fileName.empty() || !std::filesystem::exists(fileName, error)) {
        return 1;
    }
    TBitmap bitmap;
    if (LoadPage(fileName, pageNo, bitmap) != 1 || bitmap.IsEmpty()) {
        if (OnLoaded) {
            OnLoaded(false, "the page cannot be decoded");
        }
        return 0;
    }
    const int width = std::max(1, std::min(bitmap.Width(), 800));
    const int height = std::max(1, static_cast<int>(static_cast<long long>(bitmap.Height()) * width / bitmap.Width()));
    d->Page->setPixmap(QPixmap::fromImage(BitmapToImage(PaintScaled(bitmap, width, height))));
    d->HasImage = true;
    if (OnLoaded) {
        OnLoaded(true, {});
    }
    return 0;
}

void TImageView::CloseImage() { LoadImage({}, -1, -1); }
bool TImageView::HasImage() const { return d->HasImage; }
bool TImageView::Loading() const { return false; }
const std::string& TImageView::FileName() const { return d->FileName; }
void TImageView::ZoomStep(int) {}
void TImageView::ZoomToSelection(int, int, int, int) {}
void TImageView::FitWidth() {}
void TImageView::FitBest() {}
void TImageView::ActualSize() {}
void TImageView::ScrollUp() {}
void TImageView::ScrollDown() {}
void TImageView::ScrollLeft() {}
void TImageView::ScrollRight() {}
void TImageView::FrameMouseWheel(int) {}
bool TImageView::CenterImage() const { return d->Center; }
void TImageView::SetCenterImage(bool center) { d->Center = center; }
int TImageView::ZoomState() const { return 1; }
int TImageView::PaintZoomFactor() const { return 100; }
void TImageView::SetMouseMode(TMouseMode mode) { d->Mode = mode; }
TMouseMode TImageView::MouseMode() const { return d->Mode; }
bool TImageView::GetSelectionRect(int& left, int& top, int& width, int& height) const {
    left = top = width = height = 0;
    return false;
}
bool TImageView::HasSelection() const { return false; }
bool TImageView::IsModified() const { return false; }
int TImageView::GetPageCount() { return -1; }
void TImageView::UpdateButtons() {}

}  // namespace paxid
