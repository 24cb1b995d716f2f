/*
 * Tests of saving and printing through the TPaxidVW3 controller set up by
 * test::TControllerFixture. Loaded reads settings, adds each source from the scratch folder and
 * loads the document. Messages the controller shows are collected in FMessages. Printing goes
 * through TTestPrinterAccess, which always hands out one TFailingPrinter that records drawing and
 * can throw on NewPage. It answers the range dialog with a preset TPrintRange or cancels. In the
 * later tests a test::TRecordingWindow acts as the main form: it returns a preset save name and
 * records the filter and default extension each dialog was given.
 */
#include "AppTestSupport.h"

#include "foundation/pFileUtils.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/RecordingPrinter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace paxid {
namespace {

// A recording printer whose next pages fail, as a device that went away does.
class TFailingPrinter final : public TRecordingPrinter {
public:
    using TRecordingPrinter::TRecordingPrinter;
    // Throws before calling the base, so the recorder never starts the failed page. FailuresLeft
    // counts down, so a value of 1 fails only the first page of the next job.
    void NewPage() override {
        if (FailuresLeft > 0) {
            --FailuresLeft;
            throw std::runtime_error("the printer went away");
        }
        TRecordingPrinter::NewPage();
    }
    int FailuresLeft = 0;
};

// The process's printer as a recording printer, with a print dialog that
// confirms the range it is told to.
class TTestPrinterAccess final : public TPrinterAccess {
public:
    // Returns the same Device on every call, so the test reads back exactly what the controller
    // drew.
    TPrinter* Printer() override { return &Device; }
    bool HasPrinters() const override { return Installed; }
    std::string PrinterName() const override { return "Recorder"; }
    bool Landscape() const override { return false; }
    // Reporting that the device makes copies lets the controller hand the count to SetCopies
    // instead of drawing pages again, as PrintInRange's test expects.
    bool MakesCopies() const override { return true; }
    void SetCopies(int copies) override { Copies = copies; }
    // Records what the dialog was offered, then cancels when no Answer is set, or overwrites the
    // range with Answer as a user's choice would.
    bool ChoosePrintRange(int pageCount, TPrintRange& range) override {
        Offered = range;
        OfferedPageCount = pageCount;
        if (!Answer) {
            return false;
        }
        range = *Answer;
        return true;
    }

    TFailingPrinter Device{300, 300, 2480, 3508};
    bool Installed = true;
    int Copies = 0;
    std::optional<TPrintRange> Answer;
    TPrintRange Offered;
    int OfferedPageCount = 0;
};

// -1 when FileInfo fails, including for a file that does not exist.
int PagesIn(const std::string& file) {
    TImageFileInfo info;
    return FileInfo(file, 0, info) == kImagingSuccess ? info.TotalPages : -1;
}

class SaveAndPrintTest : public ::testing::Test, public test::TControllerFixture {
protected:
    // Loads the sources and returns the controller.
    TPaxidVW3& Loaded(const std::vector<std::string>& names) {
        TPaxidVW3& controller = Controller();
        controller.LoadSettings();
        for (const std::string& name : names) {
            controller.AddEntry(FFolder / name);
        }
        // Load runs once, after every entry is added, so the document holds all sources in the
        // order given.
        Load();
        return controller;
    }
};

TEST_F(SaveAndPrintTest, FilterFollowsTheDocument) {
    test::MakeImage(FFolder / "one.tif");
    test::MakeImage(FFolder / "two.tif", 2);
    test::WriteFile(FFolder / "note.txt", "text");
    const struct {
        const char* Name;
        std::vector<std::string> Sources;
        const char* Filter;
        const char* DefaultExt;
    } cases[] = {
        {"one image page", {"one.tif"},
         "Tiff files|*.tif;*.tiff|JBIG files|*.jbg;*.jbig|JPEG files|*.jpg;*.jpeg|BMP files|*.bmp|"
         "PaxidCab|*.paxidcab|PDF files|*.pdf|All files|*.*|",
         "tif"},
        {"two image pages", {"two.tif"}, "Tiff files|*.tif;*.tiff|PaxidCab|*.paxidcab|PDF files|*.pdf|All files|*.*|", "tif"},
        {"a text page", {"one.tif", "note.txt"}, "PaxidCab|*.paxidcab|PDF files|*.pdf|All files|*.*|", "PaxidCab"},
        {"empty document", {}, "All files|*.*|", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Filters are pipe-separated pairs of label and pattern ending in "|". One image page adds
        // the single-page formats; two pages keep only multi-page ones; a text page drops TIFF and
        // makes PaxidCab the default; an empty document offers only All files with no default.
        const TSaveFilter filter = Loaded(c.Sources).BuildSaveFilter();
        EXPECT_EQ(filter.Filter, c.Filter);
        EXPECT_EQ(filter.DefaultExt, c.DefaultExt);
    }
}

TEST_F(SaveAndPrintTest, SaveFileExWritesTheRangeForTiffAndEveryPageForPdf) {
    test::MakeImage(FFolder / "five.tif", 5);
    TPaxidVW3& controller = Loaded({"five.tif"});
    // Pages 2 to 3 of a TIFF give 2 pages, while the PDF save below ignores the range and writes
    // all 5.
    controller.SaveFileEx(FFolder / "part.tif", 2, 3);
    EXPECT_EQ(PagesIn(FFolder / "part.tif"), 2);
    controller.SaveFileEx(FFolder / "all.pdf", 2, 3);
    EXPECT_EQ(PagesIn(FFolder / "all.pdf"), 5);
    // 0 and 0 ask for the whole document.
    EXPECT_TRUE(controller.SaveFileEx(FFolder / "part.tif", 0, 0).Written);
    EXPECT_EQ(PagesIn(FFolder / "part.tif"), 5) << "the dialog asked before: an existing file is replaced";
    // The appended range 2 to 3 adds two pages to the 5 already there, making 7.
    EXPECT_TRUE(controller.SaveFileEx(FFolder / "part.tif", 2, 3, true).Written);
    EXPECT_EQ(PagesIn(FFolder / "part.tif"), 7) << "an appending save adds the pages";
    controller.SaveFileEx(FFolder / "one.jpg", 0, 0);
    EXPECT_GT(FileSizeOf(FFolder / "one.jpg"), 0);
    EXPECT_TRUE(FMessages.Messages.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), 7)
        << "three folders of the fixture, the source and three saved files; no work file is left beside the saved ones";
}

// A document of a JPEG-compressed scan, a two-page PDF and a group 4 scan
// saved as PDF: every page keeps its compressed data, and the PDF's pages are
// copied as PDF pages, all of them (not one rasterised first page).
TEST_F(SaveAndPrintTest, PdfOfCompressedPagesCarriesTheirDataOver) {
    // Builds a JPEG-compressed TIFF with ImageMagick's convert, so the PDF can be checked for
    // carried-over JPEG data.
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 160x120 gradient:red-blue -compress JPEG '" +
                               (FFolder / "photo.tif") + "'"),
              0);
    test::MakeImage(FFolder / "scans.tif", 2, "-monochrome -compress Group4");
    // tiff2pdf turns the two group 4 pages into a PDF that enters the document as one source.
    ASSERT_EQ(test::RunCommand("tiff2pdf -o '" + (FFolder / "two.pdf") + "' '" + (FFolder / "scans.tif") + "'"), 0);
    test::MakeImage(FFolder / "scan.tif", 1, "-monochrome -compress Group4");
    TPaxidVW3& controller = Loaded({"photo.tif", "two.pdf", "scan.tif"});
    // Three sources give three content items, although they hold four pages: 1 + 2 + 1.
    ASSERT_EQ(controller.PageRoot().ContentCount(), 3);
    controller.SaveFileEx(FFolder / "all.pdf", 0, 0);
    EXPECT_EQ(test::RunCommand("qpdf --check '" + (FFolder / "all.pdf") + "' >/dev/null"), 0);
    EXPECT_EQ(PagesIn(FFolder / "all.pdf"), 4);
    // pdfimages -list prints two header lines, and its ninth column is each image's encoding. The
    // awk and tr steps join those encodings into one line for comparison.
    const test::TCommandRun images = test::RunCapturingOutput(
        "pdfimages -list '" + (FFolder / "all.pdf") + "' | awk 'NR > 2 { print $9 }' | tr '\\n' ' '");
    EXPECT_EQ(images.Out, "jpeg ccitt ccitt ccitt ");
}

TEST_F(SaveAndPrintTest, SavingPagesOfAFileOntoItselfReplacesIt) {
    test::MakeImage(FFolder / "three.tif", 3);
    TPaxidVW3& controller = Loaded({"three.tif"});
    // The target is also the loaded source, so its pages must be read before the file is replaced.
    const TSaveOutcome saved = controller.SaveFileEx(FFolder / "three.tif", 2, 3);
    EXPECT_TRUE(saved.Written) << saved.Reason;
    EXPECT_EQ(PagesIn(FFolder / "three.tif"), 2);
}

TEST_F(SaveAndPrintTest, SaveOutcomeTellsWhyNothingWasWritten) {
    test::MakeImage(FFolder / "one.tif");
    test::WriteFile(FFolder / "note.txt", "text");
    test::WriteFile(FFolder / "old.pdf", "not a PDF");
    test::WriteFile(FFolder / "other.pdf", "not a PDF either");
    // A mixed document of one image page and one text page.
    TPaxidVW3& controller = Loaded({"one.tif", "note.txt"});
    const std::string longName = std::string(248, 'n') + ".tif";
    const struct {
        const char* Behaviour;
        std::string Output;
        bool Append;
        bool Written;
    } cases[] = {
        {"a name near the length limit", FFolder / longName, false, true},
        {"a PDF over a file that is not one", FFolder / "old.pdf", false, true},
        {"appending to a file that is not a PDF", FFolder / "other.pdf", true, false},
        {"a folder that does not exist", FFolder / "none/out.tif", false, false},
        {"a one-page format takes the image page", FFolder / "page.bmp", false, true},
        {"unsupported extension", FFolder / "out.docx", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        // 0 and 0 save the whole document. The controller is loaded once, so earlier cases' files
        // stay in the folder.
        const TSaveOutcome saved = controller.SaveFileEx(c.Output, 0, 0, c.Append);
        EXPECT_EQ(saved.Written, c.Written) << saved.Reason;
        // An empty Reason goes with a written file, and a non-empty Reason with none.
        EXPECT_EQ(saved.Reason.empty(), c.Written) << saved.Reason;
        // other.pdf existed before the failed append, so it is the one unwritten output that still
        // exists.
        EXPECT_EQ(FileExists(c.Output), c.Written || c.Output == FFolder / "other.pdf");
    }
    EXPECT_EQ(PagesIn(FFolder / longName), 1);
    // One page means the PDF holds only the image page; the text page is not converted.
    EXPECT_EQ(PagesIn(FFolder / "old.pdf"), 1) << "the image page; the text page is not converted";
    EXPECT_EQ(test::ReadFile(FFolder / "other.pdf"), "not a PDF either");
}

TEST_F(SaveAndPrintTest, MixedDocumentAsTiffHoldsOnlyItsImagePages) {
    test::MakeImage(FFolder / "two.tif", 2);
    test::WriteFile(FFolder / "note.txt", "text");
    TPaxidVW3& controller = Loaded({"two.tif", "note.txt"});
    // The upper-case extension is still taken as TIFF, and the text page is left out.
    controller.SaveFileEx(FFolder / "out.TIF", 0, 0);
    EXPECT_EQ(PagesIn(FFolder / "out.TIF"), 2);
    controller.SaveFileEx(FFolder / "out.paxidcab", 0, 0);
    EXPECT_GT(FileSizeOf(FFolder / "out.paxidcab"), 0);
}

TEST_F(SaveAndPrintTest, OtherExtensionsAreNotSupported) {
    test::MakeImage(FFolder / "one.tif");
    TPaxidVW3& controller = Loaded({"one.tif"});
    controller.SaveFileEx(FFolder / "out.docx", 0, 0);
    // An unsupported extension shows exactly one warning box with the program's caption and
    // creates no file.
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Not supported");
    EXPECT_EQ(FMessages.Messages[0].Caption, "Paxid Viewer");
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Warning);
    EXPECT_FALSE(std::filesystem::exists(FFolder / "out.docx"));
}

TEST_F(SaveAndPrintTest, AFileThatCannotTakeAppendedPagesIsLeftAsItWas) {
    test::MakeImage(FFolder / "one.tif");
    test::WriteFile(FFolder / "precious.tif", "this is not a TIFF file at all");
    TPaxidVW3& controller = Loaded({"one.tif"});
    // An append into a file that is not a TIFF fails and must keep its bytes.
    EXPECT_FALSE(controller.SaveFileEx(FFolder / "precious.tif", 0, 0, true).Written);
    EXPECT_EQ(test::ReadFile(FFolder / "precious.tif"), "this is not a TIFF file at all");
    EXPECT_TRUE(controller.SaveFileEx(FFolder / "precious.tif", 0, 0).Written) << "replacing it is asked for";
    EXPECT_EQ(PagesIn(FFolder / "precious.tif"), 1);
    // A missing folder is not created for the output.
    controller.SaveFileEx(FFolder / "no-such-folder/out.tif", 0, 0);
    EXPECT_FALSE(std::filesystem::exists(FFolder / "no-such-folder"));
}

TEST_F(SaveAndPrintTest, SavePageCopiesAPageOutsideTheImageViewAndKeepsItsExtension) {
    test::WriteFile(FFolder / "note.txt", "text of the page");
    TPaxidVW3& controller = Loaded({"note.txt"});
    // A name without an extension gets the page's own, here ".txt". The next save shows an
    // existing file being replaced without a prompt.
    controller.SavePage(FFolder / "copy");
    EXPECT_EQ(test::ReadFile(FFolder / "copy.txt"), "text of the page");
    test::WriteFile(FFolder / "existing.txt", "old");
    controller.SavePage(FFolder / "existing.txt");
    EXPECT_EQ(test::ReadFile(FFolder / "existing.txt"), "text of the page");
}

TEST_F(SaveAndPrintTest, PrintSendsTheImagePagesAndWarnsAboutTheOthers) {
    test::MakeImage(FFolder / "two.tif", 2);
    test::WriteFile(FFolder / "note.txt", "text");
    TPaxidVW3& controller = Loaded({"two.tif", "note.txt"});
    TTestPrinterAccess printer;
    controller.SetPrinterAccess(&printer);
    controller.Print();
    // Only the two image pages are drawn, and the job is ended afterwards. The one warning reports
    // the text page; its text is the untranslated message followed by a line break.
    EXPECT_EQ(printer.Device.Title(), "Paxid Document");
    EXPECT_EQ(printer.Device.Draws().size(), 2u);
    EXPECT_EQ(printer.Device.PageCount(), 2);
    EXPECT_FALSE(printer.Device.Printing());
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Untranslated\r\n") << "no language file is loaded";
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Warning);
}

TEST_F(SaveAndPrintTest, PrintInRangeSkipsOtherPagesAndLeavesCopiesToThePrinter) {
    test::MakeImage(FFolder / "two.tif", 2);
    test::WriteFile(FFolder / "page.html", "<p>web</p>");
    test::MakeImage(FFolder / "last.png");
    // Four pages in all: two from two.tif, one from page.html and one from last.png.
    TPaxidVW3& controller = Loaded({"two.tif", "page.html", "last.png"});
    TTestPrinterAccess printer;
    // The answer asks for pages 2 to 4 with 3 copies. Page 3 is the HTML page, so only pages 2 and
    // 4 are drawn, and the copies go to SetCopies.
    printer.Answer = TPrintRange{2, 4, 3};
    controller.SetPrinterAccess(&printer);
    controller.PrintInRange();
    EXPECT_EQ(printer.OfferedPageCount, 4);
    EXPECT_EQ(printer.Offered.FromPage, 1);
    EXPECT_EQ(printer.Offered.ToPage, 4);
    EXPECT_EQ(printer.Device.Draws().size(), 2u) << "pages 2 and 4, each once";
    EXPECT_EQ(printer.Copies, 3);
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    // A print run stores the printer's name and orientation in the user settings.
    EXPECT_EQ(TSettingsStore::User().ReadString("Settings", "CurrentPrinter"), "Recorder");
    EXPECT_EQ(TSettingsStore::User().ReadString("Settings", "PrinterOrientation"), "Portrait");

    // With no Answer the dialog cancels; it is still offered the last chosen range and copy count.
    printer.Answer.reset();
    controller.PrintInRange();
    EXPECT_EQ(printer.Offered.FromPage, 2) << "the last range is offered again";
    EXPECT_EQ(printer.Offered.Copies, 3);
    EXPECT_EQ(printer.Device.Draws().size(), 2u) << "cancelled";
}

TEST_F(SaveAndPrintTest, APrintThatThrowsEndsItsJobAndTheNextPrintRuns) {
    test::MakeImage(FFolder / "two.tif", 2);
    const struct {
        const char* Behaviour;
        bool InRange;
    } cases[] = {{"Print", false}, {"PrintInRange", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        // Each case loads afresh and uses its own printer.
        TPaxidVW3& controller = Loaded({"two.tif"});
        TTestPrinterAccess printer;
        printer.Answer = TPrintRange{1, 2, 1};
        controller.SetPrinterAccess(&printer);
        const auto print = [&] { c.InRange ? controller.PrintInRange() : controller.Print(); };
        // The first NewPage throws. The controller must still end the job, so the next print does
        // not report a busy printer.
        printer.Device.FailuresLeft = 1;
        FMessages.Messages.clear();
        print();
        EXPECT_FALSE(printer.Device.Printing()) << "the failed job was ended";
        ASSERT_FALSE(printer.Device.Events().empty());
        EXPECT_EQ(printer.Device.Events().back().Kind, TRecordingPrinter::TEventKind::EndDoc);
        const std::size_t drawnBefore = printer.Device.Draws().size();
        print();
        EXPECT_TRUE(FMessages.Messages.empty()) << "no \"Printer is busy\"";
        // The second run prints both pages again.
        EXPECT_EQ(printer.Device.Draws().size(), drawnBefore + 2);
        EXPECT_FALSE(printer.Device.Printing());
    }
}

TEST_F(SaveAndPrintTest, BusyOrMissingPrinterPrintsNothing) {
    test::MakeImage(FFolder / "one.tif");
    TPaxidVW3& controller = Loaded({"one.tif"});
    TTestPrinterAccess printer;
    controller.SetPrinterAccess(&printer);
    // A job begun by hand makes the printer busy, so Print shows an information box and draws
    // nothing.
    printer.Device.BeginDoc();
    controller.Print();
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Printer is busy! Please wait and try again.");
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Information);
    EXPECT_TRUE(printer.Device.Draws().empty());
    printer.Device.EndDoc();
    // With no printer installed, Print draws nothing and adds no second message.
    printer.Installed = false;
    controller.Print();
    EXPECT_TRUE(printer.Device.Draws().empty());
    EXPECT_EQ(FMessages.Messages.size(), 1u);
}

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

TEST_F(SaveAndPrintTest, SaveDialogNeedsAWindowAndNoRunningOperation) {
    test::MakeImage(FFolder / "one.tif");
    TPaxidVW3& controller = Loaded({"one.tif"});
    // Without a main form there is no dialog, so the name is empty.
    EXPECT_EQ(controller.GetSaveFileName(""), "") << "no window, no dialog";
    test::TRecordingWindow window;
    window.SaveName = FFolder / "chosen.tif";
    controller.CreateMainForm(&window);
    // With an empty filter argument, the dialog gets the filter and default extension built from
    // the document.
    EXPECT_EQ(controller.GetSaveFileName(""), FFolder / "chosen.tif");
    EXPECT_EQ(window.LastFilter.substr(0, 24), "Tiff files|*.tif;*.tiff|");
    EXPECT_EQ(window.LastDefaultExt, "tif");
    // A given filter replaces the built one, but the default extension stays from the earlier
    // call.
    controller.GetSaveFileName("PaxidCab|*.paxidcab|All files|*.*|");
    EXPECT_EQ(window.LastFilter, "PaxidCab|*.paxidcab|All files|*.*|");
    EXPECT_EQ(window.LastDefaultExt, "tif") << "a given filter keeps the earlier default extension";
    // A busy window opens no dialog, as the cleared LastFilter staying empty shows.
    window.Busy = true;
    window.LastFilter.clear();
    EXPECT_EQ(controller.GetSaveFileName(""), "");
    EXPECT_EQ(window.LastFilter, "");

    // With the image view current, SavePage goes through the window's image view and gets a ".tif"
    // added.
    window.View.ImageViewCurrent = true;
    controller.SavePage(FFolder / "page");
    EXPECT_EQ(window.ImageViewSaves, std::vector<std::string>{FFolder / "page.tif"});
    EXPECT_EQ(controller.BuildPageSaveFilter().Filter, "Tiff Images|*.tif;*.tiff|All files|*.*");
    // Detaches the window before it goes out of scope.
    controller.DestroyMainForm({});
}

TEST_F(SaveAndPrintTest, EachSaveCommandNamesItsDefaultExtension) {
    test::MakeImage(FFolder / "one.tif");
    test::WriteFile(FFolder / "note.txt", "text");
    TPaxidVW3& controller = Loaded({"one.tif", "note.txt"});
    test::TRecordingWindow window;
    controller.CreateMainForm(&window);
    const struct {
        const char* Name;
        // Pointer to a member command, called below through ".*".
        void (TPaxidVW3::*Command)();
        int CurrentPage;
        const char* DefaultExt;
    } cases[] = {
        {"Save Image", &TPaxidVW3::SaveImageClick, 0, "tif"},
        {"Save of a text page after a TIFF save", &TPaxidVW3::SavePageClick, 1, "txt"},
        {"Save Cabinet File", &TPaxidVW3::SaveCabinetClick, 0, "PaxidCab"},
        {"Save of an image page", &TPaxidVW3::SavePageClick, 0, "tif"},
        {"Save as of a mixed document", &TPaxidVW3::SaveAsClick, 0, "PaxidCab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        controller.PageRoot().SetCurrentContentIndex(c.CurrentPage);
        // Reset before each command, so the check proves the command set the extension itself.
        window.LastDefaultExt = "unset";
        (controller.*c.Command)();
        EXPECT_EQ(window.LastDefaultExt, c.DefaultExt);
    }

    // A name typed without extension for the text page gets the page's own.
    controller.PageRoot().SetCurrentContentIndex(1);
    // The dialog returns a name without an extension, and the saved copy gets ".txt".
    window.SaveName = FFolder / "copy";
    controller.SavePageClick();
    EXPECT_EQ(test::ReadFile(FFolder / "copy.txt"), "text");
    EXPECT_FALSE(window.Busy) << "the hourglass is back to the arrow";
    controller.DestroyMainForm({});

    // An empty document names none, so no earlier extension is added.
    TPaxidVW3& empty = Loaded({});
    empty.CreateMainForm(&window);
    window.SaveName.clear();
    // SaveName is cleared, so both dialogs are cancelled. Only the filter and default extension
    // they were given are checked.
    empty.SaveImageClick();
    empty.SaveAsClick();
    EXPECT_EQ(window.LastFilter, "All files|*.*|");
    EXPECT_EQ(window.LastDefaultExt, "");
    empty.DestroyMainForm({});
}

TEST_F(SaveAndPrintTest, PageSaveFilterOfAnotherPageNamesItsExtension) {
    test::WriteFile(FFolder / "note.txt", "text");
    TPaxidVW3& controller = Loaded({"note.txt"});
    const TSaveFilter filter = controller.BuildPageSaveFilter();
    // Unlike the document filter, this one has no trailing "|". Its label and pattern are both the
    // page's extension.
    EXPECT_EQ(filter.Filter, ".txt|.txt|All files|*.*");
    EXPECT_EQ(filter.DefaultExt, "txt") << "the page's own extension, not one an earlier save left";
    // An empty document has no page, so its filter is empty.
    EXPECT_EQ(Loaded({}).BuildPageSaveFilter().Filter, "");
}

}  // namespace
}  // namespace paxid
