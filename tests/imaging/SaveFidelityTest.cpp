// Saving and converting keep the picture: a page of each kind that needs
// care (turned by its orientation, 1 bit with a colour map, CMYK, a frame of
// an animation) written in each format and read back by an independent tool
// matches the page as this layer shows it: 1-bit pages bit for bit, the
// others within JPEG loss, and upright with no orientation left to apply.

#include "support/BitmapDifference.h"
#include "document/pPageConvert.h"
#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <string>

namespace paxid {
namespace {

using test::RunCommand;

struct TSource {
    const char* Name;
    const char* Make;  // shell command writing {in}
    int Page;
    bool Bitonal;
};

struct TTarget {
    const char* Name;
    const char* FileName;
    int Format;      // 0: ConvertToTiff, -1: ConvertToPdf, else ConvertPage with this format
    const char* Read;  // shell command rendering {out} into the PNG {png}
};

const TSource kBitonalSources[] = {
    {"g4_turned_by_orientation_6",
     "/usr/bin/convert -size 90x60 xc:white -fill black -draw 'rectangle 5,5 40,20' -draw 'circle 70,45 80,45' "
     "-monochrome -compress group4 tif:'{in}' && tiffset -s 274 6 '{in}'",
     1, true},
    {"g4_with_black_white_colour_map",
     "/usr/bin/convert -size 90x60 xc:white -fill black -draw 'rectangle 5,5 40,20' -monochrome -type palette "
     "-depth 1 tif:'{in}.plain' && tiffcp -c g4 '{in}.plain' '{in}'",
     1, true},
};

const TSource kColourSources[] = {
    {"jpeg_turned_by_exif_8",
     "/usr/bin/convert -size 90x60 gradient:red-blue -fill black -draw 'rectangle 5,5 40,20' -quality 95 jpg:'{in}' "
     "&& exiftool -q -overwrite_original -n -Orientation=8 '{in}'",
     1, false},
    {"cmyk_jpeg", "/usr/bin/convert -size 90x60 gradient:orange-teal -colorspace CMYK -quality 95 jpg:'{in}'", 1,
     false},
    {"gif_frame_2",
     "/usr/bin/convert -delay 10 -size 40x30 xc:white -fill red -draw 'rectangle 0,0 10,10' "
     "\\( -clone 0 -fill blue -draw 'rectangle 20,10 35,25' \\) -layers optimize gif:'{in}'",
     2, false},
};

constexpr const char* kMagickRead = "/usr/bin/convert '{out}[0]' -auto-orient -depth 8 png:'{png}'";

constexpr TTarget kTiff{"tiff", "out.tif", 0, kMagickRead};
constexpr TTarget kPdf{"pdf", "out.pdf", -1, "pdfimages -png '{out}' '{png}.x' && mv '{png}.x-000.png' '{png}'"};
constexpr TTarget kJpeg{"jpeg", "out.jpg", kFormatJpeg, kMagickRead};
constexpr TTarget kBmp{"bmp", "out.bmp", kFormatBmp, kMagickRead};
// JBIG holds 1-bit pages only.
constexpr TTarget kJbig{"jbig", "out.jbg", kFormatJbig,
                        "jbgtopbm '{out}' '{png}.pbm' && /usr/bin/convert '{png}.pbm' png:'{png}'"};

std::string Fill(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
    return text;
}

double MeanDifference(const TBitmap& a, const TBitmap& b) { return test::MeanColorDifference(a, b); }

class SaveFidelityTest : public ::testing::TestWithParam<std::tuple<TSource, TTarget>> {
protected:
    test::TScratchFolder Folder;
};

TEST_P(SaveFidelityTest, WrittenPageReadsBackAsShown) {
    const auto& [source, target] = GetParam();
    const std::string in = Folder / "source.img";
    const std::string out = Folder / target.FileName;
    const std::string png = Folder / "read.png";
    const std::string make = Fill(source.Make, "{in}", in);
    ASSERT_EQ(RunCommand(make), 0) << make;
    TBitmap shown;
    ASSERT_EQ(LoadPage(in, source.Page, shown), kImagingSuccess) << TakeLoadError();

    if (target.Format == 0) {
        ConvertToTiff(in, source.Page, out, 2);
    } else if (target.Format == -1) {
        ConvertToPdf(in, source.Page, out, 2);
    } else {
        ConvertPage(in, source.Page, out, target.Format, 2);
    }
    const std::string read = Fill(Fill(target.Read, "{out}", out), "{png}", png);
    ASSERT_EQ(RunCommand(read + " 2>/dev/null"), 0) << read;
    const TBitmap written(pixRead(png.c_str()));
    ASSERT_FALSE(written.IsEmpty());
    EXPECT_EQ(written.Width(), shown.Width());
    EXPECT_EQ(written.Height(), shown.Height());
    const bool lossy = target.Format == kFormatJpeg || (!source.Bitonal && target.Format <= 0);
    EXPECT_LE(MeanDifference(written, shown), lossy ? 4.0 : 0.0);
    if (target.Format == 0) {
        // No orientation for another program to apply a second time.
        const std::string orientation = test::CaptureCommand("tiffinfo '" + out + "' | grep -i orientation");
        EXPECT_TRUE(orientation.empty() || orientation.find("row 0 top, col 0 lhs") != std::string::npos)
            << orientation;
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<TSource, TTarget>>& info) {
    return std::string(std::get<0>(info.param).Name) + "_to_" + std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Bitonal, SaveFidelityTest,
                         ::testing::Combine(::testing::ValuesIn(kBitonalSources),
                                            ::testing::Values(kTiff, kPdf, kJpeg, kBmp, kJbig)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Colour, SaveFidelityTest,
                         ::testing::Combine(::testing::ValuesIn(kColourSources),
                                            ::testing::Values(kTiff, kPdf, kJpeg, kBmp)),
                         CaseName);

}  // namespace
}  // namespace paxid
