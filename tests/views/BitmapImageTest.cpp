#include "platform/imaging/Bitmap.h"
#include "platform/imaging/BitmapOperations.h"
#include "views/pBitmapImage.h"

#include <gtest/gtest.h>

namespace paxid {
namespace {

// Bitmaps of each depth the imaging layer hands out keep their pixels, at
// widths that do and do not fill whole 32-bit words.
TEST(BitmapImageTest, PixelsSurviveEveryDepth) {
    for (const int depth : {1, 8, 24}) {
        for (const int width : {1, 31, 32, 33, 77}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " width " + std::to_string(width));
            TBitmap bitmap = TBitmap::Create(width, 5, depth);
            ASSERT_FALSE(bitmap.IsEmpty());
            // A black frame marks the first and last columns and rows.
            FillBitmap(bitmap, TColor{255, 255, 255});
            TBitmap black = TBitmap::Create(1, 1, depth);
            FillBitmap(black, TColor{0, 0, 0});
            CombineBitmap(bitmap, width - 1, 4, 1, 1, black, 0, 0, 0);
            CombineBitmap(bitmap, 0, 0, 1, 1, black, 0, 0, 0);
            const QImage image = BitmapToImage(bitmap);
            ASSERT_EQ(image.width(), width);
            ASSERT_EQ(image.height(), 5);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < width; ++x) {
                    const TColor expected = bitmap.PixelColor(x, y);
                    const QColor actual = image.pixelColor(x, y);
                    ASSERT_EQ(actual.red(), expected.Red) << x << "," << y;
                    ASSERT_EQ(actual.green(), expected.Green) << x << "," << y;
                    ASSERT_EQ(actual.blue(), expected.Blue) << x << "," << y;
                }
            }
            EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
            EXPECT_EQ(image.pixelColor(width - 1, 4), QColor(0, 0, 0));
        }
    }
}

TEST(BitmapImageTest, EmptyBitmapGivesNullImage) { EXPECT_TRUE(BitmapToImage(TBitmap()).isNull()); }

}  // namespace
}  // namespace paxid
