#include "EngineSupport.h"

#include "foundation/pContentTypes.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "retrieval/pDL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace paxid {
namespace {

using namespace std::chrono_literals;
using test::AddSource;
using test::LoadAll;

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::MakeImage(FFolder / "page.png");
        FPng = test::ReadFile(FFolder / "page.png");
        test::MakeImage(FFolder / "three.tif", 3, "-monochrome -compress Group4");
        FTiff = test::ReadFile(FFolder / "three.tif");
        FRoot.Downloader().Limits.StallSeconds = 2;
    }

    const TPageListObj& OnlyPage() {
        EXPECT_EQ(FRoot.ContentCount(), 1);
        return *FRoot.ContentItem(0);
    }

    test::TScratchFolder FFolder;
    test::TScopedEnv FTemp{"PAXID_TEMP_DIR", FFolder / "tmp"};
    test::TScopedEnv FNoProxy{"http_proxy", std::nullopt};
    test::TScopedEnv FNoProxyAll{"ALL_PROXY", std::nullopt};
    std::string FPng;
    std::string FTiff;
    test::THttpServer FHttp;
    TQueueMainThread FMainThread;
    TPageRoot FRoot{FMainThread};
};

TEST_F(DownloadTest, ServedImagesBecomeImagePages) {
    FHttp.Server().Get("/page.png", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(FPng, "image/png");
    });
    FHttp.Server().Get("/three", [this](const httplib::Request& request, httplib::Response& response) {
        EXPECT_EQ(request.get_header_value("Cache-Control"), "no-cache");
        EXPECT_EQ(request.get_header_value("Pragma"), "no-cache");
        response.set_content(FTiff, "image/tiff");
    });
    AddSource(FRoot, FHttp.URL("/page.png"));
    AddSource(FRoot, FHttp.URL("/three;2"));
    LoadAll(FRoot, FMainThread);
    ASSERT_EQ(FRoot.ContentCount(), 2);  // the page suffix selects page 2 of the download
    const TPageListObj& png = *FRoot.ContentItem(0);
    EXPECT_EQ(png.DLType, dltImage);
    EXPECT_EQ(png.ContentType, "image/png");
    EXPECT_EQ(test::ReadFile(png.LocalFileName()), FPng);
    EXPECT_EQ(ExtractFileExt(png.FileName), ".png");
    EXPECT_EQ(ExtractFilePath(png.FileName), GetTempDir());
    EXPECT_EQ(FRoot.ContentItem(1)->PageNo, 2);
    EXPECT_EQ(FRoot.ContentItem(1)->DLType, dltImage);
    EXPECT_EQ(ExtractFileExt(FRoot.ContentItem(1)->FileName), ".tif");
}

TEST_F(DownloadTest, DownloadedPagesArriveDecodedWithTheirOwnCacheFiles) {
    FHttp.Server().Get("/three.tif", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(FTiff, "image/tiff");
    });
    AddSource(FRoot, FHttp.URL("/three.tif"));
    LoadAll(FRoot, FMainThread);
    ASSERT_EQ(FRoot.ContentCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TPageListObj& page = *FRoot.ContentItem(i);
        EXPECT_EQ(page.PageNo, i + 1);
        EXPECT_EQ(page.DLType, dltImage);
        const std::string base = page.FileName.substr(0, page.FileName.size() - 4);
        EXPECT_EQ(page.CacheName, base + "_" + std::to_string(i + 1) + ".tif");
        EXPECT_TRUE(FileExists(page.CacheName));
    }
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.find("OnLastRow DLClass.OnThumbnail hr=00000000") != std::string::npos; }),
              lines.end());
}

TEST_F(DownloadTest, ATransferCutShortKeepsTheFilesOfThePagesAlreadyShown) {
    test::MakeImage(FFolder / "colour.tif", 3, "-type TrueColor -depth 8 -compress none");
    const std::string tiff = test::ReadFile(FFolder / "colour.tif");
    const test::TRawServer cutOff("HTTP/1.1 200 OK\r\nContent-Type: image/tiff\r\nContent-Length: " +
                                      std::to_string(tiff.size()) + "\r\n\r\n" + tiff.substr(0, tiff.size() * 3 / 4),
                                  false);
    AddSource(FRoot, cutOff.URL("/colour.tif"));
    LoadAll(FRoot, FMainThread);
    // The two pages that arrived whole, then the source itself, not found.
    ASSERT_EQ(FRoot.ContentCount(), 3);
    EXPECT_EQ(FRoot.ContentItem(2)->DLType, dltMissing);
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TPageListObj& page = *FRoot.ContentItem(i);
        EXPECT_EQ(page.DLType, dltImage);
        EXPECT_TRUE(FileExists(page.FileName)) << page.FileName;
        EXPECT_EQ(ExtractFileExt(page.CacheName), ".png") << "a colour page of an uncompressed TIFF is cached losslessly";
        EXPECT_TRUE(FileExists(page.CacheName)) << page.CacheName;
        files.insert(files.end(), {page.FileName, page.CacheName});
    }
    EXPECT_TRUE(FRoot.Clear());
    for (const std::string& file : files) {
        EXPECT_FALSE(FileExists(file)) << file << " is deleted with the document";
    }
}

TEST_F(DownloadTest, ServersTypesAreMappedAndMissingTypesAreDetected) {
    FHttp.Server().Get("/doc.xml", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<a/>", "application/xml; charset=utf-8");
    });
    FHttp.Server().Get("/untyped", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("plain words", "");
    });
    FHttp.Server().Get("/package", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(kPackageSignature) + "payload", "text/html");
    });
    AddSource(FRoot, FHttp.URL("/doc.xml"));
    AddSource(FRoot, FHttp.URL("/untyped"));
    AddSource(FRoot, FHttp.URL("/package"));
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(FRoot.Nodes(0)->DLType, dltFileXml);
    EXPECT_EQ(FRoot.Nodes(0)->ContentType, "application/xml");
    EXPECT_EQ(ExtractFileExt(FRoot.Nodes(0)->FileName), ".xml");
    const TPageListObj* untyped = nullptr;
    const TPageListObj* package = nullptr;
    for (int i = 0; i < FRoot.NodeCount(); ++i) {
        if (FRoot.Nodes(i)->URLName == FHttp.URL("/untyped") && FRoot.Nodes(i)->Level == 1) {
            untyped = FRoot.Nodes(i);
        }
        if (FRoot.Nodes(i)->URLName == FHttp.URL("/package") && FRoot.Nodes(i)->Level == 1) {
            package = FRoot.Nodes(i);
        }
    }
    ASSERT_NE(untyped, nullptr);
    EXPECT_EQ(ExtractFileExt(untyped->FileName), ".paxidtmp");
    EXPECT_EQ(untyped->DLType, dltFileOther);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->DLType, dltDataCrypt);
    EXPECT_EQ(package->ContentType, "application/datacrypt");
}

// An anonymous, read-only FTP server on 127.0.0.1 serving one folder
// (Debian's pyftpdlib), stopped with the fixture.
class TFtpServer {
public:
    explicit TFtpServer(const std::string& folder) : FPort(FreePort()) {
        const std::string port = std::to_string(FPort);
        const char* argv[] = {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port.c_str(),
                              "-d", folder.c_str(), nullptr};
        if (::posix_spawn(&FPid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            FPid = 0;
            return;
        }
        for (int attempt = 0; attempt < 200 && !Accepts(); ++attempt) {
            std::this_thread::sleep_for(50ms);
        }
    }
    ~TFtpServer() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    bool Running() const { return FPid > 0 && Accepts(); }
    std::string URL(const std::string& name) const { return "ftp://127.0.0.1:" + std::to_string(FPort) + "/" + name; }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static int FreePort() {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t size = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(probe);
        return ntohs(address.sin_port);
    }
    bool Accepts() const {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(FPort);
        const bool connected = ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(client);
        return connected;
    }

    int FPort;
    pid_t FPid = 0;
};

TEST_F(DownloadTest, FtpSourcesAreTypedByNameAndThenByContent) {
    std::filesystem::create_directory(FFolder / "ftp");
    test::WriteFile(FFolder / "ftp/three.tif", FTiff);
    test::WriteFile(FFolder / "ftp/scan", FTiff);  // no extension: the content tells
    test::WriteFile(FFolder / "ftp/page.png", FPng);
    test::WriteFile(FFolder / "ftp/notes.bin", "plain bytes");
    const TFtpServer ftp(FFolder / "ftp");
    ASSERT_TRUE(ftp.Running()) << "pyftpdlib (python3-pyftpdlib) did not start";
    const struct {
        const char* Name;
        const char* ContentType;
        const char* Ext;
        TDLType Type;
        int Pages;
    } rows[] = {
        {"three.tif", "image/tiff", ".tif", dltImage, 3},
        {"scan", "image/tiff", ".tif", dltImage, 3},
        {"page.png", "image/png", ".png", dltImage, 1},
        {"notes.bin", "", ".paxidtmp", dltFileOther, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        ASSERT_TRUE(FRoot.Clear());
        AddSource(FRoot, ftp.URL(row.Name));
        LoadAll(FRoot, FMainThread);
        const TPageListObj& source = *FRoot.Nodes(0);
        EXPECT_EQ(source.ContentType, row.ContentType);
        EXPECT_EQ(ExtractFileExt(source.FileName), row.Ext);
        EXPECT_EQ(source.DLType, row.Type);
        EXPECT_EQ(FRoot.ContentCount(), row.Pages);
    }
}

TEST_F(DownloadTest, FailingServersGiveNotFoundPages) {
    FHttp.Server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("<h1>no</h1>", "text/html");
    });
    FHttp.Server().Get("/broken", [](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
    });
    FHttp.Server().Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("image/png", [this](size_t, httplib::DataSink& sink) {
            const std::string block(64 * 1024, 'x');
            return !FHttp.Stopping && sink.write(block.data(), block.size());
        });
    });
    const test::TRawServer garbage("this is no HTTP at all\r\n\r\n", false);
    const test::TRawServer cutOff("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\nshort", false);
    const test::TRawServer silent("", true);
    FRoot.Downloader().Limits.MaxBytes = 1 << 20;
    const std::vector<std::string> urls{FHttp.URL("/missing"), FHttp.URL("/broken"), FHttp.URL("/endless"),
                                        garbage.URL("/x"),     cutOff.URL("/x"),     silent.URL("/x"),
                                        "http://127.0.0.1:1/refused"};
    for (const std::string& url : urls) {
        AddSource(FRoot, url);
    }
    const auto start = std::chrono::steady_clock::now();
    LoadAll(FRoot, FMainThread);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ASSERT_EQ(FRoot.ContentCount(), static_cast<int>(urls.size()));
    for (int i = 0; i < FRoot.ContentCount(); ++i) {
        SCOPED_TRACE(urls[static_cast<std::size_t>(i)]);
        EXPECT_EQ(FRoot.ContentItem(i)->DLType, dltMissing);
        EXPECT_EQ(FRoot.ContentItem(i)->LocalFileName(), "");
    }
}

TEST_F(DownloadTest, BasicAuthenticationUsesTheURLsCredentialsAndNeverLogsThem) {
    FHttp.Server().Get("/secret.png", [this](const httplib::Request& request, httplib::Response& response) {
        // "ann:pa55word" in Base64
        if (request.get_header_value("Authorization") != "Basic YW5uOnBhNTV3b3Jk") {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"test\"");
            response.set_content("denied", "text/plain");
            return;
        }
        response.set_content(FPng, "image/png");
    });
    const std::string withCredentials = "http://ann:pa55word@127.0.0.1:" + std::to_string(FHttp.Port()) + "/secret.png";
    AddSource(FRoot, withCredentials);
    AddSource(FRoot, FHttp.URL("/secret.png"));  // no credentials and no one to ask: refused
    LoadAll(FRoot, FMainThread);
    ASSERT_EQ(FRoot.ContentCount(), 2);
    EXPECT_EQ(FRoot.ContentItem(0)->DLType, dltImage);
    EXPECT_EQ(FRoot.ContentItem(0)->URLName, withCredentials);
    EXPECT_EQ(FRoot.ContentItem(1)->DLType, dltMissing);
    for (const std::string& line : LogLines()) {
        ASSERT_EQ(line.find("pa55word"), std::string::npos) << line;
    }
}

TEST_F(DownloadTest, AnAtSignInThePathNeverChangesTheHostThatIsFetched) {
    // The named host serves the path; the host written after the "@" of the
    // path must never be asked.
    test::THttpServer decoy;
    std::atomic<int> decoyHits{0};
    decoy.Server().Get(R"(.*)", [&decoyHits](const httplib::Request&, httplib::Response& response) {
        ++decoyHits;
        response.set_content("decoy", "text/plain");
    });
    std::string requestedPath;
    FHttp.Server().Get(R"(/docs/.*)", [this, &requestedPath](const httplib::Request& request,
                                                           httplib::Response& response) {
        requestedPath = request.path;
        response.set_content(FPng, "image/png");
    });
    const std::string path = "/docs/a@127.0.0.1:" + std::to_string(decoy.Port()) + "/x.png";
    AddSource(FRoot, FHttp.URL(path));
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(decoyHits.load(), 0);
    EXPECT_EQ(requestedPath, path);
    EXPECT_EQ(OnlyPage().DLType, dltImage);
    EXPECT_EQ(OnlyPage().URLName, FHttp.URL(path)) << "nothing of the path is taken for user information";
}

TEST_F(DownloadTest, AskedCredentialsAreTriedOnce) {
    int asked = 0;
    FHttp.Server().Get("/secret.png", [this](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization").empty()) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"test\"");
            return;
        }
        response.set_content(FPng, "image/png");
    });
    FRoot.Downloader().CredentialPrompt = [&asked](const std::string&, bool forProxy, TCredentials& credentials) {
        EXPECT_FALSE(forProxy);
        ++asked;
        credentials = {"bob", "x"};
        return true;
    };
    AddSource(FRoot, FHttp.URL("/secret.png"));
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(FRoot.ContentItem(0)->DLType, dltImage);
}

TEST_F(DownloadTest, AProxyThatDemandsCredentialsGetsTheConfiguredOnes) {
    // The test server plays the proxy: requests reach it with the whole URL as their target.
    int challenged = 0;
    FHttp.Server().Get(R"(.*)", [&](const httplib::Request& request, httplib::Response& response) {
        // "proxy:pr0xyPass" in Base64
        if (request.get_header_value("Proxy-Authorization") != "Basic cHJveHk6cHIweHlQYXNz") {
            ++challenged;
            response.status = 407;
            response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
            return;
        }
        response.set_content("through the proxy", "text/plain");
    });
    const test::TScopedEnv proxy("http_proxy", FHttp.URL(""));
    const test::TScopedEnv noProxy("no_proxy", std::nullopt);
    const test::TScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    AddSource(FRoot, "http://documents.invalid/note.txt");
    LoadAll(FRoot, FMainThread);
    EXPECT_EQ(FRoot.ContentItem(0)->DLType, dltMissing) << "no proxy user is configured and no one is asked";

    TPageRoot configured(FMainThread);
    configured.Downloader().ProxyUser = "proxy";
    configured.Downloader().ProxyPassword = "pr0xyPass";
    AddSource(configured, "http://documents.invalid/note.txt");
    LoadAll(configured, FMainThread);
    ASSERT_EQ(configured.ContentCount(), 1);
    EXPECT_EQ(configured.ContentItem(0)->DLType, dltFileText);
    EXPECT_EQ(test::ReadFile(configured.ContentItem(0)->LocalFileName()), "through the proxy");
    EXPECT_GE(challenged, 1);
    for (const std::string& line : LogLines()) {
        ASSERT_EQ(line.find("pr0xyPass"), std::string::npos) << line;
    }
}

TEST_F(DownloadTest, StopEndsAStalledDownloadAtOnce) {
    const test::TRawServer stalled("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 99999999\r\n\r\nabc", true);
    FRoot.Downloader().Limits.StallSeconds = 60;
    AddSource(FRoot, stalled.URL("/slow.png"));
    FRoot.StartAllLevelsExpandThread();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(FRoot.IsLoading());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(FRoot.StopAllLevelsExpandThread());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(FRoot.IsLoading());
}

// Above its memory bound the feed keeps no copy of the download: it reads the
// download's file, and every page still arrives through it.
TEST_F(DownloadTest, AFeedAboveItsMemoryBoundWorksFromTheDownloadsFile) {
    const std::string convert = "/usr/bin/convert -size 700x700 ";
    ASSERT_EQ(test::RunCommand(convert + "xc:gray xc:gray xc:gray xc:gray +noise Random -compress none '" +
                               (FFolder / "big.tif") + "'"), 0);
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 1000x1000 xc:gray +noise Random '" + (FFolder / "big.png") + "'"), 0);
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 1500x1500 xc:gray +noise Random '" + (FFolder / "big.gif") + "'"), 0);
    const struct {
        const char* Name;
        const char* Type;
        int Pages;
    } rows[] = {{"big.tif", "image/tiff", 4}, {"big.png", "image/png", 1}, {"big.gif", "image/gif", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string bytes = test::ReadFile(FFolder / row.Name);
        ASSERT_GT(bytes.size(), std::size_t{1} << 20);
        FHttp.Server().Get(std::string("/") + row.Name, [&bytes, &row](const httplib::Request&, httplib::Response& response) {
            response.set_content(bytes, row.Type);
        });
        FRoot.Limits.FeedMemoryBytes = std::int64_t{1} << 20;
        AddSource(FRoot, FHttp.URL(std::string("/") + row.Name));
        LoadAll(FRoot, FMainThread);
        ASSERT_EQ(FRoot.ContentCount(), row.Pages);
        for (int i = 0; i < row.Pages; ++i) {
            EXPECT_EQ(FRoot.ContentItem(i)->DLType, dltImage);
            EXPECT_EQ(FRoot.ContentItem(i)->PageNo, i + 1);
        }
        EXPECT_EQ(FRoot.Downloader().ProgressivePages, row.Pages) << "the pages came from the feed";
        const std::vector<std::string> lines = LogLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("the feed reads") != std::string::npos; }));
        EXPECT_TRUE(FRoot.Clear());
    }
}

// The paxid tool downloading a 200 MB file served as an image keeps no more
// than twice the memory of the same download served untyped: the feed does
// not hold the download, nor even its memory bound's worth of it once the
// page has arrived.
TEST_F(DownloadTest, ATypedDownloadTakesLessThanTwiceTheMemoryOfAnUntypedOne) {
    const std::string big = FFolder / "big.tif";
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 200x200 xc:white -monochrome -compress Group4 '" + big + "'"), 0);
    std::filesystem::resize_file(big, std::uint64_t{200} << 20);  // a tail after the page
    // The requests come from another process, so nothing orders the test's
    // writes before the server thread's reads: the handler captures nothing
    // and takes the file's path from the request.
    FHttp.Server().Get(R"(/(typed|untyped)(/.+))", [](const httplib::Request& request, httplib::Response& response) {
        const std::string path = request.matches[2].str();
        auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
        response.set_content_provider(static_cast<std::size_t>(std::filesystem::file_size(path)),
                                      request.matches[1].str() == "typed" ? "image/tiff" : "",
                                      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          std::vector<char> block(std::min<std::size_t>(length, 1 << 20));
                                          file->seekg(static_cast<std::streamoff>(offset));
                                          file->read(block.data(), static_cast<std::streamsize>(block.size()));
                                          return sink.write(block.data(), static_cast<std::size_t>(file->gcount()));
                                      });
    });
    const auto peakKiB = [this](const std::string& url, const std::string& type) {
        const test::TCommandRun run = test::RunPaxidIn(
            FFolder, "/usr/bin/time -f %M -o '" + (FFolder / "rss") + "' " + std::string(PAXID_BINARY), "pages '" + url + "'");
        EXPECT_EQ(run.ExitCode, 0) << url;
        EXPECT_NE(run.Out.find("\t" + type + "\t"), std::string::npos) << run.Out;
        return std::stol(test::ReadFile(FFolder / "rss"));
    };
    const long typed = peakKiB(FHttp.URL("/typed" + big), "dltImage");
    const long untyped = peakKiB(FHttp.URL("/untyped" + big), "dltFileOther");
    EXPECT_LT(typed, 2 * untyped) << typed << " KiB typed, " << untyped << " KiB untyped";
    EXPECT_LT(typed, untyped + 2048) << typed << " KiB typed, " << untyped << " KiB untyped";
}

TEST_F(DownloadTest, ProgressReachesTheMainThread) {
    const std::string big(3 << 20, 'p');
    FHttp.Server().Get("/big.txt", [&big](const httplib::Request&, httplib::Response& response) {
        response.set_content(big, "text/plain");
    });
    std::int64_t lastProgress = 0;
    int reports = 0;
    FRoot.OnProgress = [&](const TProgressInfo& progress) {
        EXPECT_TRUE(FMainThread.IsMainThread());
        lastProgress = std::max(lastProgress, progress.Progress);
        ++reports;
    };
    AddSource(FRoot, FHttp.URL("/big.txt"));
    LoadAll(FRoot, FMainThread);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(FRoot.ContentItem(0)->DLType, dltFileText);
    EXPECT_EQ(FileSizeOf(FRoot.ContentItem(0)->LocalFileName()), static_cast<std::int64_t>(big.size()));
}

}  // namespace
}  // namespace paxid
