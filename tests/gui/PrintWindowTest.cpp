// The print commands of the window on a private CUPS scheduler: the printer
// setup dialog, the range through Qt's print dialog, and a text page printed
// through the text view's own PDF.
#include "GuiTestSupport.h"

#include "app/pPrintDlg.h"
#include "app/pPrinterSetupDlg.h"
#include "support/CupsTestServer.h"
#include "views/pTextView.h"

#include <QAbstractPrintDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressDialog>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <regex>

namespace paxid {
namespace {

// Runs pdfinfo on the file and reads the number after "Pages:". Because stderr is discarded, a
// file pdfinfo cannot read gives no such line, and the result is -1; for example, "Pages:
// 2" gives 2.
int PdfPages(const std::string& pdf) {
    const test::TCommandRun run = test::RunCapturingOutput("pdfinfo '" + pdf + "' 2>/dev/null");
    std::smatch match;
    return std::regex_search(run.Out, match, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(match[1]) : -1;
}

// One scheduler with the queues "Capture" and "Second" is shared by the whole suite, and each test
// gets a fresh viewer.
class PrintWindowTest : public ::testing::Test {
protected:
    // The server lives for the whole suite, so jobs from earlier tests stay in its queues. That is
    // why the tests count the jobs first and then compare against that count.
    static void SetUpTestSuite() { FServer = new test::TCupsTestServer({"Capture", "Second"}); }
    static void TearDownTestSuite() {
        delete FServer;
        FServer = nullptr;
    }
    void SetUp() override {
        // If the scheduler could not start, the test is skipped, not failed, and its reason is
        // shown. The fixture's viewer is then never built.
        if (!FServer->Running) {
            GTEST_SKIP() << "no private CUPS scheduler: " << FServer->Reason;
        }
        FViewer = std::make_unique<test::TViewerFixture>();
    }
    // The viewer is released here, before TearDownTestSuite deletes the server it printed to.
    void TearDown() override { FViewer.reset(); }

    static test::TCupsTestServer* FServer;
    std::unique_ptr<test::TViewerFixture> FViewer;
};

test::TCupsTestServer* PrintWindowTest::FServer = nullptr;

TEST_F(PrintWindowTest, PrinterSetupKeepsQueuePaperOrientationAndFit) {
    test::TViewerFixture& viewer = *FViewer;
    EXPECT_TRUE(viewer.Window->ControlEnabled("miPrintSetup")) << "a printer exists";
    TQtPrinterAccess& access = *viewer.Window->PrinterAccess();
    viewer.Controller->FPrintFitToPage = true;
    QString caption;
    bool offeredFit = false;
    QStringList queues;
    // This hook runs in place of the dialog's modal loop, and returning true counts as OK. It
    // records what the dialog offered before it changes the queue, paper, orientation and fit.
    access.ExecDialog = [&](QWidget& widget) {
        auto& dialog = dynamic_cast<TPrinterSetupDlg&>(widget);
        caption = dialog.FCheckBox->text();
        offeredFit = dialog.FCheckBox->isChecked();
        for (int i = 0; i < dialog.cbPrinter->count(); ++i) {
            queues << dialog.cbPrinter->itemText(i);
        }
        dialog.cbPrinter->setCurrentText("Second");
        dialog.cbPaper->setCurrentText("Letter");
        dialog.rbLandscape->setChecked(true);
        dialog.FCheckBox->setChecked(false);
        return true;
    };
    viewer.Window->Click("miPrintSetup");
    EXPECT_EQ(caption.toStdString(), viewer.Controller->Lang.Translate("PrintFitToPage"));
    EXPECT_TRUE(offeredFit);
    EXPECT_TRUE(queues.contains("Capture") && queues.contains("Second")) << queues.join(",").toStdString();
    // Fit was checked when the dialog opened and unchecked inside it, so OK must clear the
    // controller's flag.
    EXPECT_FALSE(viewer.Controller->FPrintFitToPage);
    const TViewerSettings saved = ReadViewerSettings(viewer.Controller->SettingsStore());
    EXPECT_EQ(saved.CurrentPrinter, "Second");
    EXPECT_TRUE(saved.PrinterLandscape);
    // After choosing Letter in the dialog, the saved paper size is expected to be 1.
    EXPECT_EQ(saved.PrinterPaperSize, 1);
    EXPECT_EQ(access.PrinterName(), "Second");

    // Cancelled: nothing changes.
    access.ExecDialog = [](QWidget& widget) {
        // The box is checked and then the dialog is cancelled. The flag must stay false, which
        // shows that edits in a rejected dialog are dropped.
        dynamic_cast<TPrinterSetupDlg&>(widget).FCheckBox->setChecked(true);
        return false;
    };
    viewer.Window->Click("miPrintSetup");
    EXPECT_FALSE(viewer.Controller->FPrintFitToPage);
}

TEST_F(PrintWindowTest, RangeDialogAndTextPagePrintOnTheChosenQueue) {
    test::TViewerFixture& viewer = *FViewer;
    const std::string tiff = viewer.Folder / "three.tif";
    test::MakeImage(tiff, 3);
    const std::string text = viewer.Folder / "note.txt";
    test::WriteFile(text, "Printed through the text view\nsecond line\n");
    viewer.Open({tiff, text});
    ASSERT_TRUE(viewer.WaitLoaded());
    // The three pages of the TIFF plus the one text page make four contents.
    ASSERT_EQ(viewer.Root().ContentCount(), 4);
    viewer.Controller->UpdateControls();
    EXPECT_TRUE(viewer.Window->ControlEnabled("miPrintInRange"));

    TQtPrinterAccess& access = *viewer.Window->PrinterAccess();
    access.SetPrinter("Capture", false, 9);
    // A range from 2 to 3 must give a 2-page PDF. The two copies must travel as a job option,
    // "copies=2", not as repeated pages.
    viewer.Controller->FPrintFromPage = 2;
    viewer.Controller->FPrintToPage = 3;
    viewer.Controller->FPrintCopies = 2;
    int offeredMax = 0;
    access.ExecDialog = [&](QWidget& widget) {
        // The print dialog must offer every content as a page, so its maximum is 4.
        offeredMax = dynamic_cast<QAbstractPrintDialog&>(widget).maxPage();
        return true;
    };
    const std::size_t before = FServer->Jobs("Capture").size();
    viewer.Window->Click("miPrintInRange");
    EXPECT_EQ(offeredMax, 4);
    // If fewer jobs arrived, the ASSERT on the count stops the test before jobs.back() is read.
    std::vector<std::string> jobs = FServer->WaitForJobs("Capture", before + 1);
    ASSERT_EQ(jobs.size(), before + 1);
    EXPECT_EQ(PdfPages(jobs.back()), 2);
    EXPECT_NE(test::TCupsTestServer::OptionsOf(jobs.back()).find("copies=2"), std::string::npos)
        << test::TCupsTestServer::OptionsOf(jobs.back());

    // The text page, shown in the text view, prints its text.
    viewer.Controller->PageRoot().SetCurrentContentIndex(3);
    // The text view becomes current only after the content switch is handled, so the test waits up
    // to 10 seconds before it prints.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.Window->CurrentView() == viewer.Window->TextView(); }, 10000));
    viewer.Window->Click("miPagePrint");
    jobs = FServer->WaitForJobs("Capture", before + 2);
    ASSERT_EQ(jobs.size(), before + 2);
    // With "-" as the output, pdftotext writes the PDF's text to stdout, which is then searched
    // for the first line of the note.
    const test::TCommandRun words = test::RunCapturingOutput("pdftotext '" + jobs.back() + "' -");
    EXPECT_NE(words.Out.find("Printed through the text view"), std::string::npos) << words.Out;
    EXPECT_TRUE(viewer.Shown.empty());
}

TEST_F(PrintWindowTest, CancelInTheProgressDialogStopsAtTheNextPage) {
    test::TViewerFixture& viewer = *FViewer;
    const std::string tiff = viewer.Folder / "four.tif";
    test::MakeImage(tiff, 4);
    viewer.Open({tiff});
    ASSERT_TRUE(viewer.WaitLoaded());
    viewer.Controller->UpdateControls();
    TQtPrinterAccess& access = *viewer.Window->PrinterAccess();
    access.SetPrinter("Capture", false, 9);
    std::vector<int> asked;
    // The hook is called with the number of pages done, so 0 before page 1 and 1 before page 2. At
    // 1 it presses Cancel on the progress dialog, yet it still returns true, so only the dialog's
    // cancel stops the print.
    access.OnProgress = [&](int done, int) {
        asked.push_back(done);
        if (done == 1) {
            // The user presses Cancel while page 2 is on its way.
            auto* progress = viewer.Window->findChild<QProgressDialog*>("PrintProgress");
            EXPECT_NE(progress, nullptr);
            if (progress != nullptr) {
                progress->cancel();
            }
        }
        return true;
    };
    const std::size_t before = FServer->Jobs("Capture").size();
    viewer.Window->Click("miPrint");
    // The calls for 0 and 1 only mean that printing stopped before page 3, and the progress dialog
    // must be gone.
    EXPECT_EQ(asked, (std::vector<int>{0, 1})) << "no page after the cancel";
    EXPECT_EQ(viewer.Window->findChild<QProgressDialog*>("PrintProgress"), nullptr);
    // A job that is never sent cannot be waited for, so the test gives the scheduler 300 ms before
    // it checks that the count has not grown.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(FServer->Jobs("Capture").size(), before) << "a cancelled job is not sent";
    EXPECT_TRUE(viewer.Shown.empty());

    // With the hook cleared, nothing cancels, so all four pages of the TIFF go out as one job.
    access.OnProgress = nullptr;
    viewer.Window->Click("miPrint");
    const std::vector<std::string> jobs = FServer->WaitForJobs("Capture", before + 1);
    ASSERT_EQ(jobs.size(), before + 1);
    EXPECT_EQ(PdfPages(jobs.back()), 4);
}

}  // namespace
}  // namespace paxid
