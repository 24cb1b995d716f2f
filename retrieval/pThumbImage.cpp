/*
 * Draws the pictures of the thumbnail strip. Each one starts as a gray 24-bit ThumbWidth x
 * ThumbHeight box with a black frame: the crossed box is drawn over a blank box, and the not-found
 * box over a crossed one. PageThumbnail fits a page into the box and keeps its proportions; when
 * that fails it falls back to the crossed box and records why in FLoadError. PageCount refills
 * FHeaderInfo through mutable members.
 */
#include "retrieval/pThumbImage.h"

#include "foundation/pContentTypes.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/imaging/BitmapDrawing.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/IconTheme.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"

#include <algorithm>
#include <cmath>

namespace paxid {

namespace {

const TColor kGray{128, 128, 128};
const TColor kBlack{0, 0, 0};
const TColor kSilver{192, 192, 192};
// Thumbnails are never drawn smaller than this many pixels a side.
constexpr int kMinimumRendering = 16;

// The shell icon of a file: the theme's icon for its content type, else a drawn glyph.
TBitmap FileIcon(const std::string& fileName, int size) {
    // An empty bitmap from the theme means it has no icon for that content type, so a drawn glyph
    // of the same size is used instead.
    TBitmap icon = LoadThemeIcon(DetectContentType(fileName), size);
    return icon.IsEmpty() ? DrawnFileGlyph(size) : icon;
}

}  // namespace

void TThumbImage::SetFileName(const std::string& name) {
    if (name == FFileName) {
        return;  // names differing in case are different files here
    }
    FFileName = name;
    // A new file starts again on its default page.
    FPage = 0;
}

int TThumbImage::PageCount() const {
    // When the header cannot be read, FHeaderInfo is reset, so HeaderInfo shows zeros rather than
    // the previous file's values.
    const bool read = FileInfo(FFileName, FPage, FHeaderInfo) == kImagingSuccess;
    FLoadError = read ? std::string() : TakeLoadError();
    if (!read) {
        FHeaderInfo = TImageFileInfo{};
    }
    return read ? FHeaderInfo.TotalPages : -1;
}

TBitmap TThumbImage::BlankPicture() const {
    TBitmap box = TBitmap::Create(ThumbWidth, ThumbHeight, 24);
    FillBitmap(box, kGray);
    DrawFrame(box, kBlack);
    return box;
}

TBitmap TThumbImage::CrossedPicture() const {
    TBitmap box = BlankPicture();
    const int w = ThumbWidth;
    const int h = ThumbHeight;
    // Two 2-pixel black diagonals inset 5 pixels, each with a 1-pixel silver line shifted 2 pixels
    // right; in a 70x100 box they run from (5,5) to (65,95) and from (65,5) to (5,95).
    DrawLine(box, 5, 5, w - 5, h - 5, 2, kBlack);
    DrawLine(box, w - 5, 5, 5, h - 5, 2, kBlack);
    DrawLine(box, w - 3, 5, 7, h - 5, 1, kSilver);
    DrawLine(box, 7, 5, w - 3, h - 5, 1, kSilver);
    // A 16-pixel icon sits 5 pixels from the bottom-right corner, at (49,79) in a 70x100 box.
    if (FileExists(FFileName)) {
        const int small = kStandardIconSize / 2;
        DrawPictureBlended(box, FileIcon(FFileName, small), w - kStandardIconSize / 2 - 5,
                           h - kStandardIconSize / 2 - 5);
    }
    return box;
}

TBitmap TThumbImage::NotFoundPicture() const {
    TBitmap box = CrossedPicture();
    DrawText(box, 2, 2, "File", kBlack);
    DrawText(box, 2, 12, "not", kBlack);
    DrawText(box, 2, 22, "found", kBlack);
    return box;
}

TBitmap TThumbImage::IconPicture(bool& drawn) const {
    drawn = false;
    if (!FileExists(FFileName)) {
        return NotFoundPicture();
    }
    // A box under 32 pixels on either side takes the 16-pixel icon; a 70x100 box takes the
    // 32-pixel icon at (19,34).
    const bool small = ThumbWidth < kStandardIconSize || ThumbHeight < kStandardIconSize;
    const int size = small ? kStandardIconSize / 2 : kStandardIconSize;
    TBitmap box = BlankPicture();
    DrawPictureBlended(box, FileIcon(FFileName, size), (ThumbWidth - size) / 2, (ThumbHeight - size) / 2);
    drawn = true;
    return box;
}

TBitmap TThumbImage::PageThumbnail(bool& loaded, const TBitmap* decodedImage) const {
    loaded = false;
    FLoadError.clear();
    if (decodedImage == nullptr && !FileExists(FFileName)) {
        FLoadError = "File not found";
        return NotFoundPicture();
    }
    TBitmap image;
    int result = kImagingFailure;
    try {
        if (decodedImage != nullptr) {
            image = *decodedImage;
            result = image.IsEmpty() ? kImagingFailure : kImagingSuccess;
        } else {
            // Formats that can shrink while they decode come no larger than needed.
            result = LoadPageReduced(FFileName, FPage, ThumbWidth, ThumbHeight, image, Stop);
            if (result != kImagingSuccess) {
                FLoadError = TakeLoadError();
            }
        }
    } catch (const std::exception& error) {
        WriteLog("TThumbImage", std::string("PageThumbnail EXCEPTION ") + error.what());
        FLoadError = error.what();
        result = kImagingFailure;
    }
    if (result != kImagingSuccess) {
        if (FLoadError.empty()) {
            FLoadError = "the page cannot be decoded";
        }
        WriteLog("TThumbImage", "PageThumbnail " + FFileName + " page " + std::to_string(FPage) + ": " + FLoadError);
        return CrossedPicture();
    }

    // The larger shrink ratio decides: a 700x500 page in 70x100 gives ratioX 10 and ratioY 5, so
    // the width stays 70 and the height is round(500/10) = 50.
    const double ratioX = static_cast<double>(image.Width()) / ThumbWidth;
    const double ratioY = static_cast<double>(image.Height()) / ThumbHeight;
    int w = ThumbWidth;
    int h = ThumbHeight;
    if (ratioY < ratioX) {
        h = static_cast<int>(std::lround(image.Height() / ratioX));
    } else if (ratioY > ratioX) {
        w = static_cast<int>(std::lround(image.Width() / ratioY));
    }
    // The clamp can stretch thin pages: 1000x10 in 70x100 gives a height of 1, which is drawn 16
    // high.
    w = std::max(std::min(w, ThumbWidth), kMinimumRendering);
    h = std::max(std::min(h, ThumbHeight), kMinimumRendering);

    const TBitmap rendering = PaintScaled(image, w, h);
    TBitmap box = TBitmap::Create(ThumbWidth, ThumbHeight, 24);
    FillBitmap(box, kGray);
    // In the 700x500 example the rendering lands at (0,25). The frame is drawn afterwards so a
    // full-box rendering cannot hide it.
    DrawPicture(box, rendering, (ThumbWidth - w) / 2, (ThumbHeight - h) / 2);
    DrawFrame(box, kBlack);
    loaded = !rendering.IsEmpty();
    if (!loaded) {
        FLoadError = "the page cannot be scaled";
    }
    return loaded ? box : CrossedPicture();
}

}  // namespace paxid
