#include "EngineSupport.h"

#include "foundation/pContentTypes.h"
#include "foundation/pFileUtils.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace paxid {
namespace {

using TRun = test::TCommandRun;

class PaxidCliTest : public ::testing::Test {
protected:
    // Runs the tool in the scratch folder with its own settings and temporary folder.
    TRun Paxid(const std::string& arguments) const { return test::RunPaxidIn(FFolder, PAXID_BINARY, arguments); }

    test::TScratchFolder FFolder;
};

TEST_F(PaxidCliTest, PrintsOneLinePerPageInDocumentOrder) {
    test::MakeImage(FFolder / "two.tif", 2);
    test::WriteFile(FFolder / "note.txt", "words");
    test::WriteFile(FFolder / "list.paxid", "two.tif\r\n-beep\r\nnote.txt\r\ntwo.tif;2\r\n");
    const TRun run = Paxid("pages list.paxid");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "1\tdltImage\t1\timage/tiff\t" + (FFolder / "two.tif") + "\n" +
                           "2\tdltImage\t2\timage/tiff\t" + (FFolder / "two.tif") + "\n" +
                           "3\tdltFileText\t0\ttext/plain\t" + (FFolder / "note.txt") + "\n" +
                           "4\tdltImage\t2\timage/tiff\t" + (FFolder / "two.tif") + "\n");
}

TEST_F(PaxidCliTest, JsonListsPagesNodesAndCommandsInArrivalOrder) {
    test::MakeImage(FFolder / "a.png");
    test::WriteFile(FFolder / "list.paxid", "-lock save\r\na.png\r\n");
    const TRun run = Paxid("pages --json -- -lock_save list.paxid missing.tif");
    EXPECT_EQ(run.ExitCode, 3);
    const nlohmann::json document = nlohmann::json::parse(run.Out);
    ASSERT_EQ(document["pages"].size(), 2u);
    EXPECT_EQ(document["pages"][0]["dlType"], "dltImage");
    EXPECT_EQ(document["pages"][0]["urlName"], "a.png");
    EXPECT_EQ(document["pages"][0]["pageNo"], 1);
    EXPECT_EQ(document["pages"][0]["level"], 3);
    EXPECT_EQ(document["pages"][1]["dlType"], "dltMissing");
    EXPECT_EQ(document["pages"][1]["localFileName"], "");
    EXPECT_EQ(document["commands"], nlohmann::json::array({"-lock_save", "-lock save"}));
    EXPECT_EQ(document["currentIndex"], 0);
    EXPECT_EQ(document["nodeCount"], document["completedCount"]);
}

TEST_F(PaxidCliTest, TreeDumpsThePageTree) {
    test::WriteFile(FFolder / "note.txt", "words");
    const TRun run = Paxid("tree note.txt");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out.substr(0, run.Out.find("    PageNo")), "PageList tree:\n------1\n  note.txt\n");
    EXPECT_NE(run.Out.find("\n\n\n\nContentList:\n------2\n    note.txt\n      ThumbNo: 0\n"), std::string::npos);
}

TEST_F(PaxidCliTest, WritesThumbnailsOfTheChosenSize) {
    test::MakeImage(FFolder / "two.tif", 2);
    const TRun run = Paxid("pages --quiet --thumbs thumbs --thumb-size 50x60 two.tif");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "");
    for (const char* name : {"thumbs/0001.png", "thumbs/0002.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::RunCommand("test \"$(/usr/bin/identify -format %wx%h '" + (FFolder / name) + "')\" = 50x60"),
                  0);
    }
}

// The mean gray of a thumbnail written by the tool (0 black, 255 white); -1 when it cannot be read.
int MeanGray(const std::string& path) {
    Pix* picture = pixRead(path.c_str());
    if (picture == nullptr) {
        return -1;
    }
    Pix* gray = pixConvertTo8(picture, 0);
    l_float32 mean = -1;
    pixGetAverageMasked(gray, nullptr, 0, 0, 1, L_MEAN_ABSVAL, &mean);
    pixDestroy(&gray);
    pixDestroy(&picture);
    return static_cast<int>(mean + 0.5f);
}

TEST_F(PaxidCliTest, ThumbnailsOfALongDocumentAreWrittenInDocumentOrder) {
    // More pages than the workers take at once, each of its own gray.
    constexpr int kPages = 17;
    std::string command = "/usr/bin/convert";
    for (int page = 0; page < kPages; ++page) {
        command += " -size 60x80 xc:gray" + std::to_string(page * 5);
    }
    ASSERT_EQ(test::RunCommand(command + " -type Grayscale '" + (FFolder / "grays.tif") + "'"), 0);
    const TRun run = Paxid("pages --quiet --thumbs thumbs --thumb-size 30x40 grays.tif");
    EXPECT_EQ(run.ExitCode, 0);
    // Each file a shade lighter than the one before: the pages kept their order.
    int previous = -10;
    for (int page = 0; page < kPages; ++page) {
        char name[32];
        std::snprintf(name, sizeof name, "thumbs/%04d.png", page + 1);
        SCOPED_TRACE(name);
        const int mean = MeanGray(FFolder / name);
        EXPECT_GT(mean, previous + 5);
        previous = mean;
    }
    EXPECT_FALSE(FileExists(FFolder / "thumbs/0018.png"));
}

TEST_F(PaxidCliTest, APageWhosePixelsCannotBeDecodedIsFoundWhenItsThumbnailIsDrawn) {
    // Page 2's header names a compression libtiff does not have: the header
    // walk sees two good pages, the decoder refuses page 2.
    test::MakeImage(FFolder / "two.tif", 2, "-monochrome -compress Group4");
    ASSERT_EQ(test::RunCommand("tiffset -d 1 -s 259 34661 '" + (FFolder / "two.tif") + "'"), 0);

    // The same file inside a cabinet: its expansion announces the pages without decoding them either.
    ASSERT_EQ(Paxid("cabinet two.paxidcab two.tif").ExitCode, 0);

    for (const char* source : {"two.tif", "two.paxidcab"}) {
        SCOPED_TRACE(source);
        const TRun listed = Paxid(std::string("pages --json ") + source);
        EXPECT_EQ(listed.ExitCode, 0) << "listing the pages decodes none";
        const nlohmann::json listing = nlohmann::json::parse(listed.Out);
        for (const nlohmann::json& page : listing["pages"]) {
            EXPECT_EQ(page["errorCode"], 0);
        }

        std::filesystem::remove_all(FFolder / "thumbs");
        const TRun drawn = Paxid(std::string("pages --json --thumbs thumbs --thumb-size 70x100 ") + source);
        EXPECT_EQ(drawn.ExitCode, 3);
        const nlohmann::json pages = nlohmann::json::parse(drawn.Out)["pages"];
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0]["errorCode"], 0);
        EXPECT_EQ(pages[1]["errorCode"], 13);
        EXPECT_FALSE(pages[1]["errorText"].get<std::string>().empty());
        // Page 1 is white paper with a bar; page 2 is the crossed box on gray.
        EXPECT_GT(MeanGray(FFolder / "thumbs/0001.png"), 160);
        EXPECT_NEAR(MeanGray(FFolder / "thumbs/0002.png"), 128, 20);
    }

}

// Each page is listed with its own size and resolution from its file's
// header, in document order, whether its pixels are decoded or not.
TEST_F(PaxidCliTest, JsonGivesEachPageItsSizeFromTheHeader) {
    const std::string convert = "/usr/bin/convert -units PixelsPerInch ";
    const auto page = [](const char* size, const char* colour, const char* density) {
        return std::string("\\( -size ") + size + " xc:" + colour + " -set units PixelsPerInch -set density " +
               density + " \\) ";
    };
    // Three pages of different sizes; the second with different horizontal
    // and vertical resolutions (as a fax page has), the third stating none.
    ASSERT_EQ(test::RunCommand("/usr/bin/convert " + page("40x30", "white", "100") + page("50x70", "gray", "204x98") +
                               page("20x10", "black", "300") + "'" + (FFolder / "three.tif") + "'"),
              0);
    ASSERT_EQ(test::RunCommand("tiffset -d 2 -s 296 1 '" + (FFolder / "three.tif") + "'"), 0);  // no unit: none stated
    // A page stored on its side is listed upright, as it is shown.
    ASSERT_EQ(test::RunCommand("/usr/bin/convert " + page("40x30", "white", "204x98") + "'" + (FFolder / "turned.tif") +
                               "' && tiffset -s 274 6 '" + (FFolder / "turned.tif") + "'"),
              0);
    // The second frame is smaller than the GIF's screen: it is shown on the screen, at its size.
    ASSERT_EQ(test::RunCommand(convert + "-size 30x20 xc:red -size 10x10 xc:blue '" + (FFolder / "two.gif") + "'"), 0);
    ASSERT_EQ(test::RunCommand(convert + "-density 150 -size 60x45 xc:white '" + (FFolder / "one.png") + "'"), 0);
    ASSERT_EQ(test::RunCommand(convert + "-density 96 -size 33x44 xc:white '" + (FFolder / "one.jpg") + "'"), 0);
    ASSERT_EQ(Paxid("cabinet three.paxidcab three.tif").ExitCode, 0);

    struct TSize {
        int Width, Height, Dpi, DpiY;
    };
    const std::vector<TSize> threeTif{{40, 30, 100, 100}, {50, 70, 204, 98}, {20, 10, 0, 0}};
    const struct {
        const char* Name;
        std::string Arguments;
        std::vector<TSize> Pages;
    } cases[] = {
        {"TIFF pages of their own sizes", "three.tif", threeTif},
        {"TIFF pages drawn as well", "--thumbs thumbs three.tif", threeTif},
        {"one page chosen", "\"three.tif;2\"", {{50, 70, 204, 98}}},
        {"TIFF pages inside a cabinet", "three.paxidcab", threeTif},
        {"TIFF page stored on its side", "turned.tif", {{30, 40, 98, 204}}},
        {"GIF frames at the screen's size", "two.gif", {{30, 20, 0, 0}, {30, 20, 0, 0}}},
        {"PNG", "one.png", {{60, 45, 150, 150}}},
        {"JPEG", "one.jpg", {{33, 44, 96, 96}}},
        {"files one after another", "one.jpg three.tif one.png",
         {{33, 44, 96, 96}, threeTif[0], threeTif[1], threeTif[2], {60, 45, 150, 150}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Paxid("pages --json " + c.Arguments);
        EXPECT_EQ(run.ExitCode, 0);
        const nlohmann::json pages = nlohmann::json::parse(run.Out)["pages"];
        ASSERT_EQ(pages.size(), c.Pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            EXPECT_EQ(pages[i]["width"], c.Pages[i].Width);
            EXPECT_EQ(pages[i]["height"], c.Pages[i].Height);
            EXPECT_EQ(pages[i]["dpi"], c.Pages[i].Dpi);
            EXPECT_EQ(pages[i]["dpiY"], c.Pages[i].DpiY);
        }
    }
    // A file whose header cannot be read has no size to give.
    test::WriteFile(FFolder / "broken.tif", "not a tiff at all");
    const nlohmann::json broken = nlohmann::json::parse(Paxid("pages --json broken.tif").Out)["pages"];
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0]["width"], 0);
    EXPECT_EQ(broken[0]["height"], 0);
    EXPECT_EQ(broken[0]["dpi"], 0);
}

// An image file of one page other than a TIFF is decoded while it loads: one
// whose header reads but whose data does not decode is missing without --thumbs.
TEST_F(PaxidCliTest, AOnePageFileThatDoesNotDecodeIsMissingAtOnce) {
    test::MakeImage(FFolder / "good.png", 1);
    std::string png = test::ReadFile(FFolder / "good.png");
    // The image data chunk renamed: the header is whole, the pixels are gone.
    const std::size_t data = png.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    png.replace(data, 4, "IDAX");
    test::WriteFile(FFolder / "nodata.png", png);
    const TRun broken = Paxid("pages --json nodata.png");
    EXPECT_EQ(broken.ExitCode, 3);
    const nlohmann::json pages = nlohmann::json::parse(broken.Out)["pages"];
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["errorCode"], 13);
    EXPECT_EQ(Paxid("pages --quiet good.png").ExitCode, 0);
}

TEST_F(PaxidCliTest, UsageErrorsAndInformation) {
    const struct {
        const char* Arguments;
        int ExitCode;
    } cases[] = {
        {"", 1},
        {"frobnicate x", 1},
        {"pages", 1},
        {"pages --no-such-option x", 1},
        {"pages --thumb-size 5x5 x", 1},
        {"--help", 0},
        {"--version", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        EXPECT_EQ(Paxid(c.Arguments).ExitCode, c.ExitCode);
    }
    EXPECT_EQ(Paxid("--version").Out, "paxid 3.0.0.1\n");
}

TEST_F(PaxidCliTest, URLCredentialsAreShownOnlyWhenAskedFor) {
    test::THttpServer http;
    http.Server().Get("/doc.txt", [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization").empty()) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"x\"");
            return;
        }
        response.set_content("secret text", "text/plain");
    });
    const std::string url = "http://ann:hunter2@127.0.0.1:" + std::to_string(http.Port()) + "/doc.txt";
    const std::string bare = "http://127.0.0.1:" + std::to_string(http.Port()) + "/doc.txt";
    http.Server().Get("/list.paxid", [&url](const httplib::Request&, httplib::Response& response) {
        response.set_content(url + "\r\n", "application/paxid");
    });
    const std::string list = "http://127.0.0.1:" + std::to_string(http.Port()) + "/list.paxid";
    for (const std::string& source : {url, list}) {
        SCOPED_TRACE(source);
        const TRun json = Paxid("pages --json '" + source + "'");
        EXPECT_EQ(json.ExitCode, 0);
        EXPECT_EQ(json.Out.find("hunter2"), std::string::npos) << json.Out;
        const nlohmann::json document = nlohmann::json::parse(json.Out);
        EXPECT_EQ(document["pages"][0]["urlName"], bare);
        EXPECT_EQ(document["pages"][0]["dlType"], "dltFileText") << "the credentials were still used to fetch";
        const TRun lines = Paxid("pages '" + source + "'");
        EXPECT_EQ(lines.Out.find("hunter2"), std::string::npos) << lines.Out;
    }
    const TRun shown = Paxid("pages --json --show-credentials '" + url + "'");
    EXPECT_EQ(nlohmann::json::parse(shown.Out)["pages"][0]["urlName"], url);
    const TRun tree = Paxid("tree '" + url + "'");
    EXPECT_EQ(tree.Out.find("hunter2"), std::string::npos) << tree.Out;
    EXPECT_NE(tree.Out.find("  http://127.0.0.1:" + std::to_string(http.Port()) + "/doc.txt\n"), std::string::npos);
}

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

TEST_F(PaxidCliTest, CabinetsReopenAsTheSamePages) {
    test::MakeImage(FFolder / "three.tif", 3, "-monochrome -compress Group4");
    test::WriteFile(FFolder / "note.txt", "words");
    ASSERT_EQ(Paxid("cabinet whole.paxidcab three.tif note.txt").ExitCode, 0);
    const TRun listing = [&] {
        TRun run;
        run.ExitCode = test::RunCommand("unzip -Z1 '" + (FFolder / "whole.paxidcab") + "' > '" + (FFolder / "names") + "'");
        run.Out = test::ReadFile(FFolder / "names");
        return run;
    }();
    ASSERT_EQ(listing.ExitCode, 0);
    EXPECT_EQ(std::count(listing.Out.begin(), listing.Out.end(), '\n'), 3) << listing.Out;
    EXPECT_EQ(listing.Out.substr(listing.Out.size() - 17), "_PaxidList.Paxid\n") << "the list is stored last";
    EXPECT_EQ(listing.Out.find('/'), std::string::npos) << "entries lie at the root";

    const TRun original = Paxid("pages three.tif note.txt");
    const TRun reopened = Paxid("pages whole.paxidcab");
    EXPECT_EQ(reopened.ExitCode, 0);
    const auto kinds = [](const std::string& lines) {
        // number, type and page of every line: the files themselves are copies
        std::string result;
        std::istringstream stream(lines);
        std::string line;
        while (std::getline(stream, line)) {
            result += line.substr(0, line.find('\t', line.find('\t', line.find('\t') + 1) + 1)) + "\n";
        }
        return result;
    };
    EXPECT_EQ(kinds(reopened.Out), kinds(original.Out));

    ASSERT_EQ(Paxid("cabinet part.paxidcab --from 1 --to 2 three.tif note.txt").ExitCode, 0);
    EXPECT_EQ(kinds(Paxid("pages part.paxidcab").Out), "1\tdltImage\t1\n2\tdltImage\t1\n");
}

TEST_F(PaxidCliTest, DecryptReportsTheCodeOfAPackageItCannotOpen) {
    test::WriteFile(FFolder / "not-a-package", "plain bytes");
    const TRun run = Paxid("decrypt not-a-package out.bin");
    EXPECT_EQ(run.ExitCode, 4);
    EXPECT_EQ(run.Out.substr(0, 3), "-1\t");
    EXPECT_EQ(Paxid("decrypt only-one-argument").ExitCode, 1);
}

// The names created directly in a folder while it is watched (not below it).
class TFolderWatch {
public:
    explicit TFolderWatch(const std::string& folder) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (FFd >= 0) {
            ::inotify_add_watch(FFd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        }
    }
    ~TFolderWatch() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    bool Watching() const { return FFd >= 0; }
    std::vector<std::string> Created() const {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[8192];
        ssize_t got = 0;
        while ((got = ::read(FFd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0) {
                    names.emplace_back(event->name);
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int FFd;
};

TEST_F(PaxidCliTest, ScratchFilesStayInThePrivateTemporaryFolder) {
    test::MakeImage(FFolder / "bitonal.tif", 1, "-monochrome -compress Group4");
    test::MakeImage(FFolder / "colour.png", 1, "-fill red -draw 'circle 60,80 60,100' -type TrueColor");
    // A TMPDIR that cannot hold anything: a file, not a folder (root may write
    // into any folder whatever its mode).
    test::WriteFile(FFolder / "not-a-folder", "");
    const std::string withoutTmp = "env TMPDIR='" + (FFolder / "not-a-folder") + "' " + PAXID_BINARY;
    const std::string defaultTmp = std::string("env -u TMPDIR ") + PAXID_BINARY;
    const struct {
        const char* Behaviour;
        std::string Binary;
        std::string Arguments;
        const char* Output;
    } cases[] = {
        {"print to PDF", withoutTmp, "print --pdf printed.pdf -- bitonal.tif colour.png", "printed.pdf"},
        {"save as PDF", withoutTmp, "save saved.pdf -- bitonal.tif colour.png", "saved.pdf"},
        {"recognition", withoutTmp, "ocr -- colour.png", nullptr},
        {"recognition with the default TMPDIR", defaultTmp, "ocr -- bitonal.tif", nullptr},
        {"print to PDF with the default TMPDIR", defaultTmp, "print --pdf again.pdf -- bitonal.tif colour.png",
         "again.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        const TFolderWatch sharedTmp("/tmp");
        ASSERT_TRUE(sharedTmp.Watching());
        const TRun run = test::RunPaxidIn(FFolder, c.Binary, c.Arguments);
        EXPECT_EQ(run.ExitCode, 0) << run.Out;
        if (c.Output != nullptr) {
            EXPECT_GT(FileSizeOf(FFolder / c.Output), 0);
        }
        for (const std::string& name : sharedTmp.Created()) {
            // Only the names this program and its libraries use: other tests
            // running beside this one make their own folders in /tmp.
            EXPECT_FALSE(name.rfind("lept.", 0) == 0 || name.rfind("paxid-ocr-", 0) == 0 ||
                         name.rfind("pxd", 0) == 0 || name.rfind("paxidvw-", 0) == 0)
                << "scratch file in the shared /tmp: " << name;
        }
    }
}

TEST_F(PaxidCliTest, NamesThatAreNotUTF8AreShownFromWindows1250AndTheJsonIsAlwaysWritten) {
    // "\x8A" is Š and "\xE8" is č in Windows-1250; neither starts valid UTF-8 here.
    const std::string name = "skenirano \x8A\xE8.txt";
    test::WriteFile(FFolder / name, "words");
    test::WriteFile(FFolder / "list.paxid", name + "\r\n");
    for (const char* source : {"list.paxid", "."}) {
        SCOPED_TRACE(source);
        const TRun run = Paxid(std::string("pages --json ") + source);
        EXPECT_EQ(run.ExitCode, 0);
        const nlohmann::json document = nlohmann::json::parse(run.Out);
        bool found = false;
        for (const auto& page : document["pages"]) {
            found = found || page["localFileName"].get<std::string>().find("skenirano \xC5\xA0\xC4\x8D.txt") !=
                                 std::string::npos;
        }
        EXPECT_TRUE(found) << run.Out;
    }
}

TEST_F(PaxidCliTest, DecryptExitsFourWheneverNoDecryptedFileWasWritten) {
    const auto u32 = [](std::uint32_t value) {
        return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    };
    const std::string signature(kPackageSignature);
    const struct {
        const char* Behaviour;
        std::string Package;
    } cases[] = {
        {"signature only", signature},
        {"cut inside the version", signature + "\x01\x00"},
        {"cut after the version", signature + u32(1)},
        {"cut inside the header", signature + u32(1) + std::string(5, '\x11')},
        {"a length that overflows", signature + u32(1) + std::string(8, '\x11') + u32(0xFFFFFFF0U)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        test::WriteFile(FFolder / "cut.datacrypt", c.Package);
        const TRun run = Paxid("decrypt cut.datacrypt out.bin");
        EXPECT_EQ(run.ExitCode, 4) << run.Out;
        EXPECT_FALSE(std::filesystem::exists(FFolder / "out.bin"));
    }
    EXPECT_EQ(Paxid("decrypt missing.datacrypt out.bin").ExitCode, 4) << "a package that cannot be opened";
}

}  // namespace
}  // namespace paxid
