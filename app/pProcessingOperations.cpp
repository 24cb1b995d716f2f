/*
 * Holds the table of image processing menu items and runs their requests on bitmaps. The table is
 * built once and kept in a function-local static, and the lookups by dialog name and number or by
 * item name return pointers into it. InitialRequest turns an item into the request its dialog
 * starts with, and ApplyProcessing sends a request to the matching bitmap operation. For previews,
 * MakePreviewSource first clips the visible region and, for operations that allow it, samples it
 * down to preview size. RenderProcessingPreview then applies the request with its size-dependent
 * values rescaled and fits the result into the preview box.
 */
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

// A slider parameter with no choices; Divisor only changes how the value is displayed, while the
// request still carries the raw integer.
TProcessingParameter Slider(std::string caption, TProcessingRange range, int initial, int divisor = 1) {
    TProcessingParameter parameter;
    parameter.Caption = std::move(caption);
    parameter.Range = range;
    parameter.Initial = initial;
    parameter.Divisor = divisor;
    return parameter;
}

// The range runs from 0 to the number of choices minus one, so the value is the index into
// choices; three choices give Min 0 and Max 2.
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
    // One window parameter is shared by Average, Median, Max and Min, each starting at size 3.
    const TProcessingParameter window = Slider("Size", kNeighbourhoodRange, 3);
    const TProcessingRange sideRange{1, kMaxProcessedSide, 1};
    // The pair of dialog name and Number identifies an item. Numbers repeat across dialogs
    // (GetAngle 1 and GetFilter 1) but not within one, so FindProcessingItem's first match is the
    // only one.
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

// Missing values fall back, so a request with a short or empty Values vector still runs with
// defaults.
int ValueOf(const TProcessingRequest& request, std::size_t index, int fallback) {
    return index < request.Values.size() ? request.Values[index] : fallback;
}

}  // namespace

const std::vector<TProcessingItem>& ProcessingItems() {
    // A function-local static is initialised once, even with concurrent first calls, and lives
    // until exit, so pointers the Find functions return stay valid.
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

// Values follow the parameter order. When a non-empty page is given, Size takes the page's own
// dimensions and Colors takes the choice matching its depth: 1 bit gives 0, 8 bits gives 1, and
// any other depth gives 2.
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
    // first is 0 when the request has no values; the operations below that need another neutral
    // value pass their own fallback.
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
    // A missing width or height keeps the bitmap's current size on that axis.
    case TOp::Size: return ResizeBitmap(bitmap, ValueOf(request, 0, bitmap.Width()), ValueOf(request, 1, bitmap.Height()));
    case TOp::Rotate: return RotateByAngle(bitmap, first);
    case TOp::Shear: return ShearByAngle(bitmap, first);
    // The clamp keeps the index inside kColorDepths: 5 becomes 2 (24 bits) and -1 becomes 0 (1
    // bit).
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
        // CustomAdjustment returns a new bitmap instead of changing this one, so bitmap is
        // replaced only on success and stays unchanged on failure.
        TBitmap adjusted = CustomAdjustment(bitmap, first, ValueOf(request, 1, 0), ValueOf(request, 2, 100));
        if (adjusted.IsEmpty()) {
            return false;
        }
        bitmap = std::move(adjusted);
        return true;
    }
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

TBitmap CopyRegion(const TBitmap& page, TImageRegion region) {
    if (page.IsEmpty()) {
        return {};
    }
    if (region.IsEmpty()) {
        return page;
    }
    // Clipping example: a page of 100x80 and a region {-10, 20, 50, 100} give left 0, top 20,
    // right min(100, 40) = 40 and bottom min(80, 120) = 80, so the copy is 40x60.
    const int left = std::max(0, region.Left);
    const int top = std::max(0, region.Top);
    const int right = std::min(page.Width(), region.Left + region.Width);
    const int bottom = std::min(page.Height(), region.Top + region.Height);
    if (right <= left || bottom <= top) {
        return {};
    }
    // A region that covers the whole page after clipping returns the page without going through
    // Leptonica.
    if (left == 0 && top == 0 && right == page.Width() && bottom == page.Height()) {
        return page;
    }
    // The box is destroyed whether or not clipping succeeded; pixCopyResolution carries the page's
    // resolution over to the copy.
    Box* box = boxCreate(left, top, right - left, bottom - top);
    Pix* clipped = box != nullptr ? pixClipRectangle(page.Get(), box, nullptr) : nullptr;
    boxDestroy(&box);
    if (clipped != nullptr) {
        pixCopyResolution(clipped, page.Get());
    }
    return TBitmap(clipped);
}

// Operations not listed here run on the region at image resolution. These are the neighbourhood
// filters, sharpen, oilify, emboss and the spatial filters.
bool PreviewsFromScaledRegion(TProcessingOperation operation) {
    switch (operation) {
    case TOp::Mosaic:
    case TOp::Size:
    case TOp::Rotate:
    case TOp::Shear:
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

void FitPreviewSize(int width, int height, int maxWidth, int maxHeight, int& fittedWidth, int& fittedHeight) {
    // The scale is min(1, maxWidth/width, maxHeight/height). For 4000x3000 into 400x400 that is
    // min(1, 0.1, 0.133) = 0.1, giving 400x300; max(…, 1) avoids division by zero.
    const double scale = std::min(
        {1.0, maxWidth / static_cast<double>(std::max(width, 1)), maxHeight / static_cast<double>(std::max(height, 1))});
    fittedWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    fittedHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
}

TBitmap ScaleForPreview(const TBitmap& source, TImageRegion region, int width, int height) {
    if (source.IsEmpty() || width <= 0 || height <= 0) {
        return {};
    }
    if (region.IsEmpty()) {
        region = {0, 0, source.Width(), source.Height()};
    }
    const int left = std::max(0, region.Left);
    const int top = std::max(0, region.Top);
    const int regionWidth = std::min(source.Width(), region.Left + region.Width) - left;
    const int regionHeight = std::min(source.Height(), region.Top + region.Height) - top;
    if (regionWidth <= 0 || regionHeight <= 0) {
        return {};
    }
    const int depth = source.BitsPerPixel();
    // A 1-bit page is clipped and handed to PaintScaled instead of being sampled word by word.
    if (depth == 1) {
        const TBitmap clipped = CopyRegion(source, {left, top, regionWidth, regionHeight});
        return clipped.IsEmpty() ? TBitmap() : PaintScaled(clipped, width, height);
    }
    // Only 8-bit pages and 24-bit pages without a colormap are sampled directly; any other depth,
    // or a colormap, gives an empty result.
    if ((depth != 8 && depth != 24) || pixGetColormap(source.Get()) != nullptr) {
        return {};
    }
    // Colour output is a 32-bit pix marked as three samples per pixel, with red in the top byte as
    // written below.
    Pix* out = pixCreate(width, height, depth == 8 ? 8 : 32);
    if (out == nullptr) {
        return {};
    }
    if (depth == 24) {
        pixSetSpp(out, 3);
    }
    // Sample positions along each axis: up to four per output pixel, spread
    // evenly over the image pixels it covers.
    const auto positions = [](int outSize, int inSize, int inStart, std::vector<int>& at, int& per) {
        // per = inSize/outSize, clamped to 1..4. For 1000 image pixels onto 300 output pixels, per
        // is 3 and step is 3.33, so output pixel 0 samples offsets 0, 1 and 2. The min with
        // inSize-1 keeps the last sample inside the region.
        per = std::clamp(inSize / outSize, 1, 4);
        at.resize(static_cast<std::size_t>(outSize) * static_cast<std::size_t>(per));
        const double step = static_cast<double>(inSize) / outSize;
        for (int o = 0; o < outSize; ++o) {
            for (int k = 0; k < per; ++k) {
                const double position = (o + (k + 0.5) / per) * step;
                at[static_cast<std::size_t>(o * per + k)] =
                    inStart + std::min(inSize - 1, static_cast<int>(position));
            }
        }
    };
    std::vector<int> xs;
    std::vector<int> ys;
    int perX = 1;
    int perY = 1;
    positions(width, regionWidth, left, xs, perX);
    positions(height, regionHeight, top, ys, perY);
    // At most 16 samples per output pixel, whatever the size of the region.
    const int samples = perX * perY;
    const l_uint32* in = pixGetData(source.Get());
    const int inWords = pixGetWpl(source.Get());
    l_uint32* data = pixGetData(out);
    const int outWords = pixGetWpl(out);
    for (int y = 0; y < height; ++y) {
        l_uint32* outLine = data + static_cast<std::ptrdiff_t>(y) * outWords;
        for (int x = 0; x < width; ++x) {
            unsigned red = 0;
            unsigned green = 0;
            unsigned blue = 0;
            for (int ky = 0; ky < perY; ++ky) {
                const l_uint32* line = in + static_cast<std::ptrdiff_t>(ys[static_cast<std::size_t>(y * perY + ky)]) * inWords;
                for (int kx = 0; kx < perX; ++kx) {
                    const int sx = xs[static_cast<std::size_t>(x * perX + kx)];
                    if (depth == 8) {
                        red += GET_DATA_BYTE(line, sx);
                    } else {
                        const l_uint32 pixel = line[sx];
                        // Each colour word holds red, green and blue in its top three bytes; the
                        // low byte is not read, and it is written as 0.
                        red += pixel >> 24;
                        green += (pixel >> 16) & 0xFF;
                        blue += (pixel >> 8) & 0xFF;
                    }
                }
            }
            // Adding half rounds the mean to the nearest value: a sum of 10 over 4 samples gives
            // (10+2)/4 = 3 instead of 2.
            const unsigned half = static_cast<unsigned>(samples) / 2;
            if (depth == 8) {
                SET_DATA_BYTE(outLine, x, (red + half) / static_cast<unsigned>(samples));
            } else {
                const unsigned n = static_cast<unsigned>(samples);
                outLine[x] = (((red + half) / n) << 24) | (((green + half) / n) << 16) | (((blue + half) / n) << 8);
            }
        }
    }
    pixCopyResolution(out, source.Get());
    return TBitmap(out);
}

TPreviewSource MakePreviewSource(const TBitmap& page, TImageRegion region, TProcessingOperation operation,
                                 int maxWidth, int maxHeight) {
    TPreviewSource source;
    if (page.IsEmpty()) {
        return source;
    }
    // The page size is kept even when the region turns out empty, for the Size preview's ratio.
    source.PageWidth = page.Width();
    source.PageHeight = page.Height();
    if (region.IsEmpty()) {
        region = {0, 0, page.Width(), page.Height()};
    }
    const int left = std::max(0, region.Left);
    const int top = std::max(0, region.Top);
    // The region is clipped the same way as in CopyRegion; if nothing of it lies on the page, the
    // source is returned without a bitmap.
    region = {left, top, std::min(page.Width(), region.Left + region.Width) - left,
              std::min(page.Height(), region.Top + region.Height) - top};
    if (region.IsEmpty()) {
        return source;
    }
    int width = 0;
    int height = 0;
    FitPreviewSize(region.Width, region.Height, maxWidth, maxHeight, width, height);
    // Scaling is used only when the operation allows it and the region really has to shrink. If
    // ScaleForPreview fails, for example on a colormapped page, Bitmap stays empty and the
    // full-resolution copy below is used. Scale is width over region width: 2000 px fitted to 500
    // gives 0.25.
    if (PreviewsFromScaledRegion(operation) && (width < region.Width || height < region.Height)) {
        source.Bitmap = ScaleForPreview(page, region, width, height);
        source.Scaled = !source.Bitmap.IsEmpty();
        source.Scale = static_cast<double>(width) / region.Width;
    }
    if (source.Bitmap.IsEmpty()) {
        source.Bitmap = CopyRegion(page, region);
    }
    return source;
}

TBitmap RenderProcessingPreview(const TPreviewSource& source, const TProcessingRequest& request, int maxWidth,
                                int maxHeight) {
    // The copy lets the const form leave the caller's source intact.
    TPreviewSource copy = source;
    return RenderProcessingPreview(std::move(copy), request, maxWidth, maxHeight);
}

TBitmap RenderProcessingPreview(TPreviewSource&& source, const TProcessingRequest& request, int maxWidth,
                                int maxHeight) {
    if (source.IsEmpty() || maxWidth <= 0 || maxHeight <= 0) {
        return {};
    }
    TBitmap processed = std::move(source.Bitmap);
    // region aliases processed, so its size is read before ApplyProcessing changes it.
    const TBitmap& region = processed;
    TProcessingRequest scaledRequest = request;
    // Size values are page pixels, and the preview region scales by the same ratio. A page of
    // 2000x1000 asked to be 1000x1000 scales a 400x200 region to 200x200, whether or not the
    // region was already sampled down.
    if (request.Operation == TOp::Size) {
        // The region grows or shrinks as the page would.
        const int pageWidth = source.PageWidth > 0 ? source.PageWidth : region.Width();
        const int pageHeight = source.PageHeight > 0 ? source.PageHeight : region.Height();
        const double scaleX = ValueOf(request, 0, pageWidth) / static_cast<double>(pageWidth);
        const double scaleY = ValueOf(request, 1, pageHeight) / static_cast<double>(pageHeight);
        scaledRequest.Values = {std::max(1, static_cast<int>(std::lround(region.Width() * scaleX))),
                                std::max(1, static_cast<int>(std::lround(region.Height() * scaleY)))};
    }
    if (request.Operation == TOp::Mosaic && source.Scaled) {
        // The mosaic tile shrinks with the preview so the tiles cover the same image area: a tile
        // of 8 at scale 0.25 becomes 2, and never less than 1.
        scaledRequest.Values = {std::max(1, static_cast<int>(std::lround(ValueOf(request, 0, 1) * source.Scale)))};
    }
    if (!ApplyProcessing(processed, scaledRequest)) {
        return {};
    }
    int width = 0;
    int height = 0;
    // Results that already fit (a Size preview, for example, can grow past the limits) are
    // returned as they are. Otherwise the whole result is scaled down, and that step gives an
    // empty bitmap for depths it cannot sample.
    FitPreviewSize(processed.Width(), processed.Height(), maxWidth, maxHeight, width, height);
    if (width == processed.Width() && height == processed.Height()) {
        return processed;
    }
    return ScaleForPreview(processed, {}, width, height);
}

}  // namespace paxid
