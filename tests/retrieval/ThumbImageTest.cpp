/*
 * Tests TThumbImage, which draws a box of ThumbWidth by ThumbHeight for the file given to
 * SetFileName. An image file gives its page scaled into a gray interior inside a black frame; a
 * missing or unreadable file gives a crossed or marked box; a file that is not an image gives a
 * centred icon. FindRendering finds where the page was drawn by scanning the middle row and column
 * for pixels that are not gray. A second suite checks that thumbnails decoded at reduced size
 * match the thumbnail drawn from the fully loaded page, within a mean difference of 4 per sample.
 */
#include "support/BitmapDifference.h"
#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"
#include "retrieval/pThumbImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace paxid {
namespace {

// Colours read back from the boxes: black for the frame and the black test pages, gray for the
// empty interior, silver in the crossed box.
const TColor kBlack{0, 0, 0};
const TColor kGray{128, 128, 128};
const TColor kSilver{192, 192, 192};

class ThumbImageTest : public ::testing::Test {
protected:
    // A black image file of width x height.
    std::string BlackImage(int width, int height) {
        // The size is part of the file name, so each case writes its own file and SetFileName sees
        // a new name.
        const std::string path = Folder / ("black" + std::to_string(width) + "x" + std::to_string(height) + ".png");
        EXPECT_EQ(test::RunCommand(test::kConvert + " -size " + std::to_string(width) + "x" + std::to_string(height) +
                                   " xc:black '" + path + "'"),
                  0);
        return path;
    }

    test::TScratchFolder Folder;
    TThumbImage Thumb;
};

// The rectangle of the rendering inside the gray box, found on the middle row and column.
struct TPlacement {
    int Left = -1;
    int Top = -1;
    int Width = 0;
    int Height = 0;
};

// Scans columns 1 to Width-2 on row y and rows 1 to Height-2 on column x, so the frame is skipped.
// Left and Top are the first pixel that is not gray, and Width and Height reach to the last one,
// so gaps in between count as rendering. Nothing found leaves -1 and 0.
TPlacement FindRendering(const TBitmap& box, int x, int y) {
    TPlacement found;
    for (int column = 1; column < box.Width() - 1; ++column) {
        if (box.PixelColor(column, y) != kGray) {
            // Left is set at the first hit only; hits at columns 1 and 68 give a width of 68.
            found.Left = found.Left < 0 ? column : found.Left;
            found.Width = column - found.Left + 1;
        }
    }
    for (int row = 1; row < box.Height() - 1; ++row) {
        if (box.PixelColor(x, row) != kGray) {
            found.Top = found.Top < 0 ? row : found.Top;
            found.Height = row - found.Top + 1;
        }
    }
    return found;
}

TEST_F(ThumbImageTest, ScalesPagesToFitWithTheirProportions) {
    struct TCase {
        const char* Name;
        int ImageWidth, ImageHeight, ThumbWidth, ThumbHeight;
        int Left, Top, Width, Height;  // expected rendering; edges at the frame read as the frame
    };
    // In a 70 by 100 box the interior is 68 by 98. A 1000 by 100 page would shrink to under 7 rows
    // but is raised to 16, centred at (100 - 16) / 2 = 42. A 50 by 200 page scales to about 25
    // columns, starting at (70 - 25) / 2, so column 22.
    const TCase cases[] = {
        {"wide page is raised to 16 rows", 1000, 100, 70, 100, 1, 42, 68, 16},
        {"square page in a tall box", 100, 100, 100, 140, 1, 20, 98, 100},
        {"tall page is centred across", 50, 200, 70, 100, 22, 1, 25, 98},
        {"small page is enlarged", 10, 10, 70, 100, 1, 15, 68, 70},
        {"same proportions fill the box", 140, 200, 70, 100, 1, 1, 68, 98},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        Thumb.ThumbWidth = item.ThumbWidth;
        Thumb.ThumbHeight = item.ThumbHeight;
        Thumb.SetFileName(BlackImage(item.ImageWidth, item.ImageHeight));
        bool loaded = false;
        const TBitmap box = Thumb.PageThumbnail(loaded);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(box.Width(), item.ThumbWidth);
        ASSERT_EQ(box.Height(), item.ThumbHeight);
        EXPECT_EQ(box.BitsPerPixel(), 24);
        const TPlacement found = FindRendering(box, item.ThumbWidth / 2, item.ThumbHeight / 2);
        EXPECT_EQ(found.Left, item.Left);
        EXPECT_EQ(found.Top, item.Top);
        EXPECT_EQ(found.Width, item.Width);
        EXPECT_EQ(found.Height, item.Height);
        // The corners stay black, on the one-pixel frame around the box.
        EXPECT_EQ(box.PixelColor(0, 0), kBlack);
        EXPECT_EQ(box.PixelColor(item.ThumbWidth - 1, item.ThumbHeight - 1), kBlack);

        // A decoded image given by the caller is drawn the same way without the file.
        TBitmap decoded = TBitmap::Create(item.ImageWidth, item.ImageHeight, 24);
        FillBitmap(decoded, kBlack);
        // A file name that does not exist shows that this box comes from the given bitmap alone.
        Thumb.SetFileName(Folder / "no such file.png");
        const TBitmap fromMemory = Thumb.PageThumbnail(loaded, &decoded);
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(test::SamePixels(fromMemory, box));
    }
}

TEST_F(ThumbImageTest, BitonalPagesAreDrawnInGray) {
    TBitmap page = TBitmap::Create(2480, 3508, 1);
    // One black row in every six leaves about a sixth of the page black, so the scaled centre
    // should be a light gray, between 170 and 240, rather than black or white.
    for (int y = 0; y < 3508; y += 6) {
        TBitmap line = TBitmap::Create(2480, 1, 1);
        FillBitmap(line, kBlack);
        CombineBitmap(page, 0, y, 2480, 1, line, 0, 0, kCombineCopyBitonal);
    }
    const std::string path = Folder / "lines.tif";
    ASSERT_EQ(SaveBitmap(path, page, kFormatTiffG4, 1, 0, 0), kImagingSuccess);
    Thumb.SetFileName(path);
    bool loaded = false;
    const TBitmap box = Thumb.PageThumbnail(loaded);
    ASSERT_TRUE(loaded);
    const TColor middle = box.PixelColor(35, 50);
    EXPECT_GT(middle.Red, 170);
    EXPECT_LT(middle.Red, 240);
}

TEST_F(ThumbImageTest, BoxesForUnreadableAndMissingFiles) {
    // The checks touch each side of the blank box's black frame and both inner corners of its gray
    // interior.
    const TBitmap blank = Thumb.BlankPicture();
    EXPECT_EQ(blank.PixelColor(0, 50), kBlack);
    EXPECT_EQ(blank.PixelColor(69, 50), kBlack);
    EXPECT_EQ(blank.PixelColor(35, 99), kBlack);
    EXPECT_EQ(blank.PixelColor(1, 1), kGray);
    EXPECT_EQ(blank.PixelColor(68, 98), kGray);

    Thumb.SetFileName(Folder / "missing.tif");
    // The crossed box is drawn with a missing file and serves as the reference the later pictures
    // are compared with.
    const TBitmap crossedWithoutFile = Thumb.CrossedPicture();
    int silver = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 70; ++x) {
            silver += crossedWithoutFile.PixelColor(x, y) == kSilver ? 1 : 0;
        }
    }
    EXPECT_GT(silver, 100);
    // The black pen runs from (5, 5) to (65, 95).
    for (int y = 15; y <= 85; y += 10) {
        // Points on the pen's path: for y = 45, x = 5 + 40 * 60 / 90 = 31 in integer steps; the
        // neighbours on either side allow for rounding in the drawn line.
        const int x = 5 + (y - 5) * 60 / 90;
        EXPECT_TRUE(crossedWithoutFile.PixelColor(x, y) == kBlack || crossedWithoutFile.PixelColor(x + 1, y) == kBlack ||
                    crossedWithoutFile.PixelColor(x - 1, y) == kBlack)
            << y;
    }
    bool loaded = true;
    const TBitmap notFound = Thumb.PageThumbnail(loaded);
    EXPECT_FALSE(loaded);
    // "File not found" differs from the crossed box only where its words are written.
    int textPixels = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 70; ++x) {
            if (notFound.PixelColor(x, y) != crossedWithoutFile.PixelColor(x, y)) {
                EXPECT_LT(y, 34);
                EXPECT_LT(x, 40);
                ++textPixels;
            }
        }
    }
    EXPECT_GT(textPixels, 20);

    // An existing file that is not a readable image: the crossed box with
    // the small-icon mark in its bottom-right corner at (49, 79), 16 pixels.
    const std::string corrupt = Folder / "corrupt.tif";
    // The file starts with a little-endian TIFF signature followed by text, so it exists and looks
    // like a TIFF but cannot be read; the length 27 is given because the literal holds a NUL byte.
    test::WriteFile(corrupt, std::string("II*\0garbage garbage garbage", 27));
    Thumb.SetFileName(corrupt);
    const TBitmap crossed = Thumb.PageThumbnail(loaded);
    EXPECT_FALSE(loaded);
    int marked = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 70; ++x) {
            if (crossed.PixelColor(x, y) != crossedWithoutFile.PixelColor(x, y)) {
                EXPECT_GE(x, 49);
                EXPECT_LT(x, 65);
                EXPECT_GE(y, 79);
                EXPECT_LT(y, 95);
                ++marked;
            }
        }
    }
    EXPECT_GT(marked, 10);
}

TEST_F(ThumbImageTest, IconsAreCentredAtStandardOrHalfSize) {
    const std::string text = Folder / "notes.txt";
    test::WriteFile(text, "some text\n");
    Thumb.SetFileName(text);
    struct TCase {
        int Width;
        int Height;
        int IconSize;
    };
    // A 70 by 100 box takes a 32-pixel icon; a box 30 wide or 20 high takes a 16-pixel one.
    for (const TCase item : {TCase{70, 100, 32}, TCase{30, 100, 16}, TCase{100, 20, 16}}) {
        SCOPED_TRACE(item.Width);
        Thumb.ThumbWidth = item.Width;
        Thumb.ThumbHeight = item.Height;
        bool drawn = false;
        const TBitmap box = Thumb.IconPicture(drawn);
        ASSERT_TRUE(drawn);
        // For 70 by 100 and 32 pixels the icon spans x from 19 to 50 and y from 34 to 65.
        const int left = (item.Width - item.IconSize) / 2;
        const int top = (item.Height - item.IconSize) / 2;
        int changed = 0;
        for (int y = 1; y < item.Height - 1; ++y) {
            for (int x = 1; x < item.Width - 1; ++x) {
                if (box.PixelColor(x, y) != kGray) {
                    EXPECT_GE(x, left);
                    EXPECT_LT(x, left + item.IconSize);
                    EXPECT_GE(y, top);
                    EXPECT_LT(y, top + item.IconSize);
                    ++changed;
                }
            }
        }
        // More changed pixels than the icon's side shows that something was drawn.
        EXPECT_GT(changed, item.IconSize);
    }
    Thumb.SetFileName(Folder / "gone.txt");
    bool drawn = true;
    const TBitmap missing = Thumb.IconPicture(drawn);
    EXPECT_FALSE(drawn);
    // For a missing file the icon is not drawn, and the picture equals NotFoundPicture.
    EXPECT_TRUE(test::SamePixels(missing, Thumb.NotFoundPicture()));
}

// Without an icon theme the file still gets a drawn glyph in the box.
TEST_F(ThumbImageTest, IconsFallBackToADrawnGlyphWithoutATheme) {
    // Pointing both XDG data variables at folders that are not there hides any installed icon
    // theme while these objects live.
    const test::TScopedEnv dataHome("XDG_DATA_HOME", Folder / "no-data-home");
    const test::TScopedEnv dataDirs("XDG_DATA_DIRS", Folder / "no-data-dirs");
    const std::string text = Folder / "notes.txt";
    test::WriteFile(text, "some text\n");
    Thumb.SetFileName(text);
    bool drawn = false;
    const TBitmap box = Thumb.IconPicture(drawn);
    ASSERT_TRUE(drawn);
    // The glyph is a white sheet with a black outline, 32 pixels at (19, 34).
    EXPECT_EQ(box.PixelColor(35, 50), (TColor{255, 255, 255}));
    // Columns 18 and 51 lie just outside the glyph, which spans 19 to 50.
    EXPECT_EQ(box.PixelColor(18, 50), kGray);
    EXPECT_EQ(box.PixelColor(51, 50), kGray);
}

// The loader and the main thread each draw with a TThumbImage of their own.
TEST_F(ThumbImageTest, TwoThreadsDrawTheSameThumbnails) {
    const std::string colour = BlackImage(300, 200);
    TBitmap page = TBitmap::Create(800, 1100, 1);
    const std::string bitonal = Folder / "page.tif";
    ASSERT_EQ(SaveBitmap(bitonal, page, kFormatTiffG4, 1, 0, 0), kImagingSuccess);
    // Each call builds its own TThumbImage and makes 20 thumbnails, alternating colour and bitonal
    // pages with a missing file; equal pixels across threads show the two objects do not disturb
    // each other.
    const auto draw = [&](std::vector<TBitmap>& out) {
        TThumbImage thumb;
        for (int round = 0; round < 10; ++round) {
            bool loaded = false;
            thumb.SetFileName(round % 2 == 0 ? colour : bitonal);
            out.push_back(thumb.PageThumbnail(loaded));
            thumb.SetFileName(Folder / "missing.png");
            out.push_back(thumb.PageThumbnail(loaded));
        }
    };
    std::vector<TBitmap> first;
    std::vector<TBitmap> second;
    // std::thread copies its arguments, so std::ref is needed for the thread to fill second
    // itself.
    std::thread other(draw, std::ref(second));
    draw(first);
    other.join();
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t index = 0; index < first.size(); ++index) {
        EXPECT_TRUE(test::SamePixels(first[index], second[index])) << index;
    }
}

TEST_F(ThumbImageTest, PageCountAndPageSelection) {
    TBitmap page = TBitmap::Create(40, 30, 1);
    const std::string path = Folder / "Three.tif";
    for (int index = 0; index < 3; ++index) {
        ASSERT_EQ(SaveBitmap(path, page, kFormatTiffG4, 1, 0, index == 0 ? 0 : kSaveAppend), kImagingSuccess);
    }
    Thumb.SetFileName(path);
    EXPECT_EQ(Thumb.PageCount(), 3);
    Thumb.SetPage(3);
    Thumb.SetFileName(path);  // the same file keeps its page
    EXPECT_EQ(Thumb.Page(), 3);
    Thumb.SetFileName(Folder / "THREE.TIF");  // names differing in case are other files here
    EXPECT_EQ(Thumb.Page(), 0);
    EXPECT_EQ(Thumb.FileName(), Folder / "THREE.TIF");
    // other.txt does not exist yet; it is written after SetFileName, and PageCount then gives -1
    // for a file that is not an image, as it does for the missing TIFF.
    Thumb.SetFileName(Folder / "other.txt");
    EXPECT_EQ(Thumb.Page(), 0);
    test::WriteFile(Folder / "other.txt", "text");
    EXPECT_EQ(Thumb.PageCount(), -1);
    Thumb.SetFileName(Folder / "missing.tif");
    EXPECT_EQ(Thumb.PageCount(), -1);
}

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

// Mean absolute difference per sample of two 24-bit boxes of equal size.
double BoxDifference(const TBitmap& a, const TBitmap& b) { return test::MeanColorDifference(a, b); }

// Name becomes the test's name, and Make is a shell command that writes the image where {in}
// stands.
struct TReducedCase {
    const char* Name;
    const char* Make;  // shell command writing {in}
};

class ReducedThumbnailTest : public ::testing::TestWithParam<TReducedCase> {
protected:
    test::TScratchFolder Folder;
};

// Thumbnails decoded at reduced size (JPEG shrink-on-load, JPEG strips of a
// TIFF at 1/8) are upright and look as the thumbnail of the whole decoded page.
TEST_P(ReducedThumbnailTest, LooksAsTheThumbnailOfTheWholePage) {
    std::string command = GetParam().Make;
    const std::string in = Folder / "page.img";
    for (std::size_t at = command.find("{in}"); at != std::string::npos; at = command.find("{in}")) {
        command.replace(at, 4, in);
    }
    ASSERT_EQ(test::RunCommand(command), 0) << command;
    TThumbImage thumb;
    thumb.ThumbWidth = 70;
    thumb.ThumbHeight = 100;
    thumb.SetFileName(in);
    // Pages are numbered from 1, as in the LoadPage call below.
    thumb.SetPage(1);
    bool loaded = false;
    const TBitmap reduced = thumb.PageThumbnail(loaded);
    ASSERT_TRUE(loaded) << thumb.LoadError();
    // Even the JPEG cut to half its length must load with no error recorded.
    EXPECT_TRUE(thumb.LoadError().empty());
    TBitmap whole;
    ASSERT_EQ(LoadPage(in, 1, whole), kImagingSuccess);
    // The reference is drawn from the whole decoded page passed in, so only the way of decoding
    // differs between the two boxes.
    const TBitmap reference = thumb.PageThumbnail(loaded, &whole);
    ASSERT_TRUE(loaded);
    // A mean of at most 4 per sample, out of 255, allows for resampling differences between the
    // two paths.
    EXPECT_LE(BoxDifference(reduced, reference), 4.0);
}

// The cases cover JPEG with each EXIF orientation from 2 to 8, gray, progressive and subsampled
// JPEG, CMYK, and a JPEG cut to half its size by head. They also cover JPEG-compressed and Group 4
// TIFF pages and WebP. Each Name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReducedThumbnailTest,
    ::testing::Values(
        TReducedCase{"jpeg_photo", "/usr/bin/convert -size 1600x1200 gradient:navy-orange -quality 90 jpg:'{in}'"},
        TReducedCase{"jpeg_turned_by_exif",
                     "/usr/bin/convert -size 600x900 gradient:red-blue -fill black -draw "
                     "'rectangle 30,30 200,150' -quality 90 jpg:'{in}' && exiftool -q -overwrite_original -n "
                     "-Orientation=6 '{in}'"},
        TReducedCase{"jpeg_gray", "/usr/bin/convert -size 225x300 pattern:checkerboard -scale 400% -colorspace gray "
                                  "-quality 90 jpg:'{in}'"},
        TReducedCase{"jpeg_subsampled_progressive",
                     "/usr/bin/convert -size 1300x900 gradient:yellow-purple -fill black -draw 'rectangle 30,30 300,200' "
                     "-sampling-factor 2x2 -interlace JPEG -quality 85 jpg:'{in}'"},
        TReducedCase{"jpeg_mirrored_by_exif",
                     "/usr/bin/convert -size 900x600 gradient:red-blue -fill black -draw "
                     "'rectangle 30,30 400,300' -quality 90 jpg:'{in}' && exiftool -q -overwrite_original -n "
                     "-Orientation=2 '{in}'"},
        TReducedCase{"jpeg_upside_down_by_exif",
                     "/usr/bin/convert -size 900x600 gradient:red-blue -fill black -draw "
                     "'rectangle 30,30 400,300' -quality 90 jpg:'{in}' && exiftool -q -overwrite_original -n "
                     "-Orientation=3 '{in}'"},
        TReducedCase{"jpeg_flipped_by_exif",
                     "/usr/bin/convert -size 900x600 gradient:red-blue -fill black -draw "
                     "'rectangle 30,30 400,300' -quality 90 jpg:'{in}' && exiftool -q -overwrite_original -n "
                     "-Orientation=4 '{in}'"},
        TReducedCase{"jpeg_transposed_by_exif",
                     "/usr/bin/convert -size 600x900 gradient:red-blue -fill black -draw "
                     "'rectangle 30,30 400,300' -quality 90 jpg:'{in}' && exiftool -q -overwrite_original -n "
                     "-Orientation=5 '{in}'"},
        TReducedCase{"jpeg_transversed_by_exif",
                     "/usr/bin/convert -size 600x900 gradient:red-blue -fill black -draw "
                     "'rectangle 30,30 400,300' -quality 90 jpg:'{in}' && exiftool -q -overwrite_original -n "
                     "-Orientation=7 '{in}'"},
        TReducedCase{"jpeg_turned_left_by_exif",
                     "/usr/bin/convert -size 600x900 gradient:red-blue -fill black -draw "
                     "'rectangle 30,30 400,300' -quality 90 jpg:'{in}' && exiftool -q -overwrite_original -n "
                     "-Orientation=8 '{in}'"},
        TReducedCase{"jpeg_cut_short",
                     "/usr/bin/convert -size 1200x900 gradient:navy-orange -fill black -draw 'rectangle 30,30 300,200' "
                     "-quality 90 jpg:'{in}.whole' && head -c $(( $(stat -c %s '{in}.whole') / 2 )) '{in}.whole' > '{in}'"},
        TReducedCase{"cmyk_jpeg", "/usr/bin/convert -size 800x1000 gradient:teal-pink -colorspace CMYK jpg:'{in}'"},
        TReducedCase{"jpeg_in_tiff_colour",
                     "/usr/bin/convert -size 800x1100 gradient:teal-pink -fill black -draw 'rectangle 30,30 200,150' "
                     "-compress jpeg tif:'{in}'"},
        TReducedCase{"jpeg_in_tiff_gray",
                     "/usr/bin/convert -size 800x1100 gradient:white-black -colorspace gray -compress jpeg tif:'{in}'"},
        TReducedCase{"jpeg_in_tiff_turned",
                     "/usr/bin/convert -size 600x900 gradient:red-blue -fill black -draw 'rectangle 30,30 200,150' "
                     "-compress jpeg tif:'{in}' && tiffset -s 274 8 '{in}'"},
        TReducedCase{"g4_turned",
                     "/usr/bin/convert -size 600x900 xc:white -fill black -draw 'rectangle 30,30 400,150' -monochrome "
                     "-compress group4 tif:'{in}' && tiffset -s 274 6 '{in}'"},
        TReducedCase{"webp", "/usr/bin/convert -size 800x600 gradient:navy-orange webp:'{in}'"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace paxid
