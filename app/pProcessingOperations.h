#pragma once

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/processing/ImageProcessing.h"

#include <string>
#include <string_view>
#include <vector>

namespace paxid {

// The items of the window's "Image Processing" menu and what each one does to
// a page: the dialog a menu item opens (by its name and number), the values
// that dialog asks for, and the operation those values run. Qt-free, so that
// the dialogs, the tests and the benchmarks share one table.

enum class TProcessingOperation {
    Brightness,
    Contrast,
    Gamma,
    Posterize,
    Mosaic,
    Average,
    Median,
    Oilify,
    Max,
    Min,
    Solarize,
    Hue,
    Sharpen,
    Saturation,
    HistogramContrast,
    Emboss,
    Noise,
    Intensity,
    Size,
    Rotate,
    Shear,
    Colors,
    Gradient,
    Laplacian,
    Sobel,
    Prewitt,
    ShiftDifference,
    LineSegment,
    Erosion,
    Dilation,
    Custom,  // brightness, contrast and gamma together
};

// One value a dialog asks for. The control shows Position / Divisor (an angle
// of 4500 hundredths shows 45.00); a value with choices is picked from a list
// whose entry i stands for Range.Min + i.
struct TProcessingParameter {
    std::string Caption;
    TProcessingRange Range;
    int Initial = 0;
    int Divisor = 1;
    std::vector<std::string> Choices;
};

// A menu item, its dialog and the values that dialog asks for.
struct TProcessingItem {
    std::string Item;     // menu item name, "miBrightness"
    std::string Caption;  // "Brightness"
    std::string Dialog;   // "GetChange", "GetGamma", ...
    int Number = 0;       // what the dialog is asked to change
    TProcessingOperation Operation = TProcessingOperation::Brightness;
    std::vector<TProcessingParameter> Parameters;
};

// Every item of the menu in menu order, the custom dialog last.
const std::vector<TProcessingItem>& ProcessingItems();
// The item a dialog name and number stand for; nullptr for a pair not in the menu.
const TProcessingItem* FindProcessingItem(std::string_view dialog, int number);
// The item by its menu item name; nullptr when unknown.
const TProcessingItem* FindProcessingItemByName(std::string_view item);

// An operation with its values in the order of the item's parameters. The
// size dialog's values are the new page width and height in image pixels.
struct TProcessingRequest {
    TProcessingOperation Operation = TProcessingOperation::Brightness;
    std::vector<int> Values;
};

// The request of an item with the values its dialog starts with; the size
// dialog starts with the page's own size.
TProcessingRequest InitialRequest(const TProcessingItem& item, const TBitmap* page = nullptr);

// Runs the request on bitmap in place; false (bitmap unchanged) when the
// engine refuses. Safe on any thread for a bitmap that thread owns.
bool ApplyProcessing(TBitmap& bitmap, const TProcessingRequest& request);

// A rectangle in image pixels.
struct TImageRegion {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool IsEmpty() const { return Width <= 0 || Height <= 0; }
};

// The pixels of region (clipped to the page) copied out of page; the whole
// page for an empty region. Empty when nothing of the region lies on the page.
TBitmap CopyRegion(const TBitmap& page, TImageRegion region);

// Operations whose preview may run on the region scaled down first: those
// that change each pixel by its own value (or by the histogram), and the
// geometric ones that commute with scaling (rotate, shear, size, and mosaic
// with its tile scaled alike).
bool PreviewsFromScaledRegion(TProcessingOperation operation);

// region of source (image pixels, clipped; empty = all of it) scaled to
// width x height for a preview: each output pixel is the mean of up to 4 x 4
// samples spread over the area it covers, so only a few samples per output
// pixel are read however large the region is. Gray stays gray, colour stays
// colour; 1-bit pages become gray (thin strokes stay visible). Empty on failure.
TBitmap ScaleForPreview(const TBitmap& source, TImageRegion region, int width, int height);

// The size region (width x height) takes fitted into maxWidth x maxHeight,
// aspect kept, never enlarged, at least 1 x 1.
void FitPreviewSize(int width, int height, int maxWidth, int maxHeight, int& fittedWidth, int& fittedHeight);

// What the previews of one dialog start from, made once when it opens: for
// the operations above the visible region already scaled to the preview's size
// (the page is read only where the samples fall); for the others a copy of
// the region at image resolution, since their sizes are image pixels.
struct TPreviewSource {
    TBitmap Bitmap;
    bool Scaled = false;
    double Scale = 1.0;  // pixels of Bitmap per image pixel
    int PageWidth = 0;
    int PageHeight = 0;
    bool IsEmpty() const { return Bitmap.IsEmpty(); }
};
TPreviewSource MakePreviewSource(const TBitmap& page, TImageRegion region, TProcessingOperation operation,
                                 int maxWidth, int maxHeight);

// The preview of request from source, fitted into maxWidth x maxHeight.
// Empty when the engine refuses. Any thread. The second form uses up source
// (it saves a copy of the region).
TBitmap RenderProcessingPreview(const TPreviewSource& source, const TProcessingRequest& request, int maxWidth,
                                int maxHeight);
TBitmap RenderProcessingPreview(TPreviewSource&& source, const TProcessingRequest& request, int maxWidth,
                                int maxHeight);

}  // namespace paxid
