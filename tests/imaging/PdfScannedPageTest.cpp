// Scanned PDF pages drawn from their image without the PDF renderer: the
// pages are made by real tools (img2pdf, tiff2pdf, qpdf, ImageMagick), and
// every one is compared with Poppler's own rendering of it (pdftoppm at the
// same resolution, without smoothing, cut to the page's size).
#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/CompressedPage.h"
#include "platform/imaging/PdfScannedPage.h"
#include "platform/imaging/PdfWriter.h"
#include "platform/imaging/TiffCodec.h"
#include "support/BitmapDifference.h"
#include "support/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace paxid {
namespace {

using test::RunCommand;

// Runs command in folder, "{out}" standing for the PDF to make.
bool Make(const std::string& folder, const std::string& command, const std::string& out) {
    // Each "{out}" is replaced by the path in single quotes, so a path with spaces reaches the
    // shell as one word. For example, "img2pdf p.jpg -o {out}" with out /tmp/f/page.pdf becomes
    // "img2pdf p.jpg -o '/tmp/f/page.pdf'".
    std::string line = command;
    for (auto at = line.find("{out}"); at != std::string::npos; at = line.find("{out}")) {
        line.replace(at, 5, "'" + out + "'");
    }
    // The parentheses make the whole && chain run inside the folder with all of its output
    // discarded. A failing step stops the chain and makes the exit status nonzero, so the result
    // is false.
    return RunCommand("cd '" + folder + "' && (" + line + ") >/dev/null 2>&1") == 0;
}

// PdfLoadScannedPage takes the file as bytes, so the whole file is read as a string and copied
// into a byte vector.
std::vector<std::uint8_t> Bytes(const std::string& path) {
    const std::string contents = test::ReadFile(path);
    return {contents.begin(), contents.end()};
}

// Poppler's rendering of page pageNo through pdftoppm, width x height pixels
// from the top left corner: the size the viewer's own rendering has.
TBitmap PopplerPage(const std::string& path, int pageNo, const std::string& stem, int width, int height) {
    const std::string number = std::to_string(pageNo);
    // Both raster and vector smoothing are off, and -f and -l name the same page. The -x/-y/-W/-H
    // crop starts at the top left and is as large as the bitmap under test, so the two bitmaps can
    // be compared pixel by pixel. -singlefile writes stem.png with no page-number suffix, which is
    // the name loaded below.
    const std::string command = "pdftoppm -r 200 -cropbox -aa no -aaVector no -png -singlefile -f " + number + " -l " +
                                number + " -x 0 -y 0 -W " +
                                std::to_string(width) + " -H " + std::to_string(height) + " '" + path + "' '" + stem +
                                "' 2>/dev/null";
    TBitmap page;
    // If either the run or the load fails, the result is an empty bitmap, which the caller's
    // ASSERT_FALSE on IsEmpty catches.
    if (RunCommand(command) != 0 || LoadPage(stem + ".png", 1, page) != kImagingSuccess) {
        return {};
    }
    return page;
}

// The share of samples that differ by more than a quarter of the range.
double FarApartShare(const TBitmap& a, const TBitmap& b) {
    // An empty bitmap or a size mismatch counts as every sample far apart, so the caller's limit
    // of 0.001 fails.
    if (a.IsEmpty() || b.IsEmpty() || a.Width() != b.Width() || a.Height() != b.Height()) {
        return 1.0;
    }
    std::int64_t far = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const TColor p = a.PixelColor(x, y);
            const TColor q = b.PixelColor(x, y);
            // A pixel counts once when any channel differs by more than 64 of 255. For example,
            // red 200 against 120 differs by 80 and counts. The bool adds as 0 or 1.
            far += std::abs(p.Red - q.Red) > 64 || std::abs(p.Green - q.Green) > 64 || std::abs(p.Blue - q.Blue) > 64;
        }
    }
    // This is a share of pixels: for 600x800 = 480000 pixels, the limit of 0.001 allows at most
    // 479 far pixels.
    return static_cast<double>(far) / (static_cast<double>(a.Width()) * a.Height());
}

// The page drawn from its picture, compared with Poppler's rendering.
void ExpectDrawnAsPoppler(const std::string& path, const std::string& stem, int pageNo = 1, int pages = 1) {
    const std::vector<std::uint8_t> bytes = Bytes(path);

    TBitmap scanned;
    TImageFileInfo scannedInfo;
    // The scanned loader works from the bytes alone, while FileInfo reads the path. Their widths
    // and heights must agree, and TotalPages must equal the page count the caller expects.
    ASSERT_EQ(PdfLoadScannedPage(bytes, pageNo, scanned, &scannedInfo), kImagingSuccess);
    TImageFileInfo info;
    ASSERT_EQ(FileInfo(path, pageNo, info), kImagingSuccess);
    EXPECT_EQ(scannedInfo.Width, info.Width);
    EXPECT_EQ(scannedInfo.Height, info.Height);
    EXPECT_EQ(scannedInfo.TotalPages, pages);
    // The drawn page must be 24 bits per pixel for every case, including gray, CMYK and one-bit
    // sources.
    EXPECT_EQ(scanned.BitsPerPixel(), 24);

    // The reference is cut to the scanned bitmap's own size. Each case writes reference.png again
    // in the same scratch folder.
    const TBitmap reference = PopplerPage(path, pageNo, stem, scanned.Width(), scanned.Height());
    ASSERT_FALSE(reference.IsEmpty());
    EXPECT_EQ(scanned.Width(), reference.Width());
    EXPECT_EQ(scanned.Height(), reference.Height());
    const double mean = test::MeanColorDifference(scanned, reference);
    const double far = FarApartShare(scanned, reference);
    // The mean must stay under half a level and fewer than 0.1% of pixels may be far apart.
    // Rounding in the scaling passes both limits, but a shifted, turned or inverted picture does
    // not.
    EXPECT_LT(mean, 0.5);
    EXPECT_LT(far, 0.001);
}

// Command is a plain pointer, so any case built from a std::string needs that string to outlive
// the vector of cases.
struct TScanCase {
    const char* Name;
    const char* Command;  // run in the scratch folder; {out} is the PDF
};

// Source pictures, made once per case in the scratch folder.
const std::string kPhoto = test::kConvert + " -seed 3 -size 600x800 plasma:fractal -blur 0x1 ";
// The gray plasma is thresholded at 50% and made monochrome, which gives a one-bit picture.
// Because the units are set here, a later -density is read as pixels per inch.
const std::string kBitonal = test::kConvert + " -seed 5 -size 850x1100 plasma:fractal -colorspace Gray "
                                              "-threshold 50% -monochrome -units PixelsPerInch ";
// A page of printed lines, for the recogniser.
const std::string kLetter = test::kConvert + " -size 1200x900 xc:white -font DejaVu-Sans -pointsize 44 "
                                             "-annotate +60+150 'A scanned letter with words' "
                                             "-annotate +60+300 'and a second line 12345' -density 300 "
                                             "-units PixelsPerInch ";

// A case's command with its leading CMD, BIT or TXT put as the picture maker.
std::string Expanded(const char* command) {
    std::string line = command;
    // Each prefix is tested at the start of the line. rfind with position 0 only looks there, and
    // only the first three characters are swapped for the maker string.
    for (const auto& [prefix, maker] : {std::pair{"CMD", &kPhoto}, std::pair{"BIT", &kBitonal}, std::pair{"TXT", &kLetter}}) {
        if (line.rfind(prefix, 0) == 0) {
            line.replace(0, 3, *maker);
        }
    }
    // A command that starts with none of the prefixes, such as "VECTOR", is returned unchanged.
    return line;
}

class PdfScannedPageTest : public ::testing::Test {
protected:
    // Each test gets its own scratch folder: Folder / "name" is a path inside it, and Path() is
    // the folder itself.
    test::TScratchFolder Folder;
};

// Each scanned page is drawn from its image (not handed to the renderer)
// and comes out as Poppler draws it: the same size and, but for rounding in
// the scaling, the same pixels.
TEST_F(PdfScannedPageTest, AScannedPageIsDrawnFromItsImageAsTheRendererDrawsIt) {
    // With pdftoppm at 200 dpi, a 300 dpi page is shrunk, 150 dpi is grown, and 200 dpi is one to
    // one. At 40 dpi, 260 pixels make 6.5 inches, which is 1300 pixels at 200 dpi, five times
    // larger. In the tesseract case, grep demands a "3 Tr" line, the invisible text mode, before
    // the file is used. Otherwise Make fails.
    const std::vector<TScanCase> cases{
        {"gray jpeg at 300 dpi, shrunk", "CMD -colorspace Gray -quality 85 p.jpg && img2pdf -s 300dpi p.jpg -o {out}"},
        {"rgb jpeg at 300 dpi, shrunk", "CMD -quality 85 p.jpg && img2pdf -s 300dpi p.jpg -o {out}"},
        {"progressive rgb jpeg at 150 dpi, grown", "CMD -interlace JPEG p.jpg && img2pdf -s 150dpi p.jpg -o {out}"},
        {"rgb jpeg at 200 dpi, one to one", "CMD p.jpg && img2pdf -s 200dpi p.jpg -o {out}"},
        {"gray jpeg at 40 dpi, grown more than four times",
         "CMD -colorspace Gray -resize 200x260! p.jpg && img2pdf -s 40dpi p.jpg -o {out}"},
        {"cmyk jpeg with its inverting decode array", "CMD -colorspace CMYK p.jpg && img2pdf -s 300dpi p.jpg -o {out}"},
        {"jpeg inside margins of an A5 page", "CMD p.jpg && img2pdf --pagesize A5 --border 1cm p.jpg -o {out}"},
        {"jpeg on a page turned a quarter", "CMD p.jpg && img2pdf -s 300dpi -r 90 p.jpg -o {out}"},
        {"jpeg on a page turned upside down", "CMD p.jpg && img2pdf -s 300dpi -r 180 p.jpg -o {out}"},
        {"jpeg on a page turned three quarters", "CMD p.jpg && img2pdf -s 300dpi -r 270 p.jpg -o {out}"},
        {"jpeg on a page turned by qpdf", "CMD p.jpg && img2pdf -s 300dpi p.jpg -o s.pdf && qpdf --rotate=+90:1 s.pdf {out}"},
        {"jpeg with a crop box", "CMD p.jpg && img2pdf -s 300dpi --crop-border 1cm p.jpg -o {out}"},
        {"group 4 through img2pdf", "BIT -density 300 -compress Group4 p.tif && img2pdf p.tif -o {out}"},
        {"group 4 at 100 dpi, grown", "BIT -density 100 -compress Group4 p.tif && img2pdf p.tif -o {out}"},
        {"group 4 through tiff2pdf", "BIT -density 300 -compress Group4 p.tif && tiff2pdf -o {out} p.tif"},
        {"group 4 stored min-is-black, through tiff2pdf",
         "BIT -density 300 -define quantum:polarity=min-is-black -compress Group4 p.tif && tiff2pdf -o {out} p.tif"},
        {"group 4 as a stencil mask, shrunk",
         "BIT -density 300 -compress Group4 p.tif && img2pdf p.tif -o s.pdf && qpdf --qdf --object-streams=disable "
         "s.pdf q.pdf && sed -e 's#/ColorSpace /DeviceGray#/ImageMask true#' q.pdf | fix-qdf > {out}"},
        {"group 4 as an inverted stencil mask, grown",
         "BIT -density 100 -compress Group4 p.tif && img2pdf p.tif -o s.pdf && qpdf --qdf --object-streams=disable "
         "s.pdf q.pdf && sed -e 's#/ColorSpace /DeviceGray#/ImageMask true /Decode [ 1 0 ]#' q.pdf | fix-qdf > {out}"},
        {"group 4 stencil mask painted in black set anew",
         "BIT -density 300 -compress Group4 p.tif && img2pdf p.tif -o s.pdf && qpdf --qdf --object-streams=disable "
         "s.pdf q.pdf && sed -e 's#/ColorSpace /DeviceGray#/ImageMask true#' -e 's#^/Im0 Do#0 0 0 rg /Im0 Do#' q.pdf "
         "| fix-qdf > {out}"},
        {"jpeg after colours and line settings that draw nothing",
         "CMD p.jpg && img2pdf -s 300dpi p.jpg -o s.pdf && qpdf --qdf --object-streams=disable s.pdf q.pdf && sed -e "
         "'s#^/Im0 Do#1 0 0 rg 0.5 G /DeviceRGB CS 0 0 1 SC 2 w 1 J 0 j 4 M [ 3 1 ] 0 d /Perceptual ri 2 i /Im0 Do#' "
         "q.pdf | fix-qdf > {out}"},
        {"tesseract's searchable pdf: invisible text over the picture",
         "TXT p.png && tesseract p.png s pdf && qpdf --qdf s.pdf - | grep -a -q '^3 Tr' && mv s.pdf {out}"},
        {"flate rgb from a png", "CMD -depth 8 -density 300 -units PixelsPerInch p.png && img2pdf p.png -o {out}"},
        {"flate one-bit gray from a png",
         "BIT -density 300 -units PixelsPerInch -define png:bit-depth=1 p.png && img2pdf p.png -o {out}"},
    };
    for (const TScanCase& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string command = Expanded(item.Command);
        const std::string path = Folder / "page.pdf";
        // Files from the previous case are removed first, so a maker that fails cannot leave an
        // older page.pdf behind to be tested.
        ASSERT_TRUE(Make(Folder.Path(), "rm -f page.pdf p.* s.pdf q.pdf; " + command, path));
        ExpectDrawnAsPoppler(path, Folder / "reference");
    }
}

// Fax pages as this program's own PDF writer carries them from a TIFF, their
// data as it stands: group 3 in its variants, group 4 stored min-is-black.
TEST_F(PdfScannedPageTest, FaxPagesOfThisProgramsWriterAreDrawnAsTheRendererDrawsThem) {
    // Each command gives tiffcp's -c option, which recompresses the source into that fax variant.
    const std::vector<TScanCase> cases{
        {"group 3, one-dimensional", "-c g3:1d"},
        {"group 3, two-dimensional", "-c g3:2d"},
        {"group 3, rows on byte boundaries", "-c g3:1d:fill"},
        {"group 4, min-is-black", "-c g4"},
    };
    const std::string plain = Folder / "plain.tif";
    // This is the min-is-white source for the group 3 cases. The min-is-black one below feeds the
    // group 4 case.
    ASSERT_TRUE(Make(Folder.Path(), kBitonal + " -density 300 -compress Group4 plain.tif", plain));
    ASSERT_TRUE(Make(Folder.Path(),
                     kBitonal + " -density 300 -compress Group4 -define quantum:polarity=min-is-black black.tif", plain));
    for (const TScanCase& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string tiff = Folder / "fax.tif";
        // Only the group 4 case starts from the min-is-black TIFF, so its data stays stored that
        // way.
        const std::string source = std::string(item.Command) == "-c g4" ? "black.tif" : "plain.tif";
        ASSERT_EQ(RunCommand("cd '" + Folder.Path() + "' && rm -f fax.tif && tiffcp " + item.Command + " " + source +
                             " fax.tif"),
                  0);
        // The block limits the TIFF handle to the read of page 1. The compressed data is then kept
        // in page.
        TCompressedPage page;
        {
            const TTiffHandle handle = OpenTiffFile(tiff, "r");
            ASSERT_TRUE(ReadCompressedTiffPage(handle.get(), 1, page));
        }
        const std::string path = Folder / "page.pdf";
        // The page is sized for 300 pixels per inch, at 72 points per inch. For example, 850
        // pixels gives 204 points, which pdftoppm draws as about 567 pixels, a shrink.
        const double width = page.Image.Width * 72.0 / 300.0;
        const double height = page.Image.Height * 72.0 / 300.0;
        TPdfWriter writer;
        ASSERT_TRUE(writer.Open(path, false));
        ASSERT_TRUE(writer.AddPage(width, height));
        // The image fills the page from its origin, so the page holds exactly one picture.
        ASSERT_TRUE(writer.DrawImage(page.Image, 0, 0, width, height));
        ASSERT_TRUE(writer.Commit());
        ExpectDrawnAsPoppler(path, Folder / "reference");
    }
}

// Each page of a document of several scans is the one asked for.
TEST_F(PdfScannedPageTest, EachPageOfSeveralScansIsTheOneAskedFor) {
    const std::string path = Folder / "pages.pdf";
    // Page one is a 600x800 JPEG at 300 dpi. Page two is a gray 300x500 JPEG at 100 dpi, which is
    // grown twice at 200 dpi. Page three is a Group 4 TIFF at 300 dpi. img2pdf takes each page's
    // size from that picture's density.
    ASSERT_TRUE(Make(Folder.Path(),
                     kPhoto + " -density 300 -units PixelsPerInch a.jpg && " + kPhoto +
                         " -colorspace Gray -resize 300x500! -density 100 -units PixelsPerInch b.jpg && " + kBitonal +
                         " -density 300 -compress Group4 c.tif && img2pdf a.jpg b.jpg c.tif -o {out}",
                     path));
    for (int pageNo = 1; pageNo <= 3; ++pageNo) {
        SCOPED_TRACE("page " + std::to_string(pageNo));
        ExpectDrawnAsPoppler(path, Folder / "reference", pageNo, 3);
    }
    TBitmap page;
    // Asking for a page past the last of three gives kPdfPageNotScanned, and the info pointer may
    // be null.
    EXPECT_EQ(PdfLoadScannedPage(Bytes(path), 4, page, nullptr), kPdfPageNotScanned);
}

// A page in qpdf's editable form, changed by sed and mended by fix-qdf.
std::string Edited(const std::string& sedScript) {
    // qpdf's --qdf form with object streams off leaves the page contents and dictionaries as text
    // lines for sed to match. fix-qdf then recomputes the lengths and offsets that the edit
    // changed.
    return "CMD p.jpg && img2pdf -s 300dpi p.jpg -o s.pdf && qpdf --qdf --object-streams=disable s.pdf q.pdf && "
           "sed -e '" +
           sedScript + "' q.pdf | fix-qdf > {out}";
}

// Every page that is not exactly one plain picture is left to the renderer,
// which still draws it.
TEST_F(PdfScannedPageTest, AnyOtherPageIsLeftToTheRenderer) {
    // Each edit adds to the plain picture page something beyond one picture: a stroked line, a
    // square annotation, a decode array that halves the range, or a second painting of the image.
    const std::string stroke = Edited("s#^/Im0 Do#/Im0 Do 0 0 m 100 100 l S#");
    const std::string annotation = Edited(
        "s#^  /Type /Page$#  /Type /Page /Annots [ << /Type /Annot /Subtype /Square /Rect [ 0 0 50 50 ] /C [ 1 0 0 ] "
        ">> ]#");
    const std::string decode = Edited("s#^  /Subtype /Image$#  /Subtype /Image /Decode [ 0 0.5 0 0.5 0 0.5 ]#");
    const std::string twice = Edited("s#^/Im0 Do#/Im0 Do /Im0 Do#");
    // Tesseract's text layer made visible.
    const std::string visibleText =
        "TXT p.png && tesseract p.png s pdf && qpdf --qdf --object-streams=disable "
        "s.pdf q.pdf && sed -e 's#^3 Tr#0 Tr#' q.pdf | fix-qdf > {out}";
    // This is the same stencil as the accepted black case in the first test, but painted in red.
    const std::string redStencil =
        "BIT -density 300 -compress Group4 p.tif && img2pdf p.tif -o s.pdf && qpdf --qdf --object-streams=disable "
        "s.pdf q.pdf && sed -e 's#/ColorSpace /DeviceGray#/ImageMask true#' -e 's#^/Im0 Do#1 0 0 rg /Im0 Do#' q.pdf "
        "| fix-qdf > {out}";
    // The c_str() pointers come from strings declared above, which stay alive through the loop.
    const std::vector<TScanCase> cases{
        {"a page of vector drawing", "VECTOR"},
        {"a stencil mask painted red", redStencil.c_str()},
        {"a picture with a line drawn over it", stroke.c_str()},
        {"a picture with an annotation", annotation.c_str()},
        {"a picture with a decode array of half range", decode.c_str()},
        {"a picture painted twice", twice.c_str()},
        {"a recognised scan whose text is shown", visibleText.c_str()},
        {"sixteen-bit samples", "CMD -depth 16 -density 300 -units PixelsPerInch p.png && img2pdf p.png -o {out}"},
        {"a damaged file (tiff2pdf's jpeg)",
         "CMD -density 300 -units PixelsPerInch -compress JPEG -quality 80 p.tif && tiff2pdf -o {out} p.tif"},
    };
    for (const TScanCase& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string path = Folder / "page.pdf";
        const std::string command = Expanded(item.Command);
        // "VECTOR" is not a shell command. Instead, a vector-only PDF is written straight to the
        // page path.
        if (command == "VECTOR") {
            test::WriteFile(path, test::VectorPdf(200, 20));
        } else {
            ASSERT_TRUE(Make(Folder.Path(), "rm -f page.pdf p.* s.pdf q.pdf; " + command, path));
        }
        const std::vector<std::uint8_t> bytes = Bytes(path);
        TBitmap page;
        // A rejected page leaves the bitmap empty. The general LoadPage must then still draw the
        // page, and on failure its load error is added to the message.
        EXPECT_EQ(PdfLoadScannedPage(bytes, 1, page, nullptr), kPdfPageNotScanned);
        EXPECT_TRUE(page.IsEmpty());
        ASSERT_EQ(LoadPage(path, 1, page), kImagingSuccess) << TakeLoadError();
        EXPECT_GT(page.Width(), 0);
    }
}

}  // namespace
}  // namespace paxid
