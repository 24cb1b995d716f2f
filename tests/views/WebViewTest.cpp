// The web view on the real Qt WebEngine (offscreen platform, where the engine
// renders too) and the real LibreOffice: what a page may load, PDF pages in
// the engine's viewer, office documents converted and shown, and the page
// process or LibreOffice dying without taking the view along.
#include "support/EventLoopWait.h"
#include "foundation/pLog.h"
#include "platform/office/OfficeConverter.h"
#include "support/TestSupport.h"
#include "views/pWebEngine.h"
#include "views/pWebView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace paxid {
namespace {

using test::TScratchFolder;
using test::WriteFile;

// A helper script beside the sources; MakeDocument calls it as script format 'text' 'path'.
const std::string kMakeDocument = std::string(PAXID_SOURCE_DIR) + "/tests/office/make-office-document";

// Pixels of a colour (within a tolerance) in a picture.
int CountColour(const QImage& picture, QRgb colour) {
    // Converting to RGB32 lets each scan line be read as QRgb values, whatever format the grab
    // returned.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A pixel counts when every channel is within 29 of the target; the bool adds 0 or 1.
            count += std::abs(qRed(row[x]) - qRed(colour)) < 30 && std::abs(qGreen(row[x]) - qGreen(colour)) < 30 &&
                     std::abs(qBlue(row[x]) - qBlue(colour)) < 30;
        }
    }
    return count;
}

// The share of near-white pixels: a PDF page's paper.
double PaperShare(const QImage& picture) {
    // For example, a 900×700 grab with 63,000 white pixels gives 0.1, the share the PDF tests must
    // exceed.
    return double(CountColour(picture, qRgb(255, 255, 255))) / (picture.width() * picture.height());
}

// What tesseract reads in a picture (words of a page as the user sees them).
std::string ReadText(const QImage& picture, const TScratchFolder& folder) {
    // The same file name is used every time, so each call overwrites the previous picture.
    // tesseract writes its text to standard output, and its diagnostics are dropped.
    const std::string file = folder / "seen.png";
    picture.save(QString::fromStdString(file));
    return test::RunCapturingOutput("tesseract '" + file + "' - 2>/dev/null").Out;
}

// A PDF of one A4 page with a line of large text, made by Ghostscript.
void MakePdf(const std::string& path, const std::string& text) {
    const std::string ps = path + ".ps";
    // The text goes inside a PostScript string, set at 44 points near the top of the page.
    WriteFile(ps, "%!PS\n/Helvetica findfont 44 scalefont setfont 72 700 moveto (" + text + ") show showpage\n");
    // ps2pdf must exit with 0; the ASSERT ends only MakePdf, not the calling test.
    ASSERT_EQ(test::RunCommand("ps2pdf -sPAPERSIZE=a4 '" + ps + "' '" + path + "'"), 0);
}

using test::WaitWithEventLoop;

// Asks a fresh converter each time; the office tests are skipped when this is false.
bool OfficeInstalled() { return TOfficeConverter().Available(); }

// Processes whose command line mentions text.
bool AnyProcessMentions(const std::string& text) {
    // Each numeric entry of /proc is a process. Other entries are skipped, and so is the test's
    // own process.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) {
            continue;
        }
        if (test::ProcessCommandLine(std::stol(name)).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new view for each test; show() puts it on screen, so the engine renders and grab() has
        // pixels.
        View = std::make_unique<TWebView>();
        View->OnPageShown = [this] { ++Shown; };
        View->resize(900, 700);
        View->show();
    }

    // Waits for the page of the last navigation (or its message).
    bool WaitShown(int milliseconds = 120000) {
        // The count is reset after the wait, so the next WaitShown needs a new OnPageShown and
        // cannot use one left over from earlier.
        const bool shown = WaitWithEventLoop([this] { return Shown > 0; }, milliseconds);
        Shown = 0;
        return shown;
    }

    QString PlainText() {
        QString text;
        bool done = false;
        // toPlainText answers asynchronously, so the event loop runs until the callback has fired,
        // for up to 20 s.
        View->Browser()->page()->toPlainText([&](const QString& result) {
            text = result;
            done = true;
        });
        EXPECT_TRUE(WaitWithEventLoop([&] { return done; }, 20000));
        return text;
    }

    QImage Picture() { return View->Browser()->grab().toImage(); }

    TScratchFolder Folder;
    // Declared after Folder and before View. The variable therefore points into a folder that
    // exists while the view lives, and it is restored only after the view is destroyed. Converted
    // PDFs land under Folder/tmp/office.
    test::TScopedEnv Temp{"PAXID_TEMP_DIR", Folder / "tmp"};
    std::unique_ptr<TWebView> View;
    int Shown = 0;
};

TEST_F(WebViewTest, ADocumentLoadsFilesOfItsOwnFolderOnlyRunsNoScriptAndNeverReachesTheNetwork) {
    // A server on this machine that counts what the page asks of it.
    httplib::Server server;
    // Incremented on the server thread, hence atomic.
    std::atomic<int> requests{0};
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content("body { background: yellow; }", "text/css");
    });
    // Binds to any free loopback port before the thread starts, so the URL is known from the
    // start.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string remote = "http://127.0.0.1:" + std::to_string(port);

    test::RunCommand("mkdir -p '" + (Folder / "doc/images") + "'");
    // Each image is 120×120, which is 14,400 pixels: red in the document's folder, green in a
    // subfolder, blue one level above.
    test::RunCommand("/usr/bin/convert -size 120x120 xc:'#ff0000' '" + (Folder / "doc/inside.png") + "'");
    test::RunCommand("/usr/bin/convert -size 120x120 xc:'#00ff00' '" + (Folder / "doc/images/deeper.png") + "'");
    test::RunCommand("/usr/bin/convert -size 120x120 xc:'#0000ff' '" + (Folder / "outside.png") + "'");
    WriteFile(Folder / "secret.txt", "SECRET-OUTSIDE-THE-FOLDER");
    const std::string page = Folder / "doc/page.html";
    // The page asks for a remote style sheet, prefetches, images inside and outside its folder,
    // the outside file, and a script that would change the title and paint the body blue.
    WriteFile(page,
              "<html><head><title>Document title</title>"
              "<link rel='stylesheet' href='" + remote + "/style.css'>"
              "<link rel='prefetch' href='" + remote + "/prefetch'>"
              "<link rel='dns-prefetch' href='" + remote + "'></head>"
              "<body style='background:white'><h1>Local document words</h1>"
              "<img src='inside.png'><img src='images/deeper.png'><img src='../outside.png'>"
              "<img src='" + remote + "/remote.png'>"
              "<iframe src='file://" + (Folder / "secret.txt") + "'></iframe>"
              "<script>document.title = 'script ran'; document.body.style.background = 'blue';</script>"
              "</body></html>");

    ASSERT_TRUE(View->Navigate(page));
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(View->State(), TWebView::TState::Shown);
    EXPECT_EQ(View->Browser()->page()->title(), "Document title") << "scripts are off";
    const QString text = PlainText();
    EXPECT_TRUE(text.contains("Local document words")) << text.toStdString();
    EXPECT_FALSE(text.contains("SECRET")) << "a file outside the folder was read";
    // Runs the event loop for 300 ms before the grab; the predicate is never true.
    WaitWithEventLoop([] { return false; }, 300);
    const QImage picture = Picture();
    // More than 5,000 of an image's 14,400 pixels must be visible.
    EXPECT_GT(CountColour(picture, qRgb(255, 0, 0)), 5000) << "the folder's own image";
    EXPECT_GT(CountColour(picture, qRgb(0, 255, 0)), 5000) << "an image of a subfolder";
    // No blue pixels at all also shows that the script did not paint the background.
    EXPECT_EQ(CountColour(picture, qRgb(0, 0, 255)), 0) << "an image outside the folder";
    EXPECT_EQ(CountColour(picture, qRgb(255, 255, 0)), 0) << "a remote style sheet";
    EXPECT_EQ(requests, 0) << "the page reached the network";
    // The view's request guard must have refused at least two requests.
    EXPECT_GE(View->RequestGuard()->BlockedCount(), 2);

    // No history: the next page has nothing to go back to.
    const std::string second = Folder / "doc/second.html";
    WriteFile(second, "<html><body><p>Second page</p></body></html>");
    ASSERT_TRUE(View->Navigate(second));
    ASSERT_TRUE(WaitShown());
    // canGoBack is still false after two navigations, which shows that no history is kept.
    EXPECT_FALSE(View->Browser()->history()->canGoBack());
    EXPECT_TRUE(PlainText().contains("Second page"));

    // stop() ends listen_after_bind on the thread; join without it would wait forever.
    server.stop();
    serving.join();
}

TEST_F(WebViewTest, AnMhtArchiveShowsItsPageWhereTheOriginalIsGone) {
    // The archive is written by the engine itself (a page of its default profile saved as MHTML).
    test::RunCommand("mkdir -p '" + (Folder / "site") + "' '" + (Folder / "archive") + "'");
    WriteFile(Folder / "site/page.html", "<html><head><title>Archived</title></head><body><h1>Archived words</h1></body></html>");
    const std::string archive = Folder / "archive/page.mht";
    {
        PrepareWebEngine();  // the engine starts here, before the view's first page
        // The saver page is separate from the view and lives only in this block, so it is gone
        // before the view navigates.
        QWebEnginePage saver;
        bool loaded = false;
        QObject::connect(&saver, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
        saver.load(QUrl::fromLocalFile(QString::fromStdString(Folder / "site/page.html")));
        ASSERT_TRUE(WaitWithEventLoop([&] { return loaded; }, 60000));
        // save() writes the archive asynchronously, so the test waits until the file exists and is
        // larger than 200 bytes, then runs the loop another 500 ms.
        saver.save(QString::fromStdString(archive), QWebEngineDownloadRequest::MimeHtmlSaveFormat);
        ASSERT_TRUE(WaitWithEventLoop([&] { return std::filesystem::exists(archive) && std::filesystem::file_size(archive) > 200; },
                              60000));
        WaitWithEventLoop([] { return false; }, 500);
    }
    // With the site folder removed, the archive is the only source, so the page shown must come
    // from it.
    std::filesystem::remove_all(Folder / "site");

    ASSERT_TRUE(View->Navigate(archive));
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(View->State(), TWebView::TState::Shown);
    EXPECT_EQ(View->Browser()->page()->title(), "Archived");
    EXPECT_TRUE(PlainText().contains("Archived words"));
}

TEST_F(WebViewTest, APdfPageShowsInTheEnginesViewerAndPrintsAsItIs) {
    const std::string pdf = Folder / "report.pdf";
    MakePdf(pdf, "Quarterly report");
    ASSERT_TRUE(View->Navigate(pdf));
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(View->State(), TWebView::TState::Shown);
    // ShownPdf names the PDF on display, here the file itself; the title is its file name.
    EXPECT_EQ(View->ShownPdf(), pdf);
    EXPECT_EQ(View->Browser()->page()->title(), "report.pdf");
    const QImage picture = Picture();
    // More than a tenth of the grab must be near-white paper.
    EXPECT_GT(PaperShare(picture), 0.1) << "the page is drawn";
    const std::string seen = ReadText(picture, Folder);
    EXPECT_NE(seen.find("Quarterly"), std::string::npos) << seen;

    bool printed = false;
    bool ok = false;
    View->PrintToPdf(Folder / "printed.pdf", [&](bool result) {
        printed = true;
        ok = result;
    });
    ASSERT_TRUE(WaitWithEventLoop([&] { return printed; }, 10000));
    EXPECT_TRUE(ok);
    // Printing a shown PDF copies its bytes instead of rendering again, so the two files are
    // identical.
    EXPECT_EQ(test::ReadFile(Folder / "printed.pdf"), test::ReadFile(pdf));
}

TEST_F(WebViewTest, AnHtmlPagePrintsToPdfZoomIsKeptAndAnEmptyLocationEmptiesTheView) {
    const std::string page = Folder / "letter.html";
    WriteFile(page, "<html><body><h1>Printable letter</h1></body></html>");
    bool printed = false;
    bool ok = true;
    // Before the first navigation there is no browser, and PrintToPdf still calls back, with
    // false.
    View->PrintToPdf(Folder / "nothing.pdf", [&](bool result) {
        printed = true;
        ok = result;
    });
    ASSERT_TRUE(WaitWithEventLoop([&] { return printed; }, 5000));
    EXPECT_FALSE(ok) << "nothing shown, nothing printed";
    EXPECT_EQ(View->Browser(), nullptr) << "the engine starts with the first page";

    // Zoom set before the engine exists is kept: after two steps the first page opens at 1.5625,
    // which is 1.25 × 1.25.
    View->ZoomIn();
    View->ZoomIn();
    ASSERT_TRUE(View->Navigate(page));
    ASSERT_TRUE(WaitShown());
    EXPECT_NEAR(View->Browser()->page()->zoomFactor(), 1.5625, 0.01);

    printed = false;
    View->PrintToPdf(Folder / "letter.pdf", [&](bool result) {
        printed = true;
        ok = result;
    });
    ASSERT_TRUE(WaitWithEventLoop([&] { return printed; }, 60000));
    EXPECT_TRUE(ok);
    EXPECT_NE(test::RunCapturingOutput("pdftotext '" + (Folder / "letter.pdf") + "' -").Out.find("Printable letter"),
              std::string::npos);

    // An empty location switches to the Empty state at once and blanks the page to about:blank.
    // The old text disappears only later, hence the wait.
    ASSERT_TRUE(View->Navigate(""));
    EXPECT_EQ(View->State(), TWebView::TState::Empty);
    EXPECT_TRUE(WaitWithEventLoop([&] { return PlainText().isEmpty(); }, 20000)) << "the page stays";
    EXPECT_EQ(View->Browser()->page()->url(), QUrl("about:blank"));

    // A missing file still navigates, and the view shows a message naming the file instead of a
    // page.
    ASSERT_TRUE(View->Navigate(Folder / "missing.html"));
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(View->State(), TWebView::TState::Message);
    EXPECT_TRUE(View->MessageText().contains("missing.html"));
}

TEST_F(WebViewTest, ADeadPageProcessIsReportedAndTheNextPageShowsAgain) {
    const std::string page = Folder / "page.html";
    WriteFile(page, "<html><body><h1>Before the crash</h1></body></html>");
    ASSERT_TRUE(View->Navigate(page));
    ASSERT_TRUE(WaitShown());
    // The renderer's process id; SIGKILL ends it without letting the page clean up.
    const qint64 renderer = View->Browser()->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    // The view reports the dead process as a message, and showing it also fires OnPageShown.
    ASSERT_TRUE(WaitShown(30000));
    EXPECT_EQ(View->State(), TWebView::TState::Message);
    EXPECT_TRUE(View->MessageText().contains("page process")) << View->MessageText().toStdString();

    WriteFile(Folder / "after.html", "<html><body><h1>After the crash</h1></body></html>");
    ASSERT_TRUE(View->Navigate(Folder / "after.html"));
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(View->State(), TWebView::TState::Shown);
    EXPECT_TRUE(PlainText().contains("After the crash"));
}

TEST_F(WebViewTest, TheSandboxIsOffOnlyForRoot) {
    PrepareWebEngine();
    const char* disabled = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    bool logged = false;
    for (const std::string& line : LogLines()) {
        logged = logged || line.find("running as root: the web engine's sandbox is switched off") != std::string::npos;
    }
    // Only root gets the sandbox disabled, along with a log line saying so.
    if (::geteuid() == 0) {
        EXPECT_STREQ(disabled, "1");
        EXPECT_TRUE(logged);
    } else {
        EXPECT_FALSE(logged);
    }
    // Both flags must be present whether or not the user is root; they stop background networking
    // and DNS prefetching in the engine.
    const std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    EXPECT_NE(flags.find("--disable-background-networking"), std::string::npos);
    EXPECT_NE(flags.find("--dns-prefetch-disable"), std::string::npos);
}

// Office documents, with the real LibreOffice.
class WebViewOfficeTest : public WebViewTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so without LibreOffice no view is created and the test
        // body does not run.
        if (!OfficeInstalled()) {
            GTEST_SKIP() << "soffice is not installed: office pages cannot be tested here";
        }
        WebViewTest::SetUp();
    }

    std::string MakeDocument(const std::string& format, const std::string& text, const std::string& name) {
        const std::string path = Folder / name;
        // EXPECT rather than ASSERT, so the path is returned even when the script fails.
        EXPECT_EQ(test::RunCommand(kMakeDocument + " " + format + " '" + text + "' '" + path + "'"), 0);
        return path;
    }
};

TEST_F(WebViewOfficeTest, AnOfficeDocumentIsConvertedShownAsPdfAndCachedUntilCleared) {
    const std::string letter = MakeDocument("docx", "Converted letter", "letter.docx");
    // NavigateOffice returns at once, with the view in Converting and a message naming the
    // document; the PDF arrives later through OnPageShown.
    ASSERT_TRUE(View->NavigateOffice(letter));
    EXPECT_EQ(View->State(), TWebView::TState::Converting);
    EXPECT_TRUE(View->MessageText().contains("letter.docx"));
    ASSERT_TRUE(WaitShown());
    ASSERT_EQ(View->State(), TWebView::TState::Shown) << View->MessageText().toStdString();
    const std::string pdf = View->ShownPdf();
    ASSERT_FALSE(pdf.empty());
    // The PDF lies under the temp folder that PAXID_TEMP_DIR points to.
    EXPECT_EQ(pdf.rfind(Folder / "tmp/office/", 0), 0u) << pdf;
    EXPECT_EQ(View->Browser()->page()->title(), "letter.pdf");
    const QImage picture = Picture();
    EXPECT_GT(PaperShare(picture), 0.1);
    const std::string seen = ReadText(picture, Folder);
    EXPECT_NE(seen.find("Converted"), std::string::npos) << seen;

    // Back to the same page: no second conversion.
    ASSERT_TRUE(View->Navigate(""));
    // Loading rather than Converting: the earlier PDF is reused.
    ASSERT_TRUE(View->NavigateOffice(letter));
    EXPECT_EQ(View->State(), TWebView::TState::Loading) << "taken from the document's conversions";
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(View->ShownPdf(), pdf);

    // Clearing deletes the cached PDF file and leaves the cache empty.
    View->ClearOfficeCache();
    EXPECT_NE(::access(pdf.c_str(), F_OK), 0) << "the conversion outlived its document";
    EXPECT_EQ(View->OfficeConverter().CacheSize(), 0u);
}

TEST_F(WebViewOfficeTest, LeavingThePageCancelsTheConversion) {
    const std::string sheet = MakeDocument("docx", "Never finished", "sheet.docx");
    ASSERT_TRUE(View->NavigateOffice(sheet));
    // Waits until a process mentions the temp office folder, so that the conversion is really
    // running before the view leaves the page.
    ASSERT_TRUE(WaitWithEventLoop([&] { return AnyProcessMentions(Folder / "tmp/office"); }, 20000));
    const std::string page = Folder / "next.html";
    WriteFile(page, "<html><body><p>Next page</p></body></html>");
    const auto started = std::chrono::steady_clock::now();
    // Navigating away must return within 5 s and leave no such process behind.
    ASSERT_TRUE(View->Navigate(page));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(AnyProcessMentions(Folder / "tmp/office")) << "soffice outlived its page";
    ASSERT_TRUE(WaitShown());
    // Another 200 ms lets any late conversion result arrive; it must neither replace the HTML page
    // nor fill the cache.
    WaitWithEventLoop([] { return false; }, 200);
    EXPECT_EQ(View->State(), TWebView::TState::Shown);
    EXPECT_TRUE(View->ShownPdf().empty());
    EXPECT_EQ(View->OfficeConverter().CacheSize(), 0u);
}

TEST_F(WebViewOfficeTest, ABrokenOfficeDocumentShowsWhyAndOffersTheDesktopsApplication) {
    const std::string broken = Folder / "broken.docx";
    // A .docx that LibreOffice cannot convert.
    WriteFile(broken, std::string("PK\3\4", 4) + "no document inside");
    std::vector<std::string> opened;
    // The view does not open the file itself; it hands the path to this callback when the button
    // is pressed.
    View->OnOpenWithDesktop = [&](const std::string& fileName) { opened.push_back(fileName); };
    ASSERT_TRUE(View->NavigateOffice(broken));
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(View->State(), TWebView::TState::Message);
    EXPECT_TRUE(View->MessageText().contains("could not convert")) << View->MessageText().toStdString();
    auto* button = View->findChild<QPushButton*>("btnOpenWithDesktop");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isHidden());
    button->click();
    EXPECT_EQ(opened, std::vector<std::string>{broken});
}

TEST(WebViewWithoutOffice, TheSheetSaysSoAndOffersTheDesktopsApplication) {
    TScratchFolder folder;
    // Points the converter at a program that does not exist, so no conversion can start.
    const test::TScopedEnv noOffice("PAXID_SOFFICE", folder / "no-soffice-here");
    const test::TScopedEnv temp("PAXID_TEMP_DIR", folder / "tmp");
    WriteFile(folder / "budget.xlsx", "anything");
    TWebView view;
    std::vector<std::string> opened;
    view.OnOpenWithDesktop = [&](const std::string& fileName) { opened.push_back(fileName); };
    int shown = 0;
    view.OnPageShown = [&] { ++shown; };
    ASSERT_TRUE(view.NavigateOffice(folder / "budget.xlsx"));
    // NavigateOffice sets the message synchronously; OnPageShown follows from the event loop, and
    // the wait expects exactly one call.
    EXPECT_EQ(view.State(), TWebView::TState::Message);
    EXPECT_TRUE(view.MessageText().contains("LibreOffice is not installed")) << view.MessageText().toStdString();
    EXPECT_TRUE(view.MessageText().contains("budget.xlsx"));
    EXPECT_TRUE(WaitWithEventLoop([&] { return shown == 1; }, 5000));
    auto* button = view.findChild<QPushButton*>("btnOpenWithDesktop");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isHidden());
    button->click();
    EXPECT_EQ(opened, std::vector<std::string>{folder / "budget.xlsx"});
    EXPECT_EQ(view.Browser(), nullptr) << "no engine is started for a message";
}

}  // namespace
}  // namespace paxid
