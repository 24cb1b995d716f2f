// Stopping the loader in the middle of each long step, and the bounds that
// keep hostile documents from growing without end. Every document is made
// here; the stop latency is the time Clear or StopAllLevelsExpandThread takes
// to return once the step is busy.
#include "EngineSupport.h"
#include "support/BlankPdf.h"

#include "document/pCabinet.h"
#include "document/pXMLTools.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "retrieval/pDL.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace paxid {
namespace {

using namespace std::chrono_literals;
using test::AddSource;
using test::LoadAll;
using test::WriteFile;
using TClock = std::chrono::steady_clock;

constexpr auto kStopBound = 500ms;

// Encodes bytes as standard Base64 with '=' padding so that a stylesheet can sit inside an XML
// element. Each full group of three bytes is packed into a 24-bit value, which is then read out as
// four 6-bit indices from shift 18 down to 0. For example, "Man" is 0x4D616E, which gives the
// indices 19, 22, 5 and 46, written as "TWFu".
std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t at = 0;
    // The condition at + 2 < size stops the loop at the last complete triple, so a remainder of
    // one or two bytes is left for the tail below.
    for (; at + 2 < bytes.size(); at += 3) {
        const unsigned value = (static_cast<unsigned char>(bytes[at]) << 16) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8) | static_cast<unsigned char>(bytes[at + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            text += kAlphabet[(value >> shift) & 63];
        }
    }
    // One leftover byte gives two characters plus "==". Two leftover bytes give three characters
    // plus "=". A missing second byte counts as zero in value.
    if (at < bytes.size()) {
        const unsigned value = (static_cast<unsigned char>(bytes[at]) << 16) |
                               (at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + 1]) << 8 : 0);
        text += kAlphabet[(value >> 18) & 63];
        text += kAlphabet[(value >> 12) & 63];
        text += at + 1 < bytes.size() ? kAlphabet[(value >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// Shared opening of every stylesheet built here: XSLT 1.0 with its standard namespace.
constexpr const char* kXslHead = R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)xsl";

// Calls itself twice per level, depth levels deep: 2^depth calls, no output.
std::string RecursingStylesheet(int depth) {
    // The depth is spliced into the first call as a number, and &gt; keeps the comparison legal
    // inside an attribute. With depth 40, as the tests use it, the calls far outlast every time
    // limit here, so only a stop or a bound can end the transform.
    return std::string(kXslHead) + R"xsl(
<xsl:template match="/"><xsl:call-template name="r"><xsl:with-param name="n" select=")xsl" + std::to_string(depth) +
           R"xsl("/></xsl:call-template></xsl:template>
<xsl:template name="r"><xsl:param name="n"/><xsl:if test="$n &gt; 0">
<xsl:call-template name="r"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
<xsl:call-template name="r"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
</xsl:if></xsl:template></xsl:stylesheet>)xsl";
}

// Doubles a string 39 times (a terabyte at the end).
std::string DoublingStylesheet() {
    // Each call passes concat($s, $s) and n - 1. The length starts at 2 and reaches 2 * 2^39 =
    // 2^40 characters. Only string-length is written, so memory grows while the output stays tiny.
    return std::string(kXslHead) + R"xsl(
<xsl:template match="/"><xsl:call-template name="d"><xsl:with-param name="s" select="'ab'"/>
<xsl:with-param name="n" select="39"/></xsl:call-template></xsl:template>
<xsl:template name="d"><xsl:param name="s"/><xsl:param name="n"/><xsl:choose>
<xsl:when test="$n &gt; 0"><xsl:call-template name="d"><xsl:with-param name="s" select="concat($s, $s)"/>
<xsl:with-param name="n" select="$n - 1"/></xsl:call-template></xsl:when>
<xsl:otherwise><xsl:value-of select="string-length($s)"/></xsl:otherwise></xsl:choose></xsl:template>
</xsl:stylesheet>)xsl";
}

// for-each over every node, six deep, writing an element each time.
std::string NestedForEachStylesheet() {
    // Six for-each levels wrapped around <x/>. With N nodes in the input, the output holds N^6
    // elements. The 40 items of XmlWithEmbeddedStylesheet already give 80 nodes, so that is at
    // least 80^6.
    std::string body = "<x/>";
    for (int level = 0; level < 6; ++level) {
        body = "<xsl:for-each select=\"//node()\">" + body + "</xsl:for-each>";
    }
    return std::string(kXslHead) + "<xsl:template match=\"/\"><out>" + body + "</out></xsl:template></xsl:stylesheet>";
}

// An e-document whose only content is the stylesheet that renders it.
std::string EDocumentWithStylesheet(const std::string& stylesheet) {
    // The stylesheet is carried Base64-encoded in a Content element marked text/xsl, under the
    // namespace kEDocumentNamespace, with no other content beside it.
    return std::string("<?xml version=\"1.0\"?>\n<paxid:BKeDoc xmlns:paxid=\"") + std::string(kEDocumentNamespace) +
           "\"><paxid:Vsebina><paxid:Vizualizacija><paxid:Content MimeType=\"text/xsl\">" + Base64(stylesheet) +
           "</paxid:Content></paxid:Vizualizacija></paxid:Vsebina></paxid:BKeDoc>\n";
}

// An XML file that carries its stylesheet inside itself, with some nodes to walk.
std::string XmlWithEmbeddedStylesheet(std::string stylesheet) {
    // Inserting id="s" before the version attribute lets href="#s" in the processing instruction
    // below point at this stylesheet element. find relies on kXslHead's version attribute being
    // present.
    stylesheet.insert(stylesheet.find(" version=\"1.0\""), " id=\"s\"");
    // Forty item elements, each with a text child, give the for-each and count stylesheets nodes
    // to walk.
    std::string items;
    for (int i = 0; i < 40; ++i) {
        items += "<item>" + std::to_string(i) + "</item>";
    }
    return "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"#s\"?>\n<doc>" + stylesheet + items +
           "</doc>\n";
}

using test::BlankPdf;

// A bitonal TIFF of pages one-pixel pages, written with libtiff.
void MakeManyPageTiff(const std::string& path, int pages) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    // One byte holds each page's single 1-bit pixel. The same zero byte is written for every page.
    unsigned char row = 0;
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
        TIFFWriteScanline(tiff, &row, 0, 0);
        // TIFFWriteDirectory closes the current page, so 20000 iterations leave 20000 directories,
        // each holding a 1x1 image.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

// A cabinet whose one content entry inflates to size zero bytes.
void MakeCabinetWithLargeEntry(const std::string& path, const std::string& scratch, std::int64_t size) {
    // The entry's data comes from a sparse file. truncate grows an empty file to size zero bytes
    // without writing them, and deflate keeps the archive small.
    const std::string zeros = scratch + "/zeros.tif";
    // The comma expression first writes the empty file, then hands its path to truncate.
    ASSERT_EQ(::truncate((WriteFile(zeros, ""), zeros).c_str(), size), 0);
    // The cabinet's list names pxdtmp1.tif, the one content entry added below.
    WriteFile(scratch + "/_PaxidList.Paxid", "pxdtmp1.tif;1\r\n");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    const zip_int64_t entry = zip_file_add(archive, "pxdtmp1.tif", zip_source_file(archive, zeros.c_str(), 0, -1), 0);
    // Deflate level 1, zlib's fastest, keeps building a 256 MiB entry quick, and runs of zeros
    // compress well at any level.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(entry), ZIP_CM_DEFLATE, 1);
    zip_file_add(archive, "_PaxidList.Paxid",
                 zip_source_file(archive, (scratch + "/_PaxidList.Paxid").c_str(), 0, -1), 0);
    ASSERT_EQ(zip_close(archive), 0);
    // zip_close has already read the source by this point, so the sparse file can go and only the
    // archive remains.
    std::filesystem::remove(zeros);
}

// True when a part of an entry is being written into an extraction folder below temp.
bool ExtractionRunning(const std::string& temp) {
    // The error_code overload makes a missing or vanishing folder end the walk instead of
    // throwing, and the result is then false.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp, error)) {
        // rfind at position 0 matches only the prefix .pxdextract.
        if (entry.path().filename().string().rfind(".pxdextract", 0) == 0) {
            return true;
        }
    }
    return false;
}

// True when a log line holds text; with a marker, only the lines after the
// marker's last line count (the log keeps a bounded number of lines).
bool LogHas(const std::string& text, const std::string& marker = {}) {
    const std::vector<std::string> lines = LogLines();
    auto from = lines.begin();
    if (!marker.empty()) {
        // Searching from the end finds the latest marker. base() of that reverse iterator points
        // just past the marker line, so only later lines are scanned. When no line holds the
        // marker, last is rend, base() is begin, and every line is scanned.
        const auto last = std::find_if(lines.rbegin(), lines.rend(),
                                       [&marker](const std::string& line) { return line.find(marker) != std::string::npos; });
        from = last.base();
    }
    return std::any_of(from, lines.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Each test gets its own scratch folder with PAXID_TEMP_DIR set to its tmp subfolder, a
// main-thread queue that the test pumps itself, and a page root bound to that queue. Declaration
// order matters: FFolder is built before FTemp uses it, and FMainThread before FRoot takes it, and
// they are destroyed in reverse order.
class ExpansionStopTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return FFolder / name; }

    // Pumps the main thread until condition holds; false after timeout.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
        // The condition is checked after each pump so that work needing main-thread events can
        // progress. The 2 ms sleep keeps the loop from spinning.
        const auto end = TClock::now() + timeout;
        while (TClock::now() < end) {
            FMainThread.ProcessPending();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // Loads the document setup adds, waits until busy says the long step is
    // running, then stops the loader with Clear and with
    // StopAllLevelsExpandThread in turn; each must return within the bound.
    void ExpectPromptStop(const std::function<void()>& setup, const std::function<bool(TClock::time_point)>& busy) {
        // Both rounds use the same root. The Clear at the end of each round empties it for the
        // next setup.
        for (const bool useClear : {true, false}) {
            SCOPED_TRACE(useClear ? "Clear" : "StopAllLevelsExpandThread");
            setup();
            FRoot.StartAllLevelsExpandThread();
            // started is taken before the wait so that time-based predicates such as RunningFor
            // measure from the start of loading.
            const auto started = TClock::now();
            ASSERT_TRUE(WaitUntil([&] { return busy(started); })) << "the step never got busy";
            // A load that has already finished would make the measured latency meaningless, so the
            // round stops here.
            ASSERT_TRUE(FRoot.IsLoading()) << "the step ended by itself before the stop";
            const auto stopping = TClock::now();
            EXPECT_TRUE(useClear ? FRoot.Clear() : FRoot.StopAllLevelsExpandThread());
            const auto latency = TClock::now() - stopping;
            EXPECT_LT(latency, kStopBound) << std::chrono::duration_cast<std::chrono::milliseconds>(latency).count()
                                           << " ms, after " << std::chrono::duration_cast<std::chrono::milliseconds>(stopping - started).count()
                                           << " ms of loading";
            EXPECT_FALSE(FRoot.IsLoading());
            // Whichever stop was used, this Clear must also succeed and leaves the root empty for
            // the next round.
            EXPECT_TRUE(FRoot.Clear());
        }
    }

    // True once the loader has run for at least the given time.
    static std::function<bool(TClock::time_point)> RunningFor(std::chrono::milliseconds time) {
        return [time](TClock::time_point started) { return TClock::now() - started >= time; };
    }

    test::TScratchFolder FFolder;
    test::TScopedEnv FTemp{"PAXID_TEMP_DIR", FFolder / "tmp"};
    TQueueMainThread FMainThread;
    TPageRoot FRoot{FMainThread};
    test::THttpServer FHttp;
};

TEST_F(ExpansionStopTest, ARecursingEDocumentStylesheetStopsPromptly) {
    // Forty levels mean about 2^40 template calls, so the transform is still busy once 300 ms have
    // passed.
    WriteFile(Path("edoc.xml"), EDocumentWithStylesheet(RecursingStylesheet(40)));
    ExpectPromptStop([this] { AddSource(FRoot, Path("edoc.xml")); }, RunningFor(300ms));
}

TEST_F(ExpansionStopTest, AStylesheetFromAStallingServerStopsPromptly) {
    // The headers promise 5000 bytes but the body holds one, so the download stalls after it.
    const test::TRawServer stalling("HTTP/1.1 200 OK\r\nContent-Type: text/xsl\r\nContent-Length: 5000\r\n\r\n<", true);
    WriteFile(Path("styled.xml"), "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"" +
                                      stalling.URL("/slow.xsl") + "\"?>\n<doc/>\n");
    // The 60-second stall allowance keeps the download from giving up by itself within the test,
    // so only the stop can end it.
    FRoot.Downloader().Limits.StallSeconds = 60;
    ExpectPromptStop([this] { AddSource(FRoot, Path("styled.xml")); }, RunningFor(300ms));
}

TEST_F(ExpansionStopTest, AManyPagePdfServedAsAnImageStopsBetweenPages) {
    // A 1500-page PDF is served under an image name and type. busy holds once the first page has
    // appeared, with many pages still to go.
    const std::string pdf = BlankPdf(1500);
    FHttp.Server().Get("/pages.png", [&pdf](const httplib::Request&, httplib::Response& response) {
        response.set_content(pdf, "image/png");
    });
    ExpectPromptStop([this] { AddSource(FRoot, FHttp.URL("/pages.png")); },
                     [this](TClock::time_point) { return FRoot.ContentCount() >= 1; });
}

TEST_F(ExpansionStopTest, ATiffOfManyPagesStopsBetweenThumbnails) {
    MakeManyPageTiff(Path("many.tif"), 20000);
    // Twenty thumbnails show that the page loop is under way with thousands of pages left.
    ExpectPromptStop([this] { AddSource(FRoot, Path("many.tif")); }, [this](TClock::time_point) { return FRoot.ContentCount() >= 20; });
}

TEST_F(ExpansionStopTest, ALargeCabinetEntryStopsInsideItsExtraction) {
    // 256 << 20 is 256 MiB of zeros in the one content entry.
    MakeCabinetWithLargeEntry(Path("large.paxidcab"), FFolder.Path(), std::int64_t{256} << 20);
    // Busy means an extraction file is present under the loader's temporary folder.
    ExpectPromptStop([this] { AddSource(FRoot, Path("large.paxidcab")); },
                     [this](TClock::time_point) { return ExtractionRunning(FFolder / "tmp"); });
    // Nothing of the interrupted extraction stays behind.
    EXPECT_FALSE(ExtractionRunning(FFolder / "tmp"));
}

// The paxid tool, run as a user runs it, stops on SIGINT and SIGTERM: its
// loader ends, its temporary files go and it exits with status 5.
TEST_F(ExpansionStopTest, PaxidStopsOnSigintAndSigterm) {
    // More than one data notification's worth of bytes, so the download's file exists, then nothing more.
    const test::TRawServer stalling(
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 99999999\r\n\r\n" + std::string(600000, 'x'), true);
    // The child's temporary and configuration folders both lie in this test's scratch folder, so
    // its files can be counted from here.
    const std::string temp = FFolder / "cli-tmp";
    const std::string config = FFolder / "cli-config";
    const std::string url = stalling.URL("/slow.png");
    // Counts entries whose names start with pxdtmp. A missing folder counts zero through the
    // error_code overload.
    const auto temporaryFiles = [&temp] {
        int count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
            count += entry.path().filename().string().rfind("pxdtmp", 0) == 0;
        }
        return count;
    };
    const struct {
        const char* Name;
        int Signal;
        int Count;  // signals sent one after the other
    } rows[] = {{"SIGINT", SIGINT, 1}, {"SIGTERM", SIGTERM, 1}, {"SIGINT twice", SIGINT, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string tempEnv = "PAXID_TEMP_DIR=" + temp;
        const std::string configEnv = "PAXID_CONFIG_DIR=" + config;
        // argv and envp strings are built before fork, so the child calls only open, dup2, execve
        // and _exit, which POSIX allows after fork in a process with threads.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            // envp holds only the two variables, so the child uses the folders above. Exit code
            // 127 marks a failed exec.
            char* const argv[] = {const_cast<char*>(PAXID_BINARY), const_cast<char*>("pages"), const_cast<char*>(url.c_str()),
                                  nullptr};
            char* const envp[] = {const_cast<char*>(tempEnv.c_str()), const_cast<char*>(configEnv.c_str()), nullptr};
            ::execve(PAXID_BINARY, argv, envp);
            ::_exit(127);
        }
        // Stopped while the download is under way: its temporary file exists.
        EXPECT_TRUE(WaitUntil([&] { return temporaryFiles() > 0; }, 20s));
        std::this_thread::sleep_for(100ms);
        // Latency is measured from just before the first signal to the moment waitpid sees the
        // child end.
        const auto signalled = TClock::now();
        for (int i = 0; i < row.Count; ++i) {
            ::kill(child, row.Signal);
        }
        int status = 0;
        pid_t ended = 0;
        // Polling with WNOHANG every millisecond for up to 20 s keeps the measured latency close
        // to the real exit time, and a hung child cannot block the test.
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && TClock::now() - signalled < 20s) {
            std::this_thread::sleep_for(1ms);
        }
        const auto latency = TClock::now() - signalled;
        // A child still running after 20 s is killed and reaped, so no process outlives the test
        // when the next assertion fails.
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ASSERT_EQ(ended, child) << "paxid did not end";
        EXPECT_LT(latency, kStopBound) << std::chrono::duration_cast<std::chrono::milliseconds>(latency).count() << " ms";
        // The child must exit normally, not die from the signal, and its status must be 5.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 5);
        if (row.Count == 1) {
            EXPECT_EQ(temporaryFiles(), 0) << "the document's temporary files are deleted";
        }
    }
}

// ---- bounds ---------------------------------------------------------------------

TEST_F(ExpansionStopTest, ListsAndCabinetsThatNameThemselvesExpandOnce) {
    // Each cabinet is a zip of only _PaxidList.Paxid. makeCabinet rewrites that list in this
    // folder before zipping it with the external zip command.
    const std::string cabinetFolder = Path("cab");
    std::filesystem::create_directory(cabinetFolder);
    const auto makeCabinet = [&](const std::string& name, const std::string& list) {
        WriteFile(cabinetFolder + "/_PaxidList.Paxid", list);
        ASSERT_EQ(test::RunCommand("cd '" + cabinetFolder + "' && zip -q '" + Path(name) + "' _PaxidList.Paxid"), 0);
    };
    // The list names the cabinet's own full path twice.
    makeCabinet("self.paxidcab", Path("self.paxidcab") + "\r\n" + Path("self.paxidcab") + "\r\n");
    makeCabinet("ownlist.paxidcab", "_PaxidList.Paxid\r\n_PaxidList.Paxid\r\n");
    std::string tenTimes;
    for (int i = 0; i < 10; ++i) {
        tenTimes += "ten.paxid\r\n";
    }
    WriteFile(Path("ten.paxid"), tenTimes);
    WriteFile(Path("twice.paxid"), "twice.paxid\r\ntwice.paxid\r\n");
    WriteFile(Path("a.paxid"), "b.paxid\r\n");
    WriteFile(Path("b.paxid"), "a.paxid\r\n");
    const struct {
        const char* Name;
        const char* Source;
        int Nodes;  // the source, what it names once, and the repeats left unexpanded
        bool Loops = true;
    } rows[] = {
        {"a list naming itself twice", "twice.paxid", 3},
        {"a list naming itself ten times", "ten.paxid", 11},
        {"two lists naming each other", "a.paxid", 3},
        // The cabinet is not among its own entries: its list may not name it.
        {"a cabinet whose list names the cabinet twice", "self.paxidcab", 2, false},
        {"a cabinet whose list names its own list twice", "ownlist.paxidcab", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // A marker logged before each case lets LogHas look only at that case's lines.
        const std::string marker = std::string("loading the case: ") + row.Name;
        WriteLog(nullptr, marker);
        AddSource(FRoot, Path(row.Source));
        const auto start = TClock::now();
        LoadAll(FRoot, FMainThread);
        // Five seconds bounds the case, since a list expanded again and again would not finish.
        EXPECT_LT(TClock::now() - start, 5s);
        // Traced from the Nodes rule: twice.paxid gives source 1 + one expansion 1 + one
        // unexpanded repeat 1 = 3, and ten.paxid gives 1 + 1 + 9 = 11.
        EXPECT_EQ(FRoot.NodeCount(), row.Nodes);
        EXPECT_EQ(LogHas("ExpandOneLevel loop: ", marker), row.Loops) << "the loop is logged";
        EXPECT_TRUE(FRoot.Clear());
    }
}

TEST_F(ExpansionStopTest, TheTreeStopsGrowingAtItsNodeBound) {
    std::string list;
    for (int i = 0; i < 100; ++i) {
        list += "missing" + std::to_string(i) + ".png\r\n";
    }
    WriteFile(Path("hundred.paxid"), list);
    // With 100 entries and MaxNodes 50, the count must stop at exactly 50 and the bound must be
    // logged.
    FRoot.Limits.MaxNodes = 50;
    AddSource(FRoot, Path("hundred.paxid"));
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(FRoot.NodeCount(), 50);
    EXPECT_TRUE(LogHas("nodes, its bound"));
}

TEST_F(ExpansionStopTest, PagesOfOneFileStopAtTheirBound) {
    test::MakeImage(Path("eight.tif"), 8);
    const std::string tiff = test::ReadFile(Path("eight.tif"));
    FHttp.Server().Get("/eight.tif", [&tiff](const httplib::Request&, httplib::Response& response) {
        response.set_content(tiff, "image/tiff");
    });
    // The same eight-page TIFF is read from disk and over HTTP. With MaxPagesPerFile set to 5,
    // both must give 5 content items.
    FRoot.Limits.MaxPagesPerFile = 5;
    for (const std::string& source : {Path("eight.tif"), FHttp.URL("/eight.tif")}) {
        SCOPED_TRACE(source);
        AddSource(FRoot, source);
        LoadAll(FRoot, FMainThread);
        EXPECT_EQ(FRoot.ContentCount(), 5);
        EXPECT_TRUE(FRoot.Clear());
    }
}

TEST_F(ExpansionStopTest, AListLineAboveItsBoundIsSkippedWithoutWaiting) {
    test::MakeImage(Path("a.png"));
    // 8 << 20 is 8 MiB of 'x' with no line end, far above the 65536-byte bound named in the log.
    // The first line must still yield a.png.
    WriteFile(Path("long.paxid"), "a.png\r\n" + std::string(std::size_t{8} << 20, 'x'));  // no line end
    AddSource(FRoot, Path("long.paxid"));
    LoadAll(FRoot, FMainThread);
    ASSERT_EQ(FRoot.ContentCount(), 1);
    EXPECT_EQ(ExtractFileName(FRoot.ContentItem(0)->URLName), "a.png");
    // An unfinished list is read again up to 20 times; one with an over-long line is read once.
    const std::vector<std::string> lines = LogLines();
    // Exactly one such log line shows the list was read once, not retried as unfinished.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("is longer than 65536 bytes") != std::string::npos; }),
              1);
}

TEST_F(ExpansionStopTest, TransformationsPastTheirBoundsFallBackToTheXmlItself) {
    // 64 << 20 bytes is 64 MiB of memory, together with 3 seconds of time, for each
    // transformation.
    FRoot.Limits.MaxXslMemoryBytes = std::int64_t{64} << 20;
    FRoot.Limits.MaxXslSeconds = 3;
    // One expression of about 100^5 steps: never interrupted between instructions.
    std::string select = "count(//node())";
    // Four wraps put one count(//node()[...]) inside another's predicate, so each inner count runs
    // once per node of the level above, giving five nested node walks. &gt; escapes the comparison
    // inside the attribute.
    for (int level = 0; level < 4; ++level) {
        select = "count(//node()[" + select + " &gt; 0])";
    }
    const std::string longXPath = std::string(kXslHead) + "<xsl:template match=\"/\"><out><xsl:value-of select=\"" +
                                  select + "\"/></out></xsl:template></xsl:stylesheet>";
    const struct {
        const char* Name;
        std::string Stylesheet;
        const char* Logged;  // how the end is logged
    } rows[] = {
        {"a string doubled 39 times", DoublingStylesheet(), "the transformation was ended"},
        {"for-each over every node six deep", NestedForEachStylesheet(), "the transformation was ended"},
        {"two calls per level, 40 levels", RecursingStylesheet(40), "the transformation was ended"},
        {"one XPath expression of ten billion steps", longXPath, "the transformation failed"},
    };
    // Each case must end within 10 s, leave one content item that is the XML file itself, and log
    // how the transformation ended after its marker.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string marker = std::string("loading the case: ") + row.Name;
        WriteLog(nullptr, marker);
        WriteFile(Path("hostile.xml"), XmlWithEmbeddedStylesheet(row.Stylesheet));
        AddSource(FRoot, Path("hostile.xml"));
        const auto start = TClock::now();
        LoadAll(FRoot, FMainThread);
        EXPECT_LT(TClock::now() - start, 10s);
        ASSERT_EQ(FRoot.ContentCount(), 1);
        EXPECT_EQ(FRoot.ContentItem(0)->URLName, Path("hostile.xml")) << "the XML is shown as itself";
        EXPECT_TRUE(LogHas(row.Logged, marker)) << "the bound is logged";
        EXPECT_TRUE(FRoot.Clear());
    }
}

}  // namespace
}  // namespace paxid
