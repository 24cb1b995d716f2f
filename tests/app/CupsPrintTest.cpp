// Printing through a real CUPS scheduler: a private cupsd with raw queues
// whose backend captures every job's PDF.
#include "AppTestSupport.h"

#include "app/pPrintAccess.h"
#include "app/pSettings.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/print/CupsPrinting.h"
#include "support/BitmapDifference.h"
#include "support/CupsTestServer.h"

#include <gtest/gtest.h>

#include <regex>

namespace paxid {
namespace {

// The queue's printer access as the window would drive it: the current view,
// the selection and a cancel at a chosen page stand in for the views.
class TTestCupsAccess final : public TCupsPrinterAccess {
public:
    using TCupsPrinterAccess::TCupsPrinterAccess;
    // Records the range the controller offers (already clamped, as the tests read it), swaps in
    // the scripted Answer when one is set, and then still defers to the base class, so the base
    // dialog logic runs on whichever range results.
    bool ChoosePrintRange(int pageCount, TPrintRange& range) override {
        Offered = range;
        if (Answer) {
            range = *Answer;
        }
        return TCupsPrinterAccess::ChoosePrintRange(pageCount, range);
    }
    // Scripted view; it stays None until a test sets it, so a test picks which view the
    // current-page print takes.
    TPrintView CurrentView() const override { return View; }
    // Fills the caller's selection from the scripted one and reports a selection only when its
    // width is positive, so a zero-width selection counts as none.
    bool ImageSelection(TImageSelection& selection) const override {
        selection = Selection;
        return Selection.Width > 0;
    }
    // Only the text view can produce its own PDF here: the scripted file is copied to the
    // requested name by a shell cp, and success means cp exited with 0.
    bool WriteViewPdf(TPrintView view, const std::string& fileName) override {
        return view == TPrintView::Text && test::RunCommand("cp '" + ViewPdf + "' '" + fileName + "'") == 0;
    }

    // The range as it reached ChoosePrintRange, before Answer replaces it.
    TPrintRange Offered;
    // When set, the range the user is made to choose; when empty, the offered range is kept.
    std::optional<TPrintRange> Answer;
    TPrintView View = TPrintView::None;
    TImageSelection Selection;
    std::string ViewPdf;
};

// Fields stay at 0 and empty when pdfinfo fails or prints nothing matching, so a missing job shows
// up as a zero page count.
struct TPdfInfo {
    int Pages = 0;
    std::string PageSize;  // "595 x 842 pts" as pdfinfo prints it
};

// Runs pdfinfo with stderr discarded and picks both fields out of its text by regex search; the
// size group leaves out the trailing " pts", which is why tests compare against "595.2 x 841.92".
TPdfInfo PdfInfoOf(const std::string& pdf) {
    TPdfInfo info;
    const test::TCommandRun run = test::RunCapturingOutput("pdfinfo '" + pdf + "' 2>/dev/null");
    std::smatch match;
    if (std::regex_search(run.Out, match, std::regex("Pages:\\s+(\\d+)"))) {
        info.Pages = std::stoi(match[1]);
    }
    if (std::regex_search(run.Out, match, std::regex("Page size:\\s+([0-9.]+ x [0-9.]+) pts"))) {
        info.PageSize = match[1];
    }
    return info;
}

// Page page of pdf rasterised at dpi, cut to the box (pixels) where the image lies.
TBitmap RasterPage(const std::string& pdf, int page, int dpi, const std::string& out) {
    // With -f and -l equal and -singlefile, pdftoppm writes exactly that one page to out plus
    // ".png", the name loaded below; the bitmap is not cut here, callers trim it.
    test::RunCommand("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                     std::to_string(page) + " -singlefile -png '" + pdf + "' '" + out + "' 2>/dev/null");
    TBitmap bitmap;
    // Left empty if rendering failed, which callers check with IsEmpty before comparing.
    LoadPage(out + ".png", 1, bitmap);
    return bitmap;
}

// First page of any image file the imaging layer can load, used for reference images written by
// convert.
TBitmap Decoded(const std::string& file) {
    TBitmap bitmap;
    LoadPage(file, 1, bitmap);
    return bitmap;
}

// One scheduler serves the whole suite with two queues, Capture and Paused; since captured jobs
// pile up across tests, each test records how many Capture already holds and reads only later
// ones.
class CupsPrintTest : public ::testing::Test, public test::TControllerFixture {
protected:
    // Created once for all tests in the suite and shared through the static pointer.
    static void SetUpTestSuite() { FServer = new test::TCupsTestServer({"Capture", "Paused"}); }
    static void TearDownTestSuite() {
        delete FServer;
        FServer = nullptr;
    }
    void SetUp() override {
        // When cupsd could not be started, every test is skipped with the server's reason rather
        // than failing.
        if (!FServer->Running) {
            GTEST_SKIP() << "no private CUPS scheduler: " << FServer->Reason;
        }
        // Baseline for NewJobs: jobs captured before this test began.
        FDone = FServer->Jobs("Capture").size();
    }

    // The controller with the sources loaded and the queue as its printer.
    TPaxidVW3& Loaded(const std::vector<std::string>& names, const std::string& queue = "Capture") {
        // Settings are loaded before the access is attached, and the access is attached before
        // entries are added and loaded, so printing uses the test queue; each call replaces the
        // previous access object.
        TPaxidVW3& controller = Controller();
        controller.LoadSettings();
        FAccess = std::make_unique<TTestCupsAccess>(queue, false, 9);
        controller.SetPrinterAccess(FAccess.get());
        for (const std::string& name : names) {
            controller.AddEntry(FFolder / name);
        }
        Load();
        return controller;
    }
    // The jobs printed since the test began; waits for count of them.
    std::vector<std::string> NewJobs(std::size_t count) {
        // The count is cumulative since the test began: with FDone 4 and count 2 it waits for 6
        // jobs and keeps the last 2; min keeps the erase inside the vector when fewer jobs
        // arrived.
        std::vector<std::string> jobs = FServer->WaitForJobs("Capture", FDone + count);
        jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(std::min(FDone, jobs.size())));
        return jobs;
    }
    // Counts shown messages whose text mentions print in either capitalisation.
    int ErrPrintShown() const {
        return static_cast<int>(std::count_if(FMessages.Messages.begin(), FMessages.Messages.end(),
                                              [](const auto& m) { return m.Text.find("print") != std::string::npos ||
                                                                         m.Text.find("Print") != std::string::npos; }));
    }

    static test::TCupsTestServer* FServer;
    std::size_t FDone = 0;
    std::unique_ptr<TTestCupsAccess> FAccess;
};

// Stays null outside the suite's lifetime.
test::TCupsTestServer* CupsPrintTest::FServer = nullptr;

// Three bitonal pages at 300 dpi, smaller than A4, and a grey photo-like page.
void MakeThreePageTiff(const std::string& file) {
    // Each parenthesised group is one page of 1200 x 1600 pixels, 4 x 5.33 inches at 300 dpi and
    // so smaller than A4; -monochrome with Group4 makes them 1-bit.
    test::RunCommand("/usr/bin/convert -density 300 -units PixelsPerInch "
                     "\\( -size 1200x1600 xc:white -fill black -draw 'rectangle 100,100 600,400' \\) "
                     "\\( -size 1200x1600 xc:white -fill black -draw 'circle 600,800 600,400' \\) "
                     "\\( -size 1200x1600 xc:white -fill black -draw 'rectangle 200,900 1000,1500' \\) "
                     "-monochrome -compress Group4 '" + file + "' 2>/dev/null");
}

TEST_F(CupsPrintTest, DocumentOfThreeBitonalPagesIsOneG4JobWithItsPages) {
    MakeThreePageTiff(FFolder / "three.tif");
    TPaxidVW3& controller = Loaded({"three.tif"});
    controller.FPrintFitToPage = true;
    controller.Print();
    const std::vector<std::string> jobs = NewJobs(1);
    ASSERT_EQ(jobs.size(), 1u) << "one job for the document";
    EXPECT_EQ(FMessages.Messages.size(), 0u);
    const TPdfInfo info = PdfInfoOf(jobs[0]);
    EXPECT_EQ(info.Pages, 3);
    // A4 is 2480 x 3508 dots at 300 dpi; at 72 points per inch that is 2480 x 72 / 300 = 595.2 by
    // 3508 x 72 / 300 = 841.92 points.
    EXPECT_EQ(info.PageSize, "595.2 x 841.92") << "A4 at 300 dots per inch";
    const test::TCommandRun images = test::RunCapturingOutput("pdfimages -list '" + jobs[0] + "'");
    // pdfimages -list prints two header lines and then one line per image, so the line count minus
    // 2 gives one image per page.
    EXPECT_EQ(std::count(images.Out.begin(), images.Out.end(), '\n') - 2, 3) << images.Out;
    EXPECT_NE(images.Out.find("ccitt"), std::string::npos) << "1-bit pages stay G4:\n" << images.Out;
    EXPECT_EQ(images.Out.find("jpeg"), std::string::npos) << images.Out;
    // Page 2 at 300 dpi: the image lies at the top-left corner at its own size.
    TBitmap page = RasterPage(jobs[0], 2, 300, FFolder / "page2");
    ASSERT_FALSE(page.IsEmpty());
    test::RunCommand("/usr/bin/convert '" + (FFolder / "three.tif") + "[1]' '" + (FFolder / "source2.png") + "'");
    TBitmap source = Decoded(FFolder / "source2.png");
    TrimBitmap(page, 0, 0, source.Width(), source.Height());
    EXPECT_LT(test::MeanColorDifference(page, source), 3.0);
    // A positive id shows the access kept the id the scheduler gave the job.
    EXPECT_EQ(FAccess->LastJobId() > 0, true);
}

TEST_F(CupsPrintTest, LargeImageWithoutFitIsPrintedInTiles) {
    // 2000 x 2800 pixels at 150 dpi print at 4000 x 5600 dots: 2 x 2 tiles of A4.
    test::RunCommand("/usr/bin/convert -size 2000x2800 gradient:red-blue -density 150 -units PixelsPerInch -depth 8 "
                     "-type TrueColor '" + (FFolder / "large.tif") + "' 2>/dev/null");
    // 2000 pixels at 150 dpi are 13.3 inches, 4000 dots at 300 dpi; against A4's 2480 x 3508 dots
    // that needs 2 columns and 2 rows, hence 4 pages.
    TPaxidVW3& controller = Loaded({"large.tif"});
    controller.FPrintFitToPage = false;
    controller.Print();
    std::vector<std::string> jobs = NewJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(PdfInfoOf(jobs[0]).Pages, 4);
    EXPECT_NE(test::RunCapturingOutput("pdfimages -list '" + jobs[0] + "'").Out.find("jpeg"), std::string::npos)
        << "colour goes as JPEG";

    // Fitted, the same image is one page.
    controller.FPrintFitToPage = true;
    // The fitted print is the second job since the test began, so NewJobs is asked for 2 and the
    // new one is jobs[1].
    controller.Print();
    jobs = NewJobs(2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(PdfInfoOf(jobs[1]).Pages, 1);
}

TEST_F(CupsPrintTest, RangeIsClampedAndCopiesAreLeftToTheQueue) {
    MakeThreePageTiff(FFolder / "three.tif");
    TPaxidVW3& controller = Loaded({"three.tif"});
    // Remembered from a longer document.
    controller.FPrintFromPage = 2;
    controller.FPrintToPage = 9;
    controller.FPrintCopies = 3;
    controller.PrintInRange();
    EXPECT_EQ(FAccess->Offered.FromPage, 2);
    EXPECT_EQ(FAccess->Offered.ToPage, 3) << "the remembered range is clamped to the page count";
    const std::vector<std::string> jobs = NewJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(PdfInfoOf(jobs[0]).Pages, 2) << "pages 2 and 3, each sent once";
    // Copies travel as a job option rather than repeated pages, which is why the PDF holds only 2
    // pages.
    EXPECT_NE(test::TCupsTestServer::OptionsOf(jobs[0]).find("copies=3"), std::string::npos)
        << test::TCupsTestServer::OptionsOf(jobs[0]);
    EXPECT_NE(test::TCupsTestServer::OptionsOf(jobs[0]).find("title=Paxid Document"), std::string::npos);
    // The clamped end is written back into the controller's remembered range.
    EXPECT_EQ(controller.FPrintToPage, 3);
    const TViewerSettings saved = ReadViewerSettings(controller.SettingsStore());
    EXPECT_EQ(saved.CurrentPrinter, "Capture");

    // A range entirely beyond the document is brought inside it.
    controller.FPrintFromPage = 7;
    controller.FPrintToPage = 8;
    FAccess->Answer.reset();
    controller.PrintInRange();
    EXPECT_EQ(FAccess->Offered.FromPage, 3);
    EXPECT_EQ(FAccess->Offered.ToPage, 3);
    ASSERT_EQ(NewJobs(2).size(), 2u);

    // The copies were the range's: the document printed next comes once.
    controller.Print();
    const std::vector<std::string> all = NewJobs(3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NE(test::TCupsTestServer::OptionsOf(all[2]).find("copies=1"), std::string::npos)
        << test::TCupsTestServer::OptionsOf(all[2]);
}

TEST_F(CupsPrintTest, SelectionAndTextPagePrintWhatTheViewShows) {
    test::RunCommand("/usr/bin/convert -size 800x600 xc:white -fill red -draw 'rectangle 100,100 400,300' "
                     "-fill blue -draw 'rectangle 400,300 700,500' -density 100 -units PixelsPerInch -type TrueColor -depth 8 '" +
                     (FFolder / "photo.tif") + "' 2>/dev/null");
    TPaxidVW3& controller = Loaded({"photo.tif"});
    controller.FPrintFitToPage = true;
    FAccess->View = TPrintView::Image;
    // x 350, y 250, 200 wide, 100 high, the same box as the crop geometry 200x100+350+250 below.
    FAccess->Selection = {350, 250, 200, 100};
    controller.PrintSelection();
    std::vector<std::string> jobs = NewJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(PdfInfoOf(jobs[0]).Pages, 1);
    // 200 x 100 pixels at 100 dpi: 2 x 1 inches, a landscape region turned
    // clockwise onto the portrait page, at its top-left corner.
    TBitmap page = RasterPage(jobs[0], 1, 100, FFolder / "selection");
    test::RunCommand("/usr/bin/convert '" + (FFolder / "photo.tif") + "' -crop 200x100+350+250 +repage -rotate 90 '" +
                     (FFolder / "region.png") + "'");
    TBitmap region = Decoded(FFolder / "region.png");
    ASSERT_FALSE(page.IsEmpty());
    TrimBitmap(page, 0, 0, 100, 200);
    // The looser bound allows for JPEG loss in the colour region.
    EXPECT_LT(test::MeanColorDifference(page, region), 12.0) << "JPEG of the region";

    // The current page of the image view: the whole image.
    controller.PrintCurrentPage();
    jobs = NewJobs(2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(PdfInfoOf(jobs[1]).Pages, 1);

    // The text view hands over its own PDF, sent as it is.
    test::RunCommand("/usr/bin/convert -size 200x200 xc:white -fill black -draw 'rectangle 20,20 180,180' "
                     "-monochrome -compress Group4 '" + (FFolder / "text.tif") + "' && tiff2pdf -o '" + (FFolder / "text.pdf") + "' '" +
                     (FFolder / "text.tif") + "'");
    // Fails here, not later, if convert or tiff2pdf could not build the text PDF.
    ASSERT_GT(std::filesystem::file_size(FFolder / "text.pdf"), 0u);
    FAccess->View = TPrintView::Text;
    FAccess->ViewPdf = FFolder / "text.pdf";
    controller.PrintCurrentPage();
    jobs = NewJobs(3);
    ASSERT_EQ(jobs.size(), 3u);
    // Byte equality shows the view's PDF reached the queue unchanged.
    EXPECT_EQ(test::ReadFile(jobs[2]), test::ReadFile(FFolder / "text.pdf"));
    EXPECT_EQ(FMessages.Messages.size(), 0u);
}

TEST_F(CupsPrintTest, FailedJobsShowTheErrorAndPrintNothing) {
    MakeThreePageTiff(FFolder / "three.tif");
    const struct {
        const char* Name;
        std::string Queue;
    } cases[] = {{"paused queue", "Paused"}, {"queue that does not exist", "Nowhere"}};
    // A disabled queue still accepts jobs and holds them, so the check at the end can see whether
    // any job was left waiting.
    ASSERT_TRUE(FServer->SetQueueEnabled("Paused", false));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.Messages.clear();
        TPaxidVW3& controller = Loaded({"three.tif"}, c.Queue);
        // Written after Loaded so the check below shows the failed print did not overwrite stored
        // printer settings.
        WritePrinterSettings(controller.SettingsStore(), {"Kept", true, 5});
        controller.FPrintFromPage = 1;
        controller.FPrintToPage = 2;
        controller.Print();
        ASSERT_EQ(FMessages.Messages.size(), 1u);
        EXPECT_EQ(FMessages.Messages[0].Text, controller.Lang.Translate("ErrPrint") + "\r\n");
        EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Warning);
        EXPECT_FALSE(FAccess->Printer()->Printing()) << "the job is closed";
        const TViewerSettings saved = ReadViewerSettings(controller.SettingsStore());
        EXPECT_EQ(saved.CurrentPrinter, "Kept") << "no setting is lost";
        EXPECT_EQ(saved.PrinterPaperSize, 5);
    }

    // The scheduler goes away after the window has seen its printers.
    FMessages.Messages.clear();
    TPaxidVW3& controller = Loaded({"three.tif"});
    ASSERT_TRUE(FAccess->HasPrinters());
    // The queue list was already read; pointing the CUPS client at a socket with no scheduler
    // makes only the print itself fail, and the real socket is restored right after so later calls
    // reach the server.
    cupsSetServer((FFolder / "no-scheduler.sock").c_str());
    controller.Print();
    cupsSetServer(FServer->Socket.c_str());
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, controller.Lang.Translate("ErrPrint") + "\r\n");

    // Gives the scheduler time to register any stray job before asserting that none arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(FServer->Jobs("Paused").empty()) << "nothing waits to print later";
    EXPECT_EQ(FServer->Jobs("Capture").size(), FDone);
    // Re-enabled so the Paused queue is back to its normal state for later tests.
    ASSERT_TRUE(FServer->SetQueueEnabled("Paused", true));
}

TEST_F(CupsPrintTest, CancelStopsAtTheNextPageAndSendsNothing) {
    MakeThreePageTiff(FFolder / "three.tif");
    TPaxidVW3& controller = Loaded({"three.tif"});
    std::vector<int> asked;
    // Called with the pages done so far; returning true for 0 and false for 1 cancels once the
    // first page is done.
    FAccess->OnProgress = [&asked](int done, int) {
        asked.push_back(done);
        return done < 1;  // cancelled while page 1 prints
    };
    controller.Print();
    EXPECT_EQ(asked, (std::vector<int>{0, 1}));
    EXPECT_EQ(FMessages.Messages.size(), 0u) << "a cancel is no failure";
    EXPECT_FALSE(FAccess->Printer()->Printing());
    // The wait lets a wrongly submitted job appear before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(FServer->Jobs("Capture").size(), FDone);

    // The next print goes through whole.
    FAccess->OnProgress = nullptr;
    controller.Print();
    const std::vector<std::string> jobs = NewJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(PdfInfoOf(jobs[0]).Pages, 3);
}

TEST_F(CupsPrintTest, ToolPrintsOnAQueueAndKeepsTheViewersSettings) {
    MakeThreePageTiff(FFolder / "three.tif");
    test::WriteFile(FFolder / "note.txt", "a text page");
    WritePrinterSettings(Controller().SettingsStore(), {"Mine", false, 9});
    // Gives the separate tool process its own config and temp folders and points it at the private
    // scheduler.
    const std::string env = "PAXID_CONFIG_DIR='" + (FFolder / "config") + "' PAXID_TEMP_DIR='" + (FFolder / "tmp") +
                            "' CUPS_SERVER='" + FServer->Socket + "' ";
    const struct {
        const char* Name;
        std::string Arguments;
        int ExitCode;
        // 0 marks a case expected to fail, where no job may arrive.
        int Pages;        // of the captured job; 0: no job
        const char* Copies;
    } cases[] = {
        {"whole document", "--printer Capture --fit three.tif", 0, 3, "copies=1"},
        {"range with copies", "--printer Capture --from 2 --to 3 --copies 2 -- three.tif", 0, 2, "copies=2"},
        {"text pages are left out", "--printer Capture three.tif note.txt", 0, 3, "copies=1"},
        {"no image page", "--printer Capture note.txt", 2, 0, ""},
        {"queue missing", "--printer Nowhere three.tif", 2, 0, ""},
        {"no scheduler", "--printer Capture three.tif", 2, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::size_t before = FServer->Jobs("Capture").size();
        // In the shell command this assignment follows the one in env, so for this case it
        // overrides CUPS_SERVER.
        const std::string server = std::string(c.Name) == "no scheduler"
                                       ? "CUPS_SERVER='" + (FFolder / "no-scheduler.sock") + "' "
                                       : std::string();
        // Run in the fixture folder so the relative file names resolve; stderr is merged so error
        // text can be matched.
        const test::TCommandRun run = test::RunCapturingOutput("cd '" + FFolder.Path() + "' && " + env + server +
                                                               PAXID_BINARY " print " + c.Arguments + " 2>&1");
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out;
        if (c.Pages == 0) {
            // A failure must print the viewer's error message and the tool's own line, besides
            // exit code 2.
            EXPECT_NE(run.Out.find("Paxid Viewer: "), std::string::npos) << "the ErrPrint message:\n" << run.Out;
            EXPECT_NE(run.Out.find("paxid: nothing printed on"), std::string::npos) << run.Out;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(FServer->Jobs("Capture").size(), before);
            continue;
        }
        // On success the job id is printed on a line of its own.
        EXPECT_TRUE(std::regex_search(run.Out, std::regex("(^|\\n)[0-9]+\\n"))) << "the job id:\n" << run.Out;
        // Counted from this case's baseline, so jobs.back() is the job just submitted.
        const std::vector<std::string> jobs = FServer->WaitForJobs("Capture", before + 1);
        ASSERT_EQ(jobs.size(), before + 1);
        EXPECT_EQ(PdfInfoOf(jobs.back()).Pages, c.Pages);
        EXPECT_NE(test::TCupsTestServer::OptionsOf(jobs.back()).find(c.Copies), std::string::npos);
    }
    // Checked once after all cases: none of the tool runs may have changed the printer settings
    // written before them.
    const TViewerSettings saved = ReadViewerSettings(Controller().SettingsStore());
    EXPECT_EQ(saved.CurrentPrinter, "Mine") << "the tool never writes the viewer's printer settings";
    EXPECT_FALSE(saved.PrinterLandscape);
}

}  // namespace
}  // namespace paxid
