/*
 * Wraps Leptonica calls that fill, rotate, clip, combine, convert, scale and reorient the PIX
 * inside a TBitmap. Each operation reads the bitmap's PIX and, where Leptonica returns a new PIX,
 * replaces the bitmap only after success, so a failure leaves it as it was. Results that come out
 * as 32-bit PIX are marked three samples per pixel through AsRgb so they report as 24-bit RGB.
 */
#include "platform/imaging/BitmapOperations.h"

#include "platform/imaging/LibraryMessages.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace paxid {

namespace {

// Leptonica boxes are small C objects; this owner frees them.
struct TBoxOwner {
    BOX* Box;
    explicit TBoxOwner(BOX* box) : Box(box) {}
    // boxDestroy takes the pointer's address; copying is deleted so one box is never destroyed by
    // two owners.
    ~TBoxOwner() { boxDestroy(&Box); }
    TBoxOwner(const TBoxOwner&) = delete;
    TBoxOwner& operator=(const TBoxOwner&) = delete;
};

// Marks a 32-bit PIX as RGB without alpha, which TBitmap reports as 24 bits.
Pix* AsRgb(Pix* pix) {
    // Only a 32-bit PIX is touched: three samples per pixel keeps the fourth byte from being read
    // as alpha, and other depths, null included, pass through unchanged.
    if (pix != nullptr && pixGetDepth(pix) == 32) {
        pixSetSpp(pix, 3);
    }
    return pix;
}

// The caller owns the returned PIX. Requests for 24 and 32 bits both give 32-bit RGB, and any
// other depth gives null, which ConvertColorResolution turns into false.
Pix* ConvertPix(Pix* pix, int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
        // Threshold 128: gray values below it become set bits, which are black in a 1-bit PIX. An
        // image already at 1 bit is copied instead.
        return pixGetDepth(pix) == 1 ? pixCopy(nullptr, pix) : pixConvertTo1(pix, 128);
    case 8: {
        if (pixGetDepth(pix) == 1) {
            // Bit 0 maps to 255 and bit 1 maps to 0, so black stays black in gray.
            return pixConvert1To8(nullptr, pix, 255, 0);
        }
        return pixConvertTo8(pix, 0);
    }
    case 24:
    case 32:
        return AsRgb(pixConvertTo32(pix));
    default:
        return nullptr;
    }
}

}  // namespace

bool FillBitmap(TBitmap& bitmap, TColor color) {
    Pix* pix = bitmap.Get();
    if (pix == nullptr) {
        return false;
    }
    switch (pixGetDepth(pix)) {
    case 1: {
        // Rec. 601 luma weights scaled by 1000. Pure red (255,0,0) gives 76, below 128, so every
        // bit is set and the page turns black. Yellow (255,255,0) gives 225, so the page is
        // cleared to white.
        const int luminance = (color.Red * 299 + color.Green * 587 + color.Blue * 114) / 1000;
        return (luminance < 128 ? pixSetAll(pix) : pixClearAll(pix)) == 0;
    }
    case 8: {
        // A colormapped 8-bit PIX stores palette indices, so writing a gray level would select a
        // palette entry rather than a gray; it is refused.
        if (pixGetColormap(pix) != nullptr) {
            return false;
        }
        const int gray = (color.Red * 299 + color.Green * 587 + color.Blue * 114) / 1000;
        return pixSetAllArbitrary(pix, static_cast<l_uint32>(gray)) == 0;
    }
    case 32: {
        l_uint32 value = 0;
        composeRGBPixel(color.Red, color.Green, color.Blue, &value);
        return pixSetAllArbitrary(pix, value) == 0;
    }
    default:
        return false;
    }
}

bool RotateBitmap(TBitmap& bitmap, int hundredthsOfDegree) {
    if (bitmap.IsEmpty()) {
        return false;
    }
    InstallImagingMessageHandlers();
    // Folds any int into 0..35999, negatives included. For example, -9000 gives 27000, which takes
    // the exact branch as three clockwise quarter turns.
    const int normalized = ((hundredthsOfDegree % 36000) + 36000) % 36000;
    if (normalized == 0) {
        return true;
    }
    Pix* rotated = nullptr;
    if (normalized % 9000 == 0) {
        rotated = pixRotateOrth(bitmap.Get(), normalized / 9000);
    } else {
        // Hundredths of a degree to radians: 4500 becomes 45 degrees, about 0.785.
        const float radians = static_cast<float>(normalized / 100.0 * std::numbers::pi / 180.0);
        // Passing the size embeds the image first, so nothing is clipped.
        rotated = pixRotate(bitmap.Get(), radians, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, bitmap.Width(),
                            bitmap.Height());
    }
    if (rotated == nullptr) {
        return false;
    }
    // Read before bitmap is replaced, so a page reported as 24-bit stays 24-bit after rotation.
    const bool rgb = bitmap.BitsPerPixel() == 24;
    pixCopyResolution(rotated, bitmap.Get());
    bitmap = TBitmap(rgb ? AsRgb(rotated) : rotated);
    return true;
}

bool TrimBitmap(TBitmap& bitmap, int left, int top, int width, int height) {
    if (bitmap.IsEmpty() || width <= 0 || height <= 0) {
        return false;
    }
    // box is destroyed when it leaves scope, after pixClipRectangle has used it. A rectangle that
    // misses the bitmap makes the clip return null, and the function returns false.
    const TBoxOwner box(boxCreate(left, top, width, height));
    Pix* clipped = pixClipRectangle(bitmap.Get(), box.Box, nullptr);
    if (clipped == nullptr) {
        return false;
    }
    const bool rgb = bitmap.BitsPerPixel() == 24;
    bitmap = TBitmap(rgb ? AsRgb(clipped) : clipped);
    return true;
}

bool CombineBitmap(TBitmap& dest, int destX, int destY, int width, int height, const TBitmap& source, int sourceX,
                   int sourceY, int operation) {
    if (dest.IsEmpty() || source.IsEmpty() || width <= 0 || height <= 0) {
        return false;
    }
    if (operation != kCombineCopyBitonal && operation != kCombineCopy) {
        return false;
    }
    Pix* sourcePix = source.Get();
    TBitmap converted;
    // A colormapped source is converted even at equal depth, so the raster copy moves pixel
    // values, not palette indices. converted keeps the new PIX alive until pixRasterop has run.
    if (pixGetDepth(sourcePix) != pixGetDepth(dest.Get()) || pixGetColormap(sourcePix) != nullptr) {
        converted = source;
        if (!ConvertColorResolution(converted, dest.BitsPerPixel())) {
            return false;
        }
        sourcePix = converted.Get();
    }
    // PIX_SRC replaces the destination rectangle; pixRasterop clips the rectangle to both images.
    return pixRasterop(dest.Get(), destX, destY, width, height, PIX_SRC, sourcePix, sourceX, sourceY) == 0;
}

bool ConvertColorResolution(TBitmap& bitmap, int bitsPerPixel) {
    if (bitmap.IsEmpty()) {
        return false;
    }
    // Only a matching depth without a palette is a no-op. A colormapped 8-bit bitmap asked for 8
    // bits is still converted to plain gray.
    if (bitmap.BitsPerPixel() == bitsPerPixel && pixGetColormap(bitmap.Get()) == nullptr) {
        return true;
    }
    Pix* converted = ConvertPix(bitmap.Get(), bitsPerPixel);
    if (converted == nullptr) {
        return false;
    }
    pixCopyResolution(converted, bitmap.Get());
    bitmap = TBitmap(converted);
    return true;
}

TBitmap PaintScaled(const TBitmap& source, int width, int height) {
    if (source.IsEmpty() || width <= 0 || height <= 0) {
        return {};
    }
    InstallImagingMessageHandlers();
    Pix* pix = source.Get();
    const float scaleX = static_cast<float>(width) / static_cast<float>(source.Width());
    const float scaleY = static_cast<float>(height) / static_cast<float>(source.Height());
    Pix* scaled = nullptr;
    // The anti-aliased reduction applies only when shrinking in both directions. Enlarging, or
    // shrinking one axis only, uses plain scaling even for 1-bit pages.
    if (pixGetDepth(pix) == 1 && scaleX < 1.0F && scaleY < 1.0F) {
        // Scale to gray at the smaller factor, then stretch to the exact size.
        Pix* gray = pixScaleToGray(pix, std::min(scaleX, scaleY));
        if (gray != nullptr) {
            // Example: 2000x1000 to 500x400 gives factors 0.25 and 0.4, so gray is made at 0.25,
            // about 500x250, then stretched to 500x400. pixClone shares the gray PIX, so
            // destroying gray below leaves scaled valid.
            scaled = (pixGetWidth(gray) == width && pixGetHeight(gray) == height) ? pixClone(gray)
                                                                                  : pixScaleToSize(gray, width, height);
            pixDestroy(&gray);
        }
    } else {
        scaled = pixScaleToSize(pix, width, height);
    }
    if (scaled == nullptr) {
        return {};
    }
    // Every result is converted to 32 bits and marked RGB, so the returned bitmap is 24-bit
    // whatever the source depth.
    Pix* rgb = pixConvertTo32(scaled);
    pixDestroy(&scaled);
    return TBitmap(AsRgb(rgb));
}

TBitmap NormalizeDecodedPix(Pix* pix) {
    if (pix == nullptr) {
        return {};
    }
    // owner takes pix at once, so the source is freed on every return path except those that hand
    // owner itself back.
    TBitmap owner(pix);
    Pix* result = nullptr;
    const int depth = pixGetDepth(pix);
    if (pixGetColormap(pix) != nullptr) {
        // Palette removal can yield depths other than 1, 8 or 32; those are widened to 8-bit gray.
        result = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
        if (result != nullptr && pixGetDepth(result) != 1 && pixGetDepth(result) != 8 && pixGetDepth(result) != 32) {
            Pix* widened = pixConvertTo8(result, 0);
            pixDestroy(&result);
            result = widened;
        }
    } else if (depth == 1 || depth == 8) {
        return owner;
    } else if (depth == 2 || depth == 4) {
        result = pixConvertTo8(pix, 0);
    } else if (depth == 16) {
        result = pixConvert16To8(pix, L_MS_BYTE);
    } else if (depth == 32 && pixGetSpp(pix) == 4) {
        // Four samples means real alpha; it is blended onto a uniform background, giving plain
        // RGB.
        result = pixAlphaBlendUniform(pix, 0xffffff00);
    } else if (depth == 32) {
        pixSetSpp(pix, 3);
        return owner;
    } else if (depth == 24) {
        result = pixConvert24To32(pix);
    }
    // Covers failed conversions and any depth not listed above.
    if (result == nullptr) {
        return {};
    }
    // Runs while owner still holds the source PIX, which is freed only at return.
    pixCopyResolution(result, pix);
    return TBitmap(AsRgb(result));
}

TBitmap OrientUpright(TBitmap bitmap, int orientation) {
    if (bitmap.IsEmpty() || orientation <= 1 || orientation > 8) {
        return bitmap;
    }
    // Whenever a turn is made, bitmap is not moved and still owns pix, so reading its resolution
    // below stays valid.
    Pix* pix = bitmap.Get();
    // Quarter turns clockwise, then a mirror: 2 mirrors, 3 half-turns, 4 flips,
    // 5 transposes, 6 turns right, 7 transverses, 8 turns left.
    constexpr int kQuarterTurns[9] = {0, 0, 0, 2, 0, 1, 1, 1, 3};
    enum TMirror { kNone, kLeftRight, kTopBottom };
    constexpr TMirror kMirror[9] = {kNone, kNone, kLeftRight, kNone, kTopBottom, kLeftRight, kNone, kTopBottom, kNone};
    // Example: orientation 6 takes one clockwise quarter turn and no mirror; orientation 5 takes
    // one turn, then a left-right flip.
    TBitmap turned = kQuarterTurns[orientation] == 0 ? std::move(bitmap)
                                                     : TBitmap(pixRotateOrth(pix, kQuarterTurns[orientation]));
    if (turned.IsEmpty()) {
        return {};
    }
    if (kQuarterTurns[orientation] % 2 == 1) {
        // A quarter turn swaps the axes, so X takes the old Y resolution and Y takes the old X.
        turned.SetResolution(pixGetYRes(pix), pixGetXRes(pix));
    }
    if (kMirror[orientation] == kLeftRight) {
        // The flips run in place on the turned PIX.
        pixFlipLR(turned.Get(), turned.Get());
    } else if (kMirror[orientation] == kTopBottom) {
        pixFlipTB(turned.Get(), turned.Get());
    }
    return turned;
}

}  // namespace paxid
