#include "app/pProcessingOperations.h"

#include "platform/imaging/BitmapOperations.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>

namespace paxid {

namespace {

using TOp = TProcessingOperation;

// Depths the colour dialog offers, by choice index.
constexpr int kColorDepths[] = {1, 8, 24};

TProcessingParameter Slider(std::string caption, TProcessingRange range, int initial, int divisor = 1) {
    TProcessingParameter parameter;
    parameter.Caption = std::move(caption);
    parameter.Range = range;
    parameter.Initial = initial;
    parameter.Divisor = divisor;
    return parameter;
}

TProcessingParameter Choice(std::string caption, std::vector<std::string> choices, int initial) {
    TProcessingParameter parameter;
    parameter.Caption = std::move(caption);
    parameter.Range = {0, static_cast<int>(choices.size()) - 1, 0};
    parameter.Initial = initial;
    parameter.Choices = std::move(choices);
    return parameter;
}

// Filters whose neutral value shows nothing start at a small visible change;
// adjustments (brightness, angles, size) start where they change nothing.
std::vector<TProcessingItem> BuildItems() {
    const TProcessingParameter window = Slider("Size", kNeighbourhoodRange, 3);
    const TProcessingRange sideRange{1, kMaxProcessedSide, 1};
    return {
        {"miBrightness", "Brightness", "GetChange", 2, TOp::Brightness, {Slider("Brightness", kBrightnessRange, 0)}},
        {"miContrast", "Contrast", "GetChange", 4, TOp::Contrast, {Slider("Contrast", kContrastRange, 0)}},
        {"miGamma", "Gamma", "GetGamma", 0, TOp::Gamma, {Slider("Gamma", kGammaRange, 100, 100)}},
        {"miPosterize", "Posterize", "GetChange", 64, TOp::Posterize, {Slider("Levels", kPosterizeRange, 8)}},
        {"miMosaic", "Mosaic", "GetChange", 128, TOp::Mosaic, {Slider("Tile size", kMosaicRange, 8)}},
        {"miAverage", "Average", "GetChange", 256, TOp::Average, {window}},
        {"miMedian", "Median", "GetChange", 512, TOp::Median, {window}},
        {"miOilify", "Oilify", "GetChange", 1024, TOp::Oilify, {Slider("Size", kOilifyRange, 3)}},
        {"miMax", "Max", "GetChange", 4096, TOp::Max, {window}},
        {"miMin", "Min", "GetChange", 2048, TOp::Min, {window}},
        {"miSolarize", "Solarize", "GetChange", 8192, TOp::Solarize, {Slider("Threshold", kSolarizeRange, 128)}},
        {"miHue", "Hue", "GetChange", 32, TOp::Hue, {Slider("Angle", kHueRange, 0)}},
        {"miSharpen", "Sharpen", "GetChange", 1, TOp::Sharpen, {Slider("Sharpness", kSharpenRange, 500)}},
        {"miSaturation", "Saturation", "GetChange", 8, TOp::Saturation, {Slider("Saturation", kSaturationRange, 0)}},
        {"miHistoContrast", "Histogram Contrast", "GetChange", 16, TOp::HistogramContrast,
         {Slider("Amount", kHistogramContrastRange, 1000)}},
        {"miEmboss", "Emboss", "GetEmboss", 0, TOp::Emboss,
         {Choice("Direction", {"North", "North-east", "East", "South-east", "South", "South-west", "West", "North-west"},
                 0),
          Slider("Depth", kEmbossDepthRange, 500)}},
        {"miNoise", "Noise", "GetNoise", 0, TOp::Noise, {Slider("Amount", kNoiseRange, 100)}},
        {"miIntesity", "Intesity", "GetRange", 0, TOp::Intensity,
         {Slider("Low", kIntensityRange, 0), Slider("High", kIntensityRange, 255)}},
        {"miSize", "Size", "GetSize", 0, TOp::Size, {Slider("Width", sideRange, 1), Slider("Height", sideRange, 1)}},
        {"miRotate", "Rotate", "GetAngle", 1, TOp::Rotate, {Slider("Angle", kRotateRange, 0, 100)}},
        {"miShear", "Shear", "GetAngle", 2, TOp::Shear, {Slider("Angle", kShearRange, 0, 100)}},
        {"miColors", "Colors", "GetColorRes", 0, TOp::Colors,
         {Choice("Colors", {"Black and white (1 bit)", "Gray (8 bits)", "Colour (24 bits)"}, 2)}},
        {"miGradient", "Gradient", "GetFilter", 1, TOp::Gradient, {}},
        {"miLaplacian", "Laplacian", "GetFilter", 2, TOp::Laplacian, {}},
        {"miSobel", "Sobel", "GetFilter", 4, TOp::Sobel, {}},
        {"miPrewitt", "Prewitt", "GetFilter", 8, TOp::Prewitt, {}},
        {"miShiftDiff", "Shift Diff", "GetFilter", 16, TOp::ShiftDifference, {}},
        {"miLineSeg", "Line Seg", "GetFilter", 32, TOp::LineSegment, {}},
        {"miErosion", "Erosion", "GetFilter", 64, TOp::Erosion, {}},
        {"miDilation", "Dilation", "GetFilter", 128, TOp::Dilation, {}},
        {"miIPCustom", "Custom", "Custom", 0, TOp::Custom,
         {Slider("Brightness", kBrightnessRange, 0), Slider("Contrast", kContrastRange, 0),
          Slider("Gamma", kGammaRange, 100)}},
    };
}

int ValueOf(const TProcessingRequest& request, std::size_t index, int fallback) {
    return index < request.Values.size() ? request.Values[index] : fallback;
}

}  // namespace

const std::vector<TProcessingItem>& ProcessingItems() {
    static const std::vector<TProcessingItem> items = BuildItems();
    return items;
}

const TProcessingItem* FindProcessingItem(std::string_view dialog, int number) {
    for (const TProcessingItem& item : ProcessingItems()) {
        if (item.Dialog == dialog && item.Number == number) {
            return &item;
        }
    }
    return nullptr;
}

const TProcessingItem* FindProcessingItemByName(std::string_view name) {
    for (const TProcessingItem& item : ProcessingItems()) {
        if (item.Item == name) {
            return &item;
        }
    }
    return nullptr;
}

TProcessingRequest InitialRequest(const TProcessingItem& item, const TBitmap* page) {
    TProcessingRequest request;
    request.Operation = item.Operation;
    for (const TProcessingParameter& parameter : item.Parameters) {
        request.Values.push_back(parameter.Initial);
    }
    const bool hasPage = page != nullptr && !page->IsEmpty();
    if (item.Operation == TOp::Size && hasPage) {
        request.Values = {page->Width(), page->Height()};
    }
    if (item.Operation == TOp::Colors && hasPage) {
        const int depth = page->BitsPerPixel();
        request.Values = {depth == 1 ? 0 : (depth == 8 ? 1 : 2)};
    }
    return request;
}

bool ApplyProcessing(TBitmap& bitmap, const TProcessingRequest& request) {
    if (bitmap.IsEmpty()) {
        return false;
    }
    const int first = ValueOf(request, 0, 0);
    switch (request.Operation) {
    case TOp::Brightness: return ChangeBrightness(bitmap, first);
    case TOp::Contrast: return ChangeContrast(bitmap, first);
    case TOp::Gamma: return CorrectGamma(bitmap, ValueOf(request, 0, 100));
    case TOp::Posterize: return Posterize(bitmap, first);
    case TOp::Mosaic: return Mosaic(bitmap, first);
    case TOp::Average: return AverageFilter(bitmap, first);
    case TOp::Median: return MedianFilter(bitmap, first);
    case TOp::Oilify: return Oilify(bitmap, first);
    case TOp::Max: return MaxFilter(bitmap, first);
    case TOp::Min: return MinFilter(bitmap, first);
    case TOp::Solarize: return Solarize(bitmap, first);
    case TOp::Hue: return ChangeHue(bitmap, first);
    case TOp::Sharpen: return Sharpen(bitmap, first);
    case TOp::Saturation: return ChangeSaturation(bitmap, first);
    case TOp::HistogramContrast: return HistogramContrast(bitmap, first);
    case TOp::Emboss: return Emboss(bitmap, first, ValueOf(request, 1, 0));
    case TOp::Noise: return AddNoise(bitmap, first);
    case TOp::Intensity: return StretchIntensity(bitmap, first, ValueOf(request, 1, 255));
    case TOp::Size: return ResizeBitmap(bitmap, ValueOf(request, 0, bitmap.Width()), ValueOf(request, 1, bitmap.Height()));
    case TOp::Rotate: return RotateByAngle(bitmap, first);
    case TOp::Shear: return ShearByAngle(bitmap, first);
    case TOp::Colors: return ChangeColorDepth(bitmap, kColorDepths[std::clamp(first, 0, 2)]);
    case TOp::Gradient: return ApplySpatialFilter(bitmap, TSpatialFilter::Gradient);
    case TOp::Laplacian: return ApplySpatialFilter(bitmap, TSpatialFilter::Laplacian);
    case TOp::Sobel: return ApplySpatialFilter(bitmap, TSpatialFilter::Sobel);
    case TOp::Prewitt: return ApplySpatialFilter(bitmap, TSpatialFilter::Prewitt);
    case TOp::ShiftDifference: return ApplySpatialFilter(bitmap, TSpatialFilter::ShiftDifference);
    case TOp::LineSegment: return ApplySpatialFilter(bitmap, TSpatialFilter::LineSegment);
    case TOp::Erosion: return ApplySpatialFilter(bitmap, TSpatialFilter::Erosion);
    case TOp::Dilation: return ApplySpatialFilter(bitmap, TSpatialFilter::Dilation);
    case TOp::Custom: {
        TBitmap adjusted = CustomAdjustment(bitmap, first, ValueOf(request, 1, 0), ValueOf(request, 2, 100));
        if (adjusted.IsEmpty()) {
            return false;
        }
        bitmap = std::move(adjusted);
        return true;
    }
    }
    return false;
}

TBitmap CopyRegion(const TBitmap& page, TImageRegion region) {
    if (page.IsEmpty()) {
        return {};
    }
    if (region.IsEmpty()) {
        return page;
    }
    const int left = std::max(0, region.Left);
    const int top = std::max(0, region.Top);
    const int right = std::min(page.Width(), region.Left + region.Width);
    const int bottom = std::min(page.Height(), region.Top + region.Height);
    if (right <= left || bottom <= top) {
        return {};
    }
    if (left == 0 && top == 0 && right == page.Width() && bottom == page.Height()) {
        return page;
    }
    Box* box = boxCreate(left, top, right - left, bottom - top);
    Pix* clipped = box != nullptr ? pixClipRectangle(page.Get(), box, nullptr) : nullptr;
    boxDestroy(&box);
    if (clipped != nullptr) {
        pixCopyResolution(clipped, page.Get());
    }
    return TBitmap(clipped);
}

bool IsPointOperation(TProcessingOperation operation) {
    switch (operation) {
    case TOp::Brightness:
    case TOp::Contrast:
    case TOp::Gamma:
    case TOp::Posterize:
    case TOp::Solarize:
    case TOp::Hue:
    case TOp::Saturation:
    case TOp::HistogramContrast:
    case TOp::Noise:
    case TOp::Intensity:
    case TOp::Colors:
    case TOp::Custom:
        return true;
    default:
        return false;
    }
}

TBitmap RenderProcessingPreview(const TBitmap& region, int pageWidth, int pageHeight,
                                const TProcessingRequest& request, int maxWidth, int maxHeight) {
    if (region.IsEmpty() || maxWidth <= 0 || maxHeight <= 0) {
        return {};
    }
    TProcessingRequest scaledRequest = request;
    if (request.Operation == TOp::Size) {
        // The region grows or shrinks as the page would.
        const double scaleX = pageWidth > 0 ? ValueOf(request, 0, pageWidth) / static_cast<double>(pageWidth) : 1.0;
        const double scaleY = pageHeight > 0 ? ValueOf(request, 1, pageHeight) / static_cast<double>(pageHeight) : 1.0;
        scaledRequest.Values = {std::max(1, static_cast<int>(std::lround(region.Width() * scaleX))),
                                std::max(1, static_cast<int>(std::lround(region.Height() * scaleY)))};
    }
    const auto fitted = [maxWidth, maxHeight](int width, int height) {
        const double scale = std::min({1.0, maxWidth / static_cast<double>(width), maxHeight / static_cast<double>(height)});
        return std::pair{std::max(1, static_cast<int>(std::lround(width * scale))),
                         std::max(1, static_cast<int>(std::lround(height * scale)))};
    };
    if (IsPointOperation(request.Operation)) {
        const auto [width, height] = fitted(region.Width(), region.Height());
        TBitmap small;
        if (width == region.Width() && height == region.Height()) {
            small = region;
        } else if (region.BitsPerPixel() == 1) {
            // A scaled-down bitonal page is gray; the operation sees the page's
            // strokes as the screen shows them.
            small = PaintScaled(region, width, height);
        } else {
            Pix* scaled = pixScaleToSize(region.Get(), width, height);
            small = TBitmap(scaled);
        }
        if (small.IsEmpty() || !ApplyProcessing(small, scaledRequest)) {
            return {};
        }
        return small;
    }
    TBitmap processed = region;
    if (processed.IsEmpty() || !ApplyProcessing(processed, scaledRequest)) {
        return {};
    }
    const auto [width, height] = fitted(processed.Width(), processed.Height());
    if (width == processed.Width() && height == processed.Height()) {
        return processed;
    }
    return PaintScaled(processed, width, height);
}

}  // namespace paxid
