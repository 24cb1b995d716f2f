/*
 * Checks TXml unpacking of XML documents: e-documents whose Content elements carry Base64 data
 * labelled by MIME type, visualisation lists, and documents that point to a stylesheet. The first
 * stylesheet's rendering is reported first, followed by the attachments in document order. Images
 * in the rendering given as data URIs become files, and an external stylesheet is fetched through
 * a callback and the XML resaved to point at the local copy. Further tests require entities never
 * to be expanded and stylesheets to be refused reads outside allowed folders, file writes and
 * network access. The fixture's callbacks record every fetch, with its window value, and every
 * message shown.
 */
#include "document/pXMLTools.h"

#include "containers/ContainerTestSupport.h"
#include "foundation/pContentTypes.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"

#include <gtest/gtest.h>

#include <chrono>

namespace paxid {
namespace {

using test::FolderNames;
using test::ReadFile;
using test::RunCommand;
using test::WriteFile;

// Standard Base64 with '=' padding. Each full group of three bytes becomes four 6-bit indexes into
// the alphabet. For example, the single byte 'x' (120) gives n = 120 << 16; n >> 18 = 30 gives 'e'
// and the next six bits are 0, giving 'A', so the result is "eA==".
std::string Base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16 |
                                std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        text += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    // One or two bytes left over become two or three characters, padded to four with '='.
    if (i + 1 == bytes.size()) {
        const std::uint32_t n = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        text += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t n = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16 |
                                std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        text += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return text;
}

// The explicit lengths keep the embedded zero bytes that a C-string constructor would cut off.
const std::string kPdfBytes = "%PDF-1.4\n% a test document\n%%EOF\n";
const std::string kTiffBytes = std::string("II*\0\x08\0\0\0", 8) + "tiff body";
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "png body";

// The e-document stylesheet: renders the title and keeps an image given as a data URI.
std::string EDocumentStylesheet(const std::string& extra = "") {
    // Renders the title from /p:BKeDoc/p:Glava/p:Naslov and an image as a PNG data URI. The extra
    // markup lets a test tell two stylesheets apart in the output.
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" xmlns:p=\"" +
           std::string(kEDocumentNamespace) +
           "\"><xsl:output method=\"html\"/><xsl:template match=\"/\"><html><body><h1><xsl:value-of "
           "select=\"/p:BKeDoc/p:Glava/p:Naslov\"/></h1><img src=\"data:image/png;base64," +
           Base64(kPngBytes) + "\"/>" + extra + "</body></html></xsl:template></xsl:stylesheet>";
}

// Each pair becomes one Vizualizacija/Content holding the data Base64-encoded with its MimeType.
// Attrs are pasted into every Content tag unchanged, and the title is always "Invoice 42".
std::string EDocument(const std::vector<std::pair<std::string, std::string>>& contents, const std::string& attrs = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BKeDoc xmlns=\"" +
                      std::string(kEDocumentNamespace) + "\"><Glava><Naslov>Invoice 42</Naslov></Glava><Vsebina>";
    for (const auto& [type, data] : contents) {
        xml += "<Vizualizacija><Content MimeType=\"" + type + "\"" + attrs + ">" + Base64(data) +
               "</Content></Vizualizacija>";
    }
    return xml + "</Vsebina></BKeDoc>\n";
}

// A fresh temporary folder per test; fetches and messages are recorded.
class XmlTest : public test::TTempFolderTest {
protected:
    // While FFetchFailures is above zero the fetch returns an empty path and counts down.
    // Otherwise it writes the e-document stylesheet to a file numbered by the fetch count, so
    // files are not overwritten, and returns that path.
    TXml MakeXml() {
        return TXml(
            [this](const std::string& reference, std::uintptr_t window) {
                FFetched.push_back(reference);
                FWindows.push_back(window);
                if (FFetchFailures > 0) {
                    --FFetchFailures;
                    return std::string();
                }
                const std::string local = FWork / ("fetched" + std::to_string(FFetched.size()) + ".xsl");
                WriteFile(local, EDocumentStylesheet());
                return local;
            },
            [this](const std::string& caption, const std::string& text) { FMessages.push_back(caption + ": " + text); });
    }
    // Every call overwrites the same doc.xml, so a test that calls it twice works on the last text
    // only.
    std::string Source(const std::string& xml) {
        const std::string path = FWork / "doc.xml";
        WriteFile(path, xml);
        return path;
    }
    static std::string Ext(const std::string& path) { return ExtractFileExt(path); }

    std::vector<std::string> FFetched;
    std::vector<std::uintptr_t> FWindows;
    std::vector<std::string> FMessages;
    // The number of upcoming fetches that return an empty path.
    int FFetchFailures = 0;
};

// Expected order: the .htm rendering, then the PDF and the TIFF as they appear. The stylesheet
// itself is not reported, and every file lands in the temporary folder.
TEST_F(XmlTest, EDocumentReportsTheRenderingFirstThenItsAttachmentsInOrder) {
    TXml xml = MakeXml();
    ASSERT_TRUE(xml.Unpack(Source(EDocument({{"application/pdf", kPdfBytes},
                                             {"image/tiff", kTiffBytes},
                                             {"text/xsl", EDocumentStylesheet()}}))));
    const std::vector<std::string> reported = xml.ReportedFiles();
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(Ext(reported[0]), ".htm");
    EXPECT_EQ(Ext(reported[1]), ".pdf");
    EXPECT_EQ(Ext(reported[2]), ".tif");
    EXPECT_EQ(ReadFile(reported[1]), kPdfBytes);
    EXPECT_EQ(ReadFile(reported[2]), kTiffBytes);
    EXPECT_EQ(xml.DefaultEncoding, "Base64");
    for (const std::string& file : reported) {
        EXPECT_EQ(ExtractFilePath(file), GetTempDir());
    }

    const std::string html = ReadFile(reported[0]);
    EXPECT_NE(html.find("<h1>Invoice 42</h1>"), std::string::npos) << html;
    const std::size_t src = html.find("src=\"");
    ASSERT_NE(src, std::string::npos);
    // The path between src=" and the next quote is the file the data URI was written to.
    const std::string image = html.substr(src + 5, html.find('"', src + 5) - src - 5);
    EXPECT_EQ(Ext(image), ".png") << "the data URI became a file";
    EXPECT_EQ(ReadFile(image), kPngBytes);
    EXPECT_TRUE(FMessages.empty());
}

// Only the rendering of the first stylesheet is reported, followed by the PDF; both stylesheets
// are still written out, which the count of five below relies on.
TEST_F(XmlTest, OnlyTheFirstStylesheetIsAppliedAndNoStylesheetIsReported) {
    TXml xml = MakeXml();
    xml.Unpack(Source(EDocument({{"text/xsl", EDocumentStylesheet("<p>first</p>")},
                                 {"application/pdf", kPdfBytes},
                                 {"text/xsl", EDocumentStylesheet("<p>second</p>")}})));
    const std::vector<std::string> reported = xml.ReportedFiles();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(ReadFile(reported[0]).find("first"), std::string::npos);
    EXPECT_EQ(Ext(reported[1]), ".pdf");
    // The rendering, its image, the PDF and both stylesheets were written.
    EXPECT_EQ(FolderNames(FTemp.Path()).size(), 5u);
}

// Without a Format attribute, e-document text is decoded as Base64, while a visualisation list's
// ContentType text is written as it stands in the XML, so "&amp;" stays escaped. A Format
// attribute overrides both. A V without Content adds no file, and with no stylesheet Unpack
// returns false.
TEST_F(XmlTest, TextContentsWithoutFormatDependOnTheStructure) {
    struct TCase {
        const char* Name;
        std::string Xml;
        std::string Expected;  // the written text file
    };
    const std::string visualizations =
        "<Doc><Visualizations><V><Content ContentType=\"text/plain\">plain &amp; raw</Content></V>"
        "<V><Other/></V></Visualizations></Doc>";
    const std::string withFormat =
        "<Doc><Visualizations><V><Content MimeType=\"text/plain\" Format=\"Base64\">" + Base64("decoded") +
        "</Content></V></Visualizations></Doc>";
    const std::vector<TCase> cases = {
        {"e-document: Base64 by default", EDocument({{"text/plain", "e-doc text"}}), "e-doc text"},
        {"visualisation list: written unchanged (as XML text)", visualizations, "plain &amp; raw"},
        {"a Format attribute decides", withFormat, "decoded"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TXml xml = MakeXml();
        EXPECT_FALSE(xml.Unpack(Source(row.Xml))) << "no transformation was made";
        ASSERT_EQ(xml.ReportedFiles().size(), 1u);
        EXPECT_EQ(ReadFile(xml.ReportedFiles()[0]), row.Expected);
    }
}

// The href "#Look" must find the stylesheet whose Id is "look" despite the different case. The xsl
// and d prefixes are declared only on doc, so the extracted stylesheet must keep those
// declarations for "//d:item" to resolve.
TEST_F(XmlTest, EmbeddedStylesheetKeepsTheNamespacesDeclaredAboveIt) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"#Look\"?>\n"
        "<doc xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" xmlns:d=\"urn:data\">"
        "<xsl:stylesheet version=\"1.0\" Id=\"look\"><xsl:template match=\"/\"><out><xsl:value-of "
        "select=\"//d:item\"/></out></xsl:template></xsl:stylesheet><d:item>embedded works</d:item></doc>";
    TXml xml = MakeXml();
    ASSERT_TRUE(xml.Unpack(Source(text)));
    ASSERT_EQ(xml.ReportedFiles().size(), 1u);
    EXPECT_NE(ReadFile(xml.TransformResult).find("embedded works"), std::string::npos);
}

// The stylesheet is given as child elements, not Base64, and its xsl prefix is declared on Doc.
// Its rendering is reported ahead of the plain-text note.
TEST_F(XmlTest, RawStylesheetInAVisualisationListUsesNamespacesDeclaredAboveIt) {
    const std::string text =
        "<Doc xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><Title>raw list</Title><Visualizations>"
        "<V><Content ContentType=\"text/xsl\"><xsl:stylesheet version=\"1.0\"><xsl:template match=\"/\">"
        "<p><xsl:value-of select=\"/Doc/Title\"/></p></xsl:template></xsl:stylesheet></Content></V>"
        "<V><Content ContentType=\"text/plain\">note</Content></V></Visualizations></Doc>";
    TXml xml = MakeXml();
    ASSERT_TRUE(xml.Unpack(Source(text)));
    ASSERT_EQ(xml.ReportedFiles().size(), 2u);
    EXPECT_NE(ReadFile(xml.ReportedFiles()[0]).find("raw list"), std::string::npos);
    EXPECT_EQ(ReadFile(xml.ReportedFiles()[1]), "note");
    EXPECT_TRUE(FMessages.empty());
}

// The first fetch returns empty, so the same reference is fetched a second time, each call
// receiving window value 77. Until the resaved XML is unpacked, it is the only file reported, and
// its processing instruction names the local StylesheetFile.
TEST_F(XmlTest, ExternalStylesheetIsFetchedAndTheXmlResavedPointingToIt) {
    const std::string source = Source(
        "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href='http://server.example/s.xsl'?>\n"
        "<Doc><Visualizations><V><Content ContentType=\"text/plain\">x</Content></V></Visualizations></Doc>");
    FFetchFailures = 1;
    TXml xml = MakeXml();
    ASSERT_TRUE(xml.Unpack(source, 77));
    EXPECT_EQ(FFetched, (std::vector<std::string>{"http://server.example/s.xsl", "http://server.example/s.xsl"}))
        << "an empty destination is fetched once more";
    EXPECT_EQ(FWindows, (std::vector<std::uintptr_t>{77, 77}));
    ASSERT_EQ(xml.ReportedFiles(), std::vector<std::string>{xml.OutputXml}) << "contents wait for the next level";
    const std::string resaved = ReadFile(xml.OutputXml);
    EXPECT_NE(resaved.find("<?xml-stylesheet type=\"text/xsl\" href=\"" + xml.StylesheetFile + "\"?>"),
              std::string::npos)
        << resaved;

    // The next level unpacks the copy: a local reference, so only its contents remain.
    TXml again = MakeXml();
    // Unpacking the resaved copy makes no further fetch and writes no new OutputXml.
    again.Unpack(xml.OutputXml);
    EXPECT_EQ(FFetched.size(), 2u);
    EXPECT_EQ(again.OutputXml, "");
    EXPECT_EQ(again.ReportedFiles().size(), 1u);
}

// Each case gives a false result, no reported files, no child names and an empty temporary folder.
// An href that is neither a fragment nor an absolute URL counts as no stylesheet.
TEST_F(XmlTest, PlainOrBrokenXmlReportsNothing) {
    struct TCase {
        const char* Name;
        std::string Text;
    };
    const std::vector<TCase> cases = {
        {"plain XML", "<?xml version=\"1.0\"?><root><a>text</a></root>"},
        {"relative stylesheet", "<?xml-stylesheet href=\"local.xsl\"?><root/>"},
        {"not well formed", "<root><a></root>"},
        {"not XML at all", std::string("\x89PNG\0\0", 6)},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TXml xml = MakeXml();
        EXPECT_FALSE(xml.Unpack(Source(row.Text)));
        EXPECT_TRUE(xml.ReportedFiles().empty());
        EXPECT_TRUE(XmlChildNames(FWork / "doc.xml", 0, {}, {}).empty());
    }
    EXPECT_TRUE(XmlChildNames(FWork / "missing.xml", 0, {}, {}).empty());
    EXPECT_TRUE(FolderNames(FTemp.Path()).empty());
}

// A stylesheet that does not parse yields one message captioned "Error". Unpack returns false, but
// the PDF after it is still written and reported.
TEST_F(XmlTest, AFailingEDocumentStylesheetIsShownAsErrorAndUnpackingGoesOn) {
    TXml xml = MakeXml();
    EXPECT_FALSE(xml.Unpack(Source(EDocument({{"text/xsl", "<xsl:stylesheet broken"}, {"application/pdf", kPdfBytes}}))));
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0].rfind("Error: ", 0), 0u) << FMessages[0];
    ASSERT_EQ(xml.ReportedFiles().size(), 1u);
    EXPECT_EQ(Ext(xml.ReportedFiles()[0]), ".pdf");
}

// The secret file lies beside the document. Its text must not appear in any written file, and each
// case must finish within two seconds with every file under 100000 bytes.
TEST_F(XmlTest, ExternalEntitiesAndEntityBombsAreNeverExpanded) {
    const std::string secret = FWork / "secret.txt";
    WriteFile(secret, "TOP-SECRET-CONTENT");
    struct TCase {
        const char* Name;
        std::string Xml;
    };
    // Entities b to k each refer ten times to the one before, so expanding &k; would mean 10^10
    // copies of a's 60 characters.
    std::string laughs = "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c) {
        const std::string previous(1, static_cast<char>(c - 1));
        laughs += "<!ENTITY " + std::string(1, c) + " \"";
        for (int i = 0; i < 10; ++i) {
            laughs += "&" + previous + ";";
        }
        laughs += "\">";
    }
    laughs += "]><Doc><Visualizations><V><Content ContentType=\"text/plain\">&k;</Content></V></Visualizations></Doc>";
    const std::vector<TCase> cases = {
        {"external entity in content",
         "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + secret +
             "\">]><Doc><Visualizations><V><Content ContentType=\"text/plain\">&x;</Content></V>"
             "</Visualizations></Doc>"},
        {"external DTD", "<?xml version=\"1.0\"?><!DOCTYPE d SYSTEM \"file://" + secret + "\"><Doc/>"},
        {"billion laughs", laughs},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const auto start = std::chrono::steady_clock::now();
        TXml xml = MakeXml();
        EXPECT_FALSE(xml.Unpack(Source(row.Xml)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        for (const std::string& name : FolderNames(FTemp.Path())) {
            EXPECT_EQ(ReadFile(FTemp / name).find("TOP-SECRET"), std::string::npos) << name;
            EXPECT_LT(test::ReadFile(FTemp / name).size(), 100000u) << name;
        }
    }
}

// Counts log lines that contain "denied" or "refused". The log keeps growing across cases, so
// callers compare the count before and after.
std::size_t RefusalsLogged() {
    const std::vector<std::string> log = LogLines();
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find("denied") != std::string::npos || line.find("refused") != std::string::npos;
    }));
}

// Each case makes one refusal: reading outside the allowed folders by path, by file URL or over
// the network, or writing a file with exsl:document or xsl:document. The refusal stops the
// transformation with one message, an empty TransformResult and a new refusal line in the log, and
// nothing is written or copied.
TEST_F(XmlTest, StylesheetsCannotReadElsewhereWriteFilesOrReachTheNetwork) {
    const test::TScratchFolder outside;  // neither beside the document nor the temporary folder
    const std::string secret = outside / "secret.xml";
    WriteFile(secret, "<s>TOP-SECRET-CONTENT</s>");
    const std::string written = outside / "written.html";
    struct TCase {
        const char* Name;
        std::string Body;  // inside the template
        bool Aborts;       // the refusal stops the transformation
    };
    const std::vector<TCase> cases = {
        {"document() outside the allowed folders", "<xsl:value-of select=\"document('" + secret + "')\"/>", true},
        {"document() of a file URL outside", "<xsl:value-of select=\"document('file://" + secret + "')\"/>", true},
        {"document() over the network", "<xsl:value-of select=\"document('http://127.0.0.1:9/x.xml')\"/>", true},
        {"exsl:document writes a file",
         "<exsl:document href=\"" + written + "\">x</exsl:document>", true},
        {"xsl:document writes a file", "<xsl:document href=\"" + written + "\">x</xsl:document>", true},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        FMessages.clear();
        const std::size_t refusalsBefore = RefusalsLogged();
        const std::string style = "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\""
                                  " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
                                  "<xsl:template match=\"/\"><html>" + row.Body + "</html></xsl:template></xsl:stylesheet>";
        TXml xml = MakeXml();
        xml.Unpack(Source(EDocument({{"text/xsl", style}})));
        EXPECT_FALSE(std::filesystem::exists(written));
        for (const std::string& name : FolderNames(FTemp.Path())) {
            EXPECT_EQ(ReadFile(FTemp / name).find("TOP-SECRET"), std::string::npos) << name;
        }
        EXPECT_EQ(FMessages.size(), row.Aborts ? 1u : 0u);
        EXPECT_EQ(xml.TransformResult.empty(), row.Aborts);
        EXPECT_GT(RefusalsLogged(), refusalsBefore) << "refused by the security preferences";
    }

    // Files beside the document stay readable, named in full or relative to the document.
    WriteFile(FWork / "beside.xml", "<b>beside text</b>");
    // A full path, a bare name and "./" are all resolved against the document's folder and
    // allowed.
    for (const std::string& name : {FWork / "beside.xml", std::string("beside.xml"), std::string("./beside.xml")}) {
        SCOPED_TRACE(name);
        const std::string style = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                  "<xsl:template match=\"/\"><html><xsl:value-of select=\"document('" + name +
                                  "')\"/></html></xsl:template></xsl:stylesheet>";
        TXml xml = MakeXml();
        xml.Unpack(Source(EDocument({{"text/xsl", style}})));
        ASSERT_FALSE(xml.TransformResult.empty());
        EXPECT_NE(ReadFile(xml.TransformResult).find("beside text"), std::string::npos);
    }
}

// A data-image subtype becomes the extension only when it has no slash, dot-dot path or space and
// is not empty; otherwise ".bin" is used. ExtractDataImages takes only img src values with a data
// URI, so the plain src and the URI inside alt write nothing, leaving one file holding the decoded
// "x".
TEST_F(XmlTest, DataImageSubtypesBecomeExtensionsOnlyWhenSafe) {
    struct TCase {
        const char* Subtype;
        const char* Ext;
    };
    for (const TCase row : {TCase{"png", ".png"}, TCase{"svg+xml", ".svg+xml"}, TCase{"x-icon", ".x-icon"},
                            TCase{"../../evil", ".bin"}, TCase{"a/b", ".bin"}, TCase{"", ".bin"},
                            TCase{"p ng", ".bin"}}) {
        SCOPED_TRACE(row.Subtype);
        EXPECT_EQ(DataImageExtension(row.Subtype), row.Ext);
    }
    TXmlDocument doc = TXmlDocument::LoadText("<html><img src=\"data:image/../../evil;base64," + Base64("x") +
                                              "\"/><img src=\"plain.png\"/><img alt=\"data:image/png;base64,AA\"/></html>");
    TXml xml = MakeXml();
    xml.ExtractDataImages(doc);
    const std::vector<std::string> files = FolderNames(FTemp.Path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Ext(files[0]), ".bin");
    EXPECT_EQ(ReadFile(FTemp / files[0]), "x");
}

// Newlines, carriage returns and spaces are skipped rather than failing the decode, and an empty
// input gives an empty result.
TEST(XmlBase64, DecodesSkippingWhatIsNotOfTheAlphabet) {
    EXPECT_EQ(DecodeBase64("aGVs\nbG8g\r\nd29y bGQ="), "hello world");
    EXPECT_EQ(DecodeBase64(Base64(kTiffBytes)), kTiffBytes);
    EXPECT_EQ(DecodeBase64(""), "");
}

}  // namespace
}  // namespace paxid
