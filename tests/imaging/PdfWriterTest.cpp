// The PDF writer: documents of images written by the program itself, handed
// over to qpdf when PDF pages join them or an existing PDF is appended to;
// every file is checked with qpdf, pdfinfo and pdfimages.
#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/PdfWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

namespace paxid {
namespace {

using test::CaptureCommand;
using test::RunCommand;

// Makes a blank 1-bit bitmap and encodes it. EXPECT_TRUE is used because ASSERT_* cannot appear in
// a function that returns a value; a failed encode still returns the image, so the calling test
// goes on and reports what follows. Later checks expect pdfimages to list these images as ccitt.
TPdfImage Bitonal(int width, int height) {
    TBitmap bitmap = TBitmap::Create(width, height, 1);
    TPdfImage image;
    EXPECT_TRUE(EncodePdfImage(bitmap, 75, image));
    return image;
}

// The 24-bit counterpart of Bitonal; pdfimages lists the images it makes as jpeg.
TPdfImage Colour(int width, int height) {
    TBitmap bitmap = TBitmap::Create(width, height, 24);
    TPdfImage image;
    EXPECT_TRUE(EncodePdfImage(bitmap, 75, image));
    return image;
}

// Sizes the page in points at 100 pixels per inch, so each pixel is 0.72 pt: a 200x100 image gives
// a 144 x 72 pt page, which the first test reads back. DrawImage runs only if AddPage succeeded.
bool AddImagePage(TPdfWriter& writer, TPdfImage image) {
    const double width = image.Width * 72.0 / 100;
    const double height = image.Height * 72.0 / 100;
    return writer.AddPage(width, height) && writer.DrawImage(std::move(image), 0, 0, width, height);
}

// The encodings column of `pdfimages -list`, one per image in page order.
std::vector<std::string> Encodings(const std::string& pdf) {
    // Rows 0 and 1 of the listing are headers. The inner loop stops after reading the ninth field
    // (column 8), leaving field on the encoding column; on a shorter line it holds the last field
    // read.
    std::istringstream lines(CaptureCommand("pdfimages -list '" + pdf + "'"));
    std::vector<std::string> encodings;
    std::string line;
    for (int row = 0; std::getline(lines, line); ++row) {
        if (row < 2) {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        for (int column = 0; column <= 8 && fields >> field; ++column) {
        }
        encodings.push_back(field);
    }
    return encodings;
}

class PdfWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A two-page PDF of another maker, each page one group 4 image.
        const std::string tiff = Folder / "other.tif";
        // Both frames go into one Group 4 TIFF that tiff2pdf turns into a PDF. The && runs
        // tiff2pdf only if convert succeeded, and any nonzero exit fails the fixture.
        ASSERT_EQ(RunCommand(test::kConvert + " -size 120x80 xc:white -size 130x90 xc:black -monochrome -compress "
                             "Group4 '" + tiff + "' && tiff2pdf -o '" + Other + "' '" + tiff + "'"),
                  0);
    }

    // Declared before Other and Out because members are initialised in declaration order, and both
    // paths are built from Folder.
    test::TScratchFolder Folder;
    const std::string Other = Folder / "other.pdf";
    const std::string Out = Folder / "out.pdf";
};

TEST_F(PdfWriterTest, ImagesAndCopiedPdfPagesKeepTheirOrder) {
    TPdfWriter writer;
    ASSERT_TRUE(writer.Open(Out, false));
    ASSERT_TRUE(AddImagePage(writer, Colour(200, 100)));
    // With three pages expected and encodings jpeg, ccitt, ccitt, this append adds one ccitt page
    // between the two drawn images.
    ASSERT_TRUE(writer.AppendPdfPages(Other, 2));
    ASSERT_TRUE(AddImagePage(writer, Bitonal(300, 150)));
    // A failed append leaves the page count alone and the writer usable, as the count and Commit
    // below show.
    EXPECT_FALSE(writer.AppendPdfPages(Folder / "missing.pdf", 0));
    EXPECT_EQ(writer.PageCount(), 3);
    writer.SetTitle("Scan 7");
    ASSERT_TRUE(writer.Commit());
    // A successful Commit also closes the writer.
    EXPECT_FALSE(writer.IsOpen());

    ASSERT_EQ(RunCommand("qpdf --check '" + Out + "' >/dev/null"), 0);
    EXPECT_EQ(test::PdfInfoField(Out, "Pages"), "3");
    EXPECT_EQ(test::PdfInfoField(Out, "Title"), "Scan 7");
    EXPECT_EQ(Encodings(Out), (std::vector<std::string>{"jpeg", "ccitt", "ccitt"}));
    // pdfinfo reports the first page's size, which is the 200x100 colour image at 0.72 pt per
    // pixel.
    EXPECT_EQ(test::PdfInfoField(Out, "Page size"), "144 x 72 pts");
}

TEST_F(PdfWriterTest, AppendingKeepsTheExistingPagesFirst) {
    // The 0600 mode set here must survive the rewrite. The existing two pages must stay ahead of
    // the new one: ccitt, ccitt, then jpeg.
    std::filesystem::copy_file(Other, Out);
    ::chmod(Out.c_str(), 0600);
    TPdfWriter writer;
    ASSERT_TRUE(writer.Open(Out, true));
    ASSERT_TRUE(AddImagePage(writer, Colour(100, 100)));
    ASSERT_TRUE(writer.Commit());
    ASSERT_EQ(RunCommand("qpdf --check '" + Out + "' >/dev/null"), 0);
    EXPECT_EQ(Encodings(Out), (std::vector<std::string>{"ccitt", "ccitt", "jpeg"}));
    struct stat status {};
    ASSERT_EQ(::stat(Out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
}

TEST_F(PdfWriterTest, TitlesReadBackAsGiven) {
    struct TCase {
        std::string Given;
        std::string Read;
    };
    // Covers parentheses and a backslash, non-ASCII text, a four-byte UTF-8 sequence, and a
    // truncated sequence that must read back as the UTF-8 replacement character.
    const TCase cases[] = {
        {"Invoice (March) \\ 2026", "Invoice (March) \\ 2026"},
        {"Übersicht März", "Übersicht März"},
        {"Faxe \xF0\x9F\x93\xA0 eingang", "Faxe \xF0\x9F\x93\xA0 eingang"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Given);
        TPdfWriter writer;
        ASSERT_TRUE(writer.Open(Out, false));
        ASSERT_TRUE(AddImagePage(writer, Bitonal(64, 64)));
        writer.SetTitle(item.Given);
        ASSERT_TRUE(writer.Commit());
        ASSERT_EQ(RunCommand("qpdf --check '" + Out + "' >/dev/null"), 0);
        EXPECT_EQ(test::PdfInfoField(Out, "Title"), item.Read);
    }
}

// Files in the folder whose names start with prefix.
int FilesStartingWith(const std::string& folder, const std::string& prefix) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // rfind with position 0 only matches at the start, so it tests for a prefix.
        count += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

TEST_F(PdfWriterTest, DroppedOrFailedDocumentsLeaveTheFolderAsItWas) {
    // Out already holds content that neither discarded nor destroyed writers may touch.
    test::WriteFile(Out, "the old file");
    {
        // Dropped, and dropped after being handed over to qpdf.
        TPdfWriter writer;
        ASSERT_TRUE(writer.Open(Out, false));
        ASSERT_TRUE(AddImagePage(writer, Bitonal(64, 64)));
        // Pages go to a temporary file named after Out before any commit.
        EXPECT_EQ(FilesStartingWith(Folder.Path(), "out.pdf."), 1);  // the pages go to disk as they come
        writer.Discard();
        EXPECT_FALSE(writer.IsOpen());
        // After Discard, the same writer object can be opened again.
        ASSERT_TRUE(writer.Open(Out, false));
        ASSERT_TRUE(AddImagePage(writer, Bitonal(64, 64)));
        // The block ends without Commit, so the writer is destroyed after handing the pages to
        // qpdf; the checks below require that this removes the temporary files too.
        ASSERT_TRUE(writer.AppendPdfPages(Other, 1));
    }
    EXPECT_EQ(FilesStartingWith(Folder.Path(), "out.pdf."), 0);
    EXPECT_EQ(test::ReadFile(Out), "the old file");

    // A folder that cannot be written to: refused at once.
    TPdfWriter writer;
    // Open fails when the parent folder is missing, and must not create that folder.
    EXPECT_FALSE(writer.Open(Folder / "gone/out.pdf", false));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(Folder / "gone"));

    // A page without an image or of no size is refused, the document kept.
    ASSERT_TRUE(writer.Open(Out, false));
    // DrawImage with no page yet, a zero-width page and an empty image are each refused. The
    // writer stays open, so Commit still writes the one valid page.
    EXPECT_FALSE(writer.DrawImage(Bitonal(8, 8), 0, 0, 8, 8));
    EXPECT_FALSE(writer.AddPage(0, 100));
    EXPECT_TRUE(writer.AddPage(100, 100));
    EXPECT_FALSE(writer.DrawImage(TPdfImage{}, 0, 0, 8, 8));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(test::PdfInfoField(Out, "Pages"), "1");
    EXPECT_EQ(FilesStartingWith(Folder.Path(), "out.pdf."), 0);
}

}  // namespace
}  // namespace paxid
