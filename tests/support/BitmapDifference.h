#pragma once

#include "platform/imaging/Bitmap.h"

#include <cstdlib>

namespace paxid::test {

// Mean absolute difference per colour sample of two bitmaps of equal size
// (0 = identical, 255 = opposite); a huge value when they differ in size or
// one is empty, so that any threshold fails.
inline double MeanColorDifference(const TBitmap& a, const TBitmap& b) {
    if (a.IsEmpty() || b.IsEmpty() || a.Width() != b.Width() || a.Height() != b.Height()) {
        return 1e9;
    }
    double sum = 0.0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const TColor p = a.PixelColor(x, y);
            const TColor q = b.PixelColor(x, y);
            sum += std::abs(p.Red - q.Red) + std::abs(p.Green - q.Green) + std::abs(p.Blue - q.Blue);
        }
    }
    return sum / (3.0 * a.Width() * a.Height());
}

}  // namespace paxid::test
