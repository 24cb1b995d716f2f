// Decoding fidelity: each kind of file that real-world collections hold is
// made here by an independent tool, decoded by this layer and compared with
// what an independent decoder (ImageMagick, or libvips' command line) shows
// for the same page: upright, transparency on white, in RGB.

#include "support/BitmapDifference.h"
#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace paxid {
namespace {

using test::kConvert;
using test::RunCommand;

// Replaces every {name} in text by its value.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    // Each name is replaced in the order given, and the search resumes after the inserted value,
    // so a value that contains its own key is not expanded again. For example, "{out}.v" with out
    // = /s/reference.ppm becomes /s/reference.ppm.v.
    for (const auto& [name, value] : values) {
        const std::string key = "{" + name + "}";
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// Mean absolute difference per RGB sample of two pages of equal size; a
// large number when the sizes differ or a page is missing.
double MeanDifference(const TBitmap& ours, const TBitmap& reference) {
    // The 1e9 result makes any EXPECT_LE against a tolerance fail. Both pages are first converted
    // to 32 bits per pixel, so 1-, 8- and 24-bit decodes are compared sample by sample in RGB.
    if (ours.IsEmpty() || reference.IsEmpty() || ours.Width() != reference.Width() ||
        ours.Height() != reference.Height()) {
        return 1e9;
    }
    return test::MeanColorDifference(TBitmap(pixConvertTo32(ours.Get())), TBitmap(pixConvertTo32(reference.Get())));
}

// Leptonica's pixRead picks the reader from the file's content; when reading fails the bitmap is
// empty, which the test asserts against.
TBitmap ReadReference(const std::string& path) { return TBitmap(pixRead(path.c_str())); }

// One decode scenario: how the file is made, how the reference page is rendered, and what the
// decoded page must satisfy.
struct TFidelityCase {
    const char* Name;
    // Shell commands: {base} is the picture below, {in} the file made, {out}
    // the reference rendering (PPM) of page {page} (0-based for the tools).
    const char* Make;
    const char* Reference;
    // Command passes Page - 1 as {page}, so Page 2 asks the tools for frame 1.
    int Page;           // 1-based page asked of this layer
    int Pages;          // pages the file has
    int BitsPerPixel;   // as loaded; 0 when either is fine
    // 0.0 demands that every sample match the reference exactly.
    double Tolerance;   // mean absolute difference allowed, 0..255
};

// The tool commands that render the reference page: ImageMagick turns the
// page upright and flattens it on white; CMYK goes through lcms in libvips
// with the embedded profile, or the generic one.
constexpr const char* kMagickReference =
    "/usr/bin/convert '{in}[{page}]' -auto-orient -background white -alpha remove -alpha off -colorspace sRGB "
    "-depth 8 '{out}'";
// vips converts to sRGB into a vips-format .v file, using the file's embedded profile when it has
// one and the generic cmyk profile otherwise. The copy then saves it as PPM, because vips picks
// the saver from the name's suffix. {page} is not used, so this command only suits one-page files.
constexpr const char* kVipsCmykReference =
    "vips icc_transform '{in}' '{out}.v' srgb --embedded --input-profile cmyk && vips copy '{out}.v' '{out}'";
// -coalesce turns every frame into a full picture with the earlier frames and disposal applied,
// and %d writes one PPM per frame. The mv keeps frame {page}: Page 3 gives {page} 2 and moves
// reference.ppm.2.ppm to reference.ppm.
constexpr const char* kGifReference =
    "/usr/bin/convert '{in}' -coalesce -background white -alpha remove -alpha off '{out}.%d.ppm' && "
    "mv '{out}.{page}.ppm' '{out}'";

// Parameterised over TFidelityCase; each test gets its own scratch folder, so the fixed names
// base.png, page.img and reference.ppm never clash between cases.
class DecodeFidelityTest : public ::testing::TestWithParam<TFidelityCase> {
protected:
    test::TScratchFolder Folder;

    // Fills a case's command with this test's paths; the CMYK profile is looked up anew on every
    // call.
    std::string Command(const char* pattern, const std::string& in, const std::string& out) {
        return Fill(pattern, {{"base", Folder / "base.png"},
                              {"in", in},
                              {"out", out},
                              {"page", std::to_string(GetParam().Page - 1)},
                              {"cmyk", CmykProfile()}});
    }

    // Takes the first default_cmyk.icc found under any ghostscript version folder and cuts the
    // listing at its first newline, so no line break ends up inside the quoted path.
    static std::string CmykProfile() {
        const std::string found =
            test::CaptureCommand("ls /usr/share/ghostscript/*/iccprofiles/default_cmyk.icc | head -n 1");
        return found.substr(0, found.find('\n'));
    }
};

// A picture whose every quarter turn and mirror looks different: a gradient,
// a black box near one corner and a yellow disc near the other.
bool MakeBase(const std::string& path) {
    // The box sits near the top left, the disc near the bottom right, and the gradient runs from
    // red at the top to blue at the bottom. Each of the eight orientations therefore gives a
    // different picture, and a quarter turn of the 96x64 base is 64x96.
    return RunCommand(kConvert +
                      " -size 96x64 gradient:red-blue -fill black -draw 'rectangle 5,5 30,20' -fill yellow "
                      "-draw 'circle 70,40 80,40' -depth 8 '" + path + "'") == 0;
}

TEST_P(DecodeFidelityTest, PageLooksAsAnIndependentDecoderShowsIt) {
    const TFidelityCase& item = GetParam();
    ASSERT_TRUE(MakeBase(Folder / "base.png"));
    const std::string in = Folder / "page.img";
    const std::string out = Folder / "reference.ppm";
    // The failure message repeats the filled command, so a broken tool call can be rerun by hand.
    ASSERT_EQ(RunCommand(Command(item.Make, in, out)), 0) << Command(item.Make, in, out);
    // The reference tool's stderr is dropped; only its exit status counts.
    ASSERT_EQ(RunCommand(Command(item.Reference, in, out) + " 2>/dev/null"), 0) << Command(item.Reference, in, out);

    TImageFileInfo info;
    // FileInfo alone must already report the page count, before any page is decoded.
    ASSERT_EQ(FileInfo(in, item.Page, info), kImagingSuccess) << TakeLoadError();
    EXPECT_EQ(info.TotalPages, item.Pages);
    TBitmap page;
    ASSERT_EQ(LoadPage(in, item.Page, page, &info), kImagingSuccess) << TakeLoadError();
    // Success must come without a stored message, even for the truncated CMYK JPEG case.
    EXPECT_TRUE(TakeLoadError().empty());
    if (item.BitsPerPixel != 0) {
        EXPECT_EQ(page.BitsPerPixel(), item.BitsPerPixel);
    }
    // LoadPage updates info, and its size must match the bitmap: for EXIF orientations 5 to 8 both
    // are 64x96, the base turned a quarter.
    EXPECT_EQ(info.Width, page.Width());
    EXPECT_EQ(info.Height, page.Height());
    const TBitmap reference = ReadReference(out);
    ASSERT_FALSE(reference.IsEmpty());
    EXPECT_EQ(page.Width(), reference.Width());
    EXPECT_EQ(page.Height(), reference.Height());
    // MeanDifference gives 1e9 on a size mismatch, so this also fails when the sizes differ.
    EXPECT_LE(MeanDifference(page, reference), item.Tolerance);
}

// Orientation: EXIF in JPEG, the Orientation tag in TIFF, each of the eight.
#define EXIF_CASE(n)                                                                                              \
    TFidelityCase {                                                                                               \
        "jpeg_exif_orientation_" #n,                                                                              \
            "/usr/bin/convert '{base}' -quality 95 jpg:'{in}' && exiftool -q -overwrite_original -n -Orientation=" #n \
            " '{in}'",                                                                                            \
            kMagickReference, 1, 1, 24, 3.0                                                                       \
    }
// Stringizing n puts the orientation into both the test name and the tiffset call; tag 274 is
// TIFF's Orientation. The page is 1-bit Group 4, so the upright result must match the reference
// exactly.
#define TIFF_ORIENTATION_CASE(n)                                                                                  \
    TFidelityCase {                                                                                               \
        "g4_tiff_orientation_" #n,                                                                                \
            "/usr/bin/convert '{base}' -monochrome -compress Group4 tif:'{in}' && tiffset -s 274 " #n " '{in}'",  \
            kMagickReference, 1, 1, 1, 0.0                                                                        \
    }

// The EXIF cases allow 3.0 because the page went through lossy JPEG at quality 95. The name
// generator turns each case's Name into the test's suffix, for example jpeg_exif_orientation_6.
INSTANTIATE_TEST_SUITE_P(
    Orientation, DecodeFidelityTest,
    ::testing::Values(EXIF_CASE(1), EXIF_CASE(2), EXIF_CASE(3), EXIF_CASE(4), EXIF_CASE(5), EXIF_CASE(6),
                      EXIF_CASE(7), EXIF_CASE(8), TIFF_ORIENTATION_CASE(2), TIFF_ORIENTATION_CASE(3),
                      TIFF_ORIENTATION_CASE(5), TIFF_ORIENTATION_CASE(6), TIFF_ORIENTATION_CASE(7),
                      TIFF_ORIENTATION_CASE(8),
                      TFidelityCase{"gray_tiff_orientation_8",
                                    "/usr/bin/convert '{base}' -colorspace gray -depth 8 -compress zip tif:'{in}' && "
                                    "tiffset -s 274 8 '{in}'",
                                    kMagickReference, 1, 1, 8, 1.0},
                      TFidelityCase{"rgb_tiff_orientation_6",
                                    "/usr/bin/convert '{base}' -compress lzw tif:'{in}' && tiffset -s 274 6 '{in}'",
                                    kMagickReference, 1, 1, 24, 1.0}),
    [](const auto& info) { return std::string(info.param.Name); });

// CMYK cases are compared against libvips' colour transform, and the full-range plasma cases allow
// only 0.5 on average. cmyk_jpeg_cut_short keeps two thirds of the bytes with head -c (a
// 30000-byte file keeps 20000), so both decoders must draw the same partial picture and this layer
// must still report success.
INSTANTIATE_TEST_SUITE_P(
    Colour, DecodeFidelityTest,
    ::testing::Values(
        TFidelityCase{"cmyk_jpeg", "/usr/bin/convert '{base}' -colorspace CMYK -quality 95 jpg:'{in}'",
                      kVipsCmykReference, 1, 1, 24, 3.0},
        // Colours over the whole range, for the conversion table's interpolation.
        TFidelityCase{"cmyk_jpeg_full_range",
                      "/usr/bin/convert -size 320x240 -seed 5 plasma:fractal -colorspace CMYK -quality 95 jpg:'{in}'",
                      kVipsCmykReference, 1, 1, 24, 0.5},
        TFidelityCase{"cmyk_jpeg_cut_short",
                      "/usr/bin/convert -size 320x240 -seed 5 plasma:fractal -colorspace CMYK -quality 95 jpg:'{in}.whole' "
                      "&& head -c $(( $(stat -c %s '{in}.whole') * 2 / 3 )) '{in}.whole' > '{in}'",
                      kVipsCmykReference, 1, 1, 24, 0.5},
        TFidelityCase{"cmyk_jpeg_with_profile",
                      "/usr/bin/convert '{base}' -profile '{cmyk}' -quality 95 jpg:'{in}'", kVipsCmykReference, 1, 1,
                      24, 3.0},
        TFidelityCase{"cmyk_jpeg_in_tiff", "/usr/bin/convert '{base}' -colorspace CMYK -compress jpeg tif:'{in}'",
                      kVipsCmykReference, 1, 1, 24, 3.0},
        TFidelityCase{"cmyk_16_bit_planar_tiff",
                      "/usr/bin/convert '{base}' -colorspace CMYK -depth 16 -interlace Plane tif:'{in}'",
                      kVipsCmykReference, 1, 1, 24, 2.0},
        TFidelityCase{"png_16_bit_interlaced_alpha",
                      "/usr/bin/convert '{base}' -alpha set -channel A -fx 'i/w' +channel -depth 16 -interlace PNG "
                      "png:'{in}'",
                      kMagickReference, 1, 1, 24, 1.0},
        TFidelityCase{"png_palette_with_transparency",
                      "/usr/bin/convert '{base}' -transparent black -colors 64 png8:'{in}'", kMagickReference, 1, 1,
                      24, 1.0},
        TFidelityCase{"png_gray_16_bit", "/usr/bin/convert '{base}' -colorspace gray -depth 16 png:'{in}'",
                      kMagickReference, 1, 1, 8, 1.0},
        TFidelityCase{"tiff_1_bit_colour_map_black_white",
                      "/usr/bin/convert '{base}' -monochrome -type palette -depth 1 tif:'{in}'", kMagickReference, 1,
                      1, 1, 0.0},
        TFidelityCase{"tiff_1_bit_colour_map_coloured",
                      "/usr/bin/convert '{base}' -depth 8 -type palette -colors 2 tif:'{in}'", kMagickReference, 1, 1,
                      24, 0.5},
        TFidelityCase{"tiff_tiled_planar_rgb",
                      "/usr/bin/convert '{base}' -compress none tif:'{in}.plain' && "
                      "tiffcp -t -w 32 -l 32 -p separate '{in}.plain' '{in}'",
                      kMagickReference, 1, 1, 24, 0.5},
        TFidelityCase{"tiff_12_bit_gray", "/usr/bin/convert '{base}' -colorspace gray -depth 12 tif:'{in}'",
                      kMagickReference, 1, 1, 8, 1.5},
        // Floating-point RGB is linear light, as libvips reads it.
        TFidelityCase{"tiff_float_rgb",
                      "/usr/bin/convert '{base}' -define quantum:format=floating-point -depth 32 tif:'{in}'",
                      "vips colourspace '{in}' '{out}.v' srgb && vips copy '{out}.v' '{out}'", 1, 1, 24, 1.0},
        TFidelityCase{"tiff_rgb_alpha", "/usr/bin/convert '{base}' -alpha set -channel A -fx 'i/w' +channel tif:'{in}'",
                      kMagickReference, 1, 1, 24, 1.5}),
    [](const auto& info) { return std::string(info.param.Name); });

// As in every case, the made file is named page.img, so its name does not tell its format. The
// AVIF file is first written under an .avif name because vips chooses its saver from the suffix,
// with [lossless] as a save option, and its reference also comes from vips.
INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeFidelityTest,
    ::testing::Values(
        TFidelityCase{"bmp_rle8", "/usr/bin/convert '{base}' -type palette -colors 200 -compress RLE bmp3:'{in}'",
                      kMagickReference, 1, 1, 24, 0.5},
        TFidelityCase{"bmp_16_bit_rgb565", "/usr/bin/convert '{base}' -define bmp:subtype=RGB565 bmp:'{in}'",
                      kMagickReference, 1, 1, 24, 0.5},
        TFidelityCase{"bmp_16_bit_rgb555", "/usr/bin/convert '{base}' -define bmp:subtype=RGB555 bmp:'{in}'",
                      kMagickReference, 1, 1, 24, 0.5},
        TFidelityCase{"bmp_os2_header", "/usr/bin/convert '{base}' bmp2:'{in}'", kMagickReference, 1, 1, 24, 0.5},
        TFidelityCase{"bmp_32_bit_alpha", "/usr/bin/convert '{base}' -alpha set -channel A -fx 'i/w' +channel bmp:'{in}'",
                      kMagickReference, 1, 1, 24, 1.0},
        TFidelityCase{"webp_lossless_alpha",
                      "/usr/bin/convert '{base}' -alpha set -channel A -fx 'j/h' +channel -define webp:lossless=true "
                      "webp:'{in}'",
                      kMagickReference, 1, 1, 24, 1.0},
        TFidelityCase{"webp_lossy", "/usr/bin/convert '{base}' -quality 90 webp:'{in}'", kMagickReference, 1, 1, 24,
                      3.0},
        TFidelityCase{"heif_avif", "vips copy '{base}' '{in}.avif[lossless]' && mv '{in}.avif' '{in}'",
                      "vips copy '{in}' '{out}'", 1, 1, 24, 1.0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every frame of an animation is a page, composited as its disposal says.
constexpr const char* kAnimation =
    "/usr/bin/convert -delay 10 -size 40x30 xc:white -fill red -draw 'rectangle 0,0 10,10' "
    "\\( -clone 0 -fill blue -draw 'rectangle 20,10 35,25' \\) "
    "\\( -clone 1 -fill green -draw 'circle 10,20 14,20' \\) -layers optimize gif:'{in}'";
// Frames are drawn on transparency with -dispose background, so each frame's area is cleared
// before the next one. The reference's -coalesce and flattening on white show what each page must
// look like.
constexpr const char* kTransparentAnimation =
    "/usr/bin/convert -delay 10 -dispose background -size 40x30 xc:none -fill red -draw 'rectangle 0,0 10,10' "
    "\\( xc:none -fill blue -draw 'rectangle 20,10 35,25' \\) "
    "\\( -size 40x30 xc:none -fill green -draw 'circle 10,20 14,20' \\) gif:'{in}'";

// kAnimation's -layers optimize stores later frames as only the changed part, so pages 2 and 3
// need the earlier frames composited under them. Each file has three pages, and every page must
// match exactly.
INSTANTIATE_TEST_SUITE_P(GifFrames, DecodeFidelityTest,
                         ::testing::Values(TFidelityCase{"frame_1", kAnimation, kGifReference, 1, 3, 24, 0.0},
                                           TFidelityCase{"frame_2", kAnimation, kGifReference, 2, 3, 24, 0.0},
                                           TFidelityCase{"frame_3", kAnimation, kGifReference, 3, 3, 24, 0.0},
                                           TFidelityCase{"disposed_transparent_frame_2", kTransparentAnimation,
                                                         kGifReference, 2, 3, 24, 0.0},
                                           TFidelityCase{"disposed_transparent_frame_3", kTransparentAnimation,
                                                         kGifReference, 3, 3, 24, 0.0}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

// Pages of a damaged multi-page TIFF: as many as libtiff's tools see.
TEST(TiffPageCount, AgreesWithTiffinfoOnDamagedChains) {
    // Builds a three-page bitonal TIFF, optionally zeroes the entry count of one directory, and
    // checks that the page count FileInfo reports equals the number of directories tiffinfo lists.
    struct TCase {
        const char* Name;
        int Damaged;  // directory (0-based) whose entry count is zeroed; -1 for none
    };
    const TCase cases[] = {{"intact", -1}, {"second directory zeroed", 1}, {"third directory zeroed", 2}};
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        test::TScratchFolder folder;
        const std::string path = folder / "three.tif";
        ASSERT_EQ(RunCommand(kConvert + " -size 40x30 xc:white xc:gray xc:black -monochrome -compress group4 '" + path +
                             "'"),
                  0);
        // The script reads the first directory offset at byte 4 as little-endian, then hops n
        // times. Each directory holds a 2-byte count c, then c 12-byte entries, then a 4-byte next
        // offset at o+2+12*c. With Damaged 1 it takes one hop and zeroes the second directory's
        // count.
        if (item.Damaged >= 0) {
            // Walks the chain of directory offsets and writes 0 over the entry count of the damaged one.
            const std::string script =
                "import struct,sys\n"
                "p=sys.argv[1]; n=int(sys.argv[2]); b=bytearray(open(p,'rb').read())\n"
                "o=struct.unpack_from('<I',b,4)[0]\n"
                "for i in range(n):\n"
                "    c=struct.unpack_from('<H',b,o)[0]; o=struct.unpack_from('<I',b,o+2+12*c)[0]\n"
                "struct.pack_into('<H',b,o,0); open(p,'wb').write(b)\n";
            test::WriteFile(folder / "damage.py", script);
            ASSERT_EQ(RunCommand("/usr/bin/python3 '" + (folder / "damage.py") + "' '" + path + "' " +
                                 std::to_string(item.Damaged)),
                      0);
        }
        const std::string listing = test::CaptureCommand("tiffinfo '" + path + "'");
        int seen = 0;
        // Counts every "TIFF Directory" heading; the search resumes one character on, so each
        // heading counts once.
        for (std::size_t at = listing.find("TIFF Directory"); at != std::string::npos;
             at = listing.find("TIFF Directory", at + 1)) {
            ++seen;
        }
        TImageFileInfo info;
        // Page 1 must still open, however the later chain is damaged.
        ASSERT_EQ(FileInfo(path, 1, info), kImagingSuccess);
        EXPECT_EQ(info.TotalPages, seen);
        // A zeroed directory and all after it are not counted: zeroing the third (index 2) leaves
        // 2 pages, and an intact file has 3.
        EXPECT_EQ(info.TotalPages, item.Damaged < 0 ? 3 : item.Damaged);
    }
}

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

// Resolution as the file states it, 0 when it states none; a quarter turn swaps it.
TEST(DecodedResolution, AsTheFileStatesIt) {
    // PNG with -strip carries no pHYs chunk and must report 0. The TIFF stored at 200x100 dpi with
    // orientation 6 is turned a quarter, so its horizontal and vertical values swap to 100 and
    // 200.
    const struct {
        const char* Name;
        const char* Make;  // shell command writing {in}
        int X;
        int Y;
    } cases[] = {
        {"png without pHYs", "/usr/bin/convert -size 40x30 xc:red -strip png:'{in}'", 0, 0},
        {"png at 150 dpi", "/usr/bin/convert -size 40x30 xc:red -units PixelsPerInch -density 150 png:'{in}'", 150,
         150},
        {"jpeg at 200 dpi", "/usr/bin/convert -size 40x30 xc:red -units PixelsPerInch -density 200 jpg:'{in}'", 200,
         200},
        {"tiff turned a quarter",
         "/usr/bin/convert -size 40x30 xc:red -units PixelsPerInch -density 200x100 -compress lzw tif:'{in}' && "
         "tiffset -s 274 6 '{in}'",
         100, 200},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        test::TScratchFolder folder;
        const std::string in = folder / "page.img";
        // Only {in} is filled here; these commands use no other placeholder.
        ASSERT_EQ(RunCommand(Fill(item.Make, {{"in", in}})), 0);
        TBitmap page;
        TImageFileInfo info;
        ASSERT_EQ(LoadPage(in, 1, page, &info), kImagingSuccess);
        // The resolution must agree between the bitmap and the info that LoadPage fills in.
        EXPECT_EQ(page.XResolution(), item.X);
        EXPECT_EQ(page.YResolution(), item.Y);
        EXPECT_EQ(info.XResolution, item.X);
        EXPECT_EQ(info.YResolution, item.Y);
    }
}

}  // namespace
}  // namespace paxid
