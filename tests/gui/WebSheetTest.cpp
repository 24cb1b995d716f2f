// Web, XML and office pages in the window: opened as a user opens them, typed
// and unpacked by the real loader, shown in the web sheet by the real web
// engine and LibreOffice.
#include "support/EventLoopWait.h"
#include "GuiTestSupport.h"
#include "document/pXMLTools.h"
#include "foundation/pContentTypes.h"
#include "platform/office/OfficeConverter.h"
#include "views/pOLEView.h"
#include "views/pWebView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

namespace paxid {
namespace {

using test::WaitWithEventLoop;

// Encodes bytes as standard Base64: each byte is shifted into value, and bits counts the unread
// bits above the next 6-bit group, starting at -6 so the first byte leaves 2. For the single byte
// 0x4D, bits becomes 2, the group 0x4D >> 2 = 19 is written, and bits drops to -4.
std::string Base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    unsigned value = 0;
    int bits = -6;
    for (const unsigned char c : bytes) {
        value = (value << 8) + c;
        bits += 8;
        while (bits >= 0) {
            text += alphabet[(value >> bits) & 63];
            bits -= 6;
        }
    }
    // Two or four bits are left over; shifting value left by 8 pads them with zeros into one last
    // group. Continuing 0x4D: (0x4D00 >> 4) & 63 = 16.
    if (bits > -6) {
        text += alphabet[((value << 8) >> (bits + 8)) & 63];
    }
    // Pads to a multiple of four characters: one trailing byte gives two characters and "==", two
    // trailing bytes give three characters and "=".
    while (text.size() % 4 != 0) {
        text += '=';
    }
    return text;
}

// Fixture around a TViewerFixture, with helpers that read which tab of the main window is current
// and what text the web view holds.
class WebSheetTest : public ::testing::Test {
protected:
    QString CurrentSheet() const {
        return Viewer.Window->findChild<QTabWidget*>("pcMain")->currentWidget()->objectName();
    }
    TWebView* Web() const { return Viewer.Window->WebView(); }

    // toPlainText answers through a callback, so the event loop runs until the callback sets done;
    // on timeout the expectation fails and an empty string is returned.
    QString PlainText() {
        QString text;
        bool done = false;
        Web()->Browser()->page()->toPlainText([&](const QString& result) {
            text = result;
            done = true;
        });
        EXPECT_TRUE(WaitWithEventLoop([&] { return done; }, 20000));
        return text;
    }

    test::TViewerFixture Viewer;
};

// The stylesheet prints the document's Naslov under Glava and travels Base64-encoded in a text/xsl
// Content element. The sheet must then show an .htm location holding "Rendered: Invoice 42", so
// the transformation was run rather than the raw XML shown.
TEST_F(WebSheetTest, AnXmlEDocumentShowsItsRenderingByItsOwnStylesheet) {
    const std::string stylesheet =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" xmlns:p=\"" +
        std::string(kEDocumentNamespace) +
        "\"><xsl:output method=\"html\"/><xsl:template match=\"/\"><html><body><h1>Rendered: <xsl:value-of "
        "select=\"/p:BKeDoc/p:Glava/p:Naslov\"/></h1></body></html></xsl:template></xsl:stylesheet>";
    const std::string document = Viewer.Folder / "invoice.xml";
    test::WriteFile(document, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BKeDoc xmlns=\"" +
                                  std::string(kEDocumentNamespace) +
                                  "\"><Glava><Naslov>Invoice 42</Naslov></Glava><Vsebina><Vizualizacija>"
                                  "<Content MimeType=\"text/xsl\">" +
                                  Base64(stylesheet) + "</Content></Vizualizacija></Vsebina></BKeDoc>\n");
    Viewer.Open({document});
    ASSERT_TRUE(Viewer.WaitLoaded());
    ASSERT_GE(Viewer.Root().ContentCount(), 1);
    ASSERT_TRUE(WaitWithEventLoop([&] { return Web()->State() == TWebView::TState::Shown; }, 120000))
        << Web()->MessageText().toStdString();
    EXPECT_EQ(CurrentSheet(), "tsWeb");
    EXPECT_EQ(Viewer.Window->CurrentView(), Web());
    EXPECT_EQ(ExtractFileExt(Web()->Location()), ".htm");
    EXPECT_TRUE(PlainText().contains("Rendered: Invoice 42"));
}

// A .docx is read as one OLE-typed item yet shown as a PDF in the web sheet. Clearing the list
// must empty the view, delete that PDF file and return the main window to the tsProgram sheet.
TEST_F(WebSheetTest, AnOfficePageIsShownAsPdfAndItsConversionGoesWithTheDocument) {
    if (!TOfficeConverter().Available()) {
        GTEST_SKIP() << "soffice is not installed: office pages cannot be tested here";
    }
    const std::string letter = Viewer.Folder / "letter.docx";
    ASSERT_EQ(test::RunCommand(std::string(PAXID_SOURCE_DIR) + "/tests/office/make-office-document docx 'Letter page' '" +
                               letter + "'"),
              0);
    Viewer.Open({letter});
    ASSERT_TRUE(Viewer.WaitLoaded());
    ASSERT_EQ(Viewer.Root().ContentCount(), 1);
    EXPECT_EQ(Viewer.Root().ContentItem(0)->DLType, dltFileOLE);
    ASSERT_TRUE(WaitWithEventLoop([&] { return Web()->State() == TWebView::TState::Shown; }, 120000))
        << Web()->MessageText().toStdString();
    EXPECT_EQ(CurrentSheet(), "tsWeb") << "office pages show in the web sheet, not the OLE sheet";
    const std::string pdf = Web()->ShownPdf();
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(test::RunCapturingOutput("pdftotext '" + pdf + "' -").Out.find("Letter page") != std::string::npos, true);

    // The OLE sheet has its frame and never shows a page.
    auto* oleView = Viewer.Window->findChild<TOLEView*>("OLEView");
    ASSERT_NE(oleView, nullptr);
    EXPECT_FALSE(oleView->HasDocument());

    Viewer.Window->Click("miClear");
    EXPECT_EQ(Web()->State(), TWebView::TState::Empty);
    // access with F_OK returns nonzero when the path no longer exists.
    EXPECT_NE(::access(pdf.c_str(), F_OK), 0) << "the conversion outlived its document";
    EXPECT_EQ(CurrentSheet(), "tsProgram");
}

}  // namespace
}  // namespace paxid
