// Stop latency of every long step of the loader, and the memory of a large
// typed image download against curl.
//
// Part 1: for each step, the time the step takes to finish, then 20 loads
// stopped at random moments inside that time; prints the 95th percentile and
// the largest time StopAllLevelsExpandThread took (target: below 200 ms), and
// the 95th percentile of stopping plus the Clear that deletes what the load
// wrote (which waits for the disk when large files are being written).
// Then the decode of one large page (TIFF, JPEG, CMYK JPEG, PDF, scanned PDF
// pages beside the same pages drawn by Poppler), stopped the same way from
// another thread; and what drawing a Poppler page in the PDF module's page
// helper (the process a stop kills) costs against drawing it in the process,
// for pages of growing size.
// Part 2: peak resident memory of `paxid pages` downloading an image file of
// MiB mebibytes served as "image/tiff" (one small page and a long tail that
// the feed must not keep), against `curl -o` of the same file (target: at most
// 1.2 x), with the same file served untyped and a 1 MiB typed file beside it,
// and what the size adds (1 MiB against MiB) to each program; the 1 MiB file
// read from disk, the program without a download, which leaves what the
// download itself costs; then the peak of each program's own memory, without
// the libraries' code mapped from disk.
//
// Usage: stop_bench [MiB]   (default 1024; PAXID_BENCH_DIR picks the disk,
// PAXID_BENCH_STEPS=TEXT[,TEXT...] runs only the steps whose name contains
// one of the TEXTs)

#include "ContainerBenchSupport.h"
#include "support/BlankPdf.h"
#include "support/LargePages.h"

#include "document/pCabinet.h"
#include "document/pPageRoot.h"
#include "foundation/pContentTypes.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/thread/MainThread.h"

#include <httplib.h>
#include <zip.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using namespace paxid;
using namespace paxid::bench;
using TClock = std::chrono::steady_clock;

namespace {

double Milliseconds(TClock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

std::string U32(std::uint32_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                       static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string RecursingStylesheetDocument(int depth) {
    return "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"#s\"?>\n<doc>"
           "<xsl:stylesheet id=\"s\" version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:template match=\"/\"><xsl:call-template name=\"r\"><xsl:with-param name=\"n\" select=\"" +
           std::to_string(depth) +
           "\"/></xsl:call-template></xsl:template><xsl:template name=\"r\"><xsl:param name=\"n\"/>"
           "<xsl:if test=\"$n &gt; 0\"><xsl:call-template name=\"r\"><xsl:with-param name=\"n\" select=\"$n - 1\"/>"
           "</xsl:call-template><xsl:call-template name=\"r\"><xsl:with-param name=\"n\" select=\"$n - 1\"/>"
           "</xsl:call-template></xsl:if></xsl:template></xsl:stylesheet></doc>\n";
}

using test::BlankPdf;

// Serves files of the bench folder on 127.0.0.1 with the content type the
// path names: /TYPE/SUBTYPE/NAME. Reads in 1 MiB blocks.
class TFileServer {
public:
    explicit TFileServer(std::string folder) : FFolder(std::move(folder)) {
        FServer.Get(R"(/([^/]+)/([^/]+)/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string path = FFolder + "/" + request.matches[3].str();
            const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
            auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
            response.set_content_provider(size, request.matches[1].str() + "/" + request.matches[2].str(),
                                          [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              std::vector<char> block(std::min<std::size_t>(length, 1 << 20));
                                              file->seekg(static_cast<std::streamoff>(offset));
                                              file->read(block.data(), static_cast<std::streamsize>(block.size()));
                                              return sink.write(block.data(), static_cast<std::size_t>(file->gcount()));
                                          });
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TFileServer() {
        FServer.stop();
        FThread.join();
    }
    std::string URL(const std::string& type, const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + "/" + type + "/" + name;
    }

private:
    std::string FFolder;
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
};

// True when name contains one of the comma-separated parts of list.
bool NameHasOneOf(const std::string& name, std::string_view list) {
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view part = list.substr(start, comma - start);
        if (!part.empty() && name.find(part) != std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

struct TStep {
    std::string Name;
    std::string Source;
};

// Runs the loader on source until it ends by itself; returns the time it took.
TClock::duration FinishTime(TPageRoot& root, TQueueMainThread& mainThread, const std::string& source) {
    root.Clear();
    root.AddChild()->URLName = source;
    const auto start = TClock::now();
    root.StartAllLevelsExpandThread();
    mainThread.WaitUntil([&root] { return root.LoaderFinished(); });
    const auto took = TClock::now() - start;
    root.StopAllLevelsExpandThread();
    return took;
}

// How long stopping a load took: StopAllLevelsExpandThread alone, then the
// Clear that deletes what the load had written.
struct TStopTimes {
    double StopMs = 0;
    double ClearMs = 0;
};

// Starts the loader on source, waits delay, stops it and clears the document.
TStopTimes StopLatency(TPageRoot& root, TQueueMainThread& mainThread, const std::string& source,
                       TClock::duration delay) {
    root.Clear();
    root.AddChild()->URLName = source;
    root.StartAllLevelsExpandThread();
    const auto until = TClock::now() + delay;
    while (TClock::now() < until) {
        mainThread.ProcessPending();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    TStopTimes times;
    auto start = TClock::now();
    root.StopAllLevelsExpandThread();
    times.StopMs = Milliseconds(TClock::now() - start);
    start = TClock::now();
    root.Clear();
    times.ClearMs = Milliseconds(TClock::now() - start);
    return times;
}

// Peak resident KiB of a command run to its end, as /usr/bin/time reports it
// (a child forked from this large process would count this process's pages
// too); -1 when it could not run.
long PeakKiBOf(const std::vector<std::string>& command, const std::string& scratch) {
    std::string line = "/usr/bin/time -f %M -o " + Quoted(scratch);
    for (const std::string& part : command) {
        line += ' ';
        line += Quoted(part);
    }
    if (Shell(line + " >/dev/null 2>&1") == -1) {
        return -1;
    }
    std::ifstream in(scratch);
    long kib = -1;
    in >> kib;
    return kib;
}

// Peak of a command's own memory (RssAnon: its heap, stacks and private
// data, not the libraries' code read from disk, which every process that
// loads them shares), sampled every millisecond while it runs; -1 when it
// could not start.
long PeakOwnKiBOf(const std::vector<std::string>& command) {
    std::vector<char*> arguments;
    for (const std::string& part : command) {
        arguments.push_back(const_cast<char*>(part.c_str()));
    }
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    long peak = 0;
    int exitStatus = 0;
    while (::waitpid(child, &exitStatus, WNOHANG) == 0) {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("RssAnon:", 0) == 0) {
                peak = std::max(peak, std::atol(line.c_str() + 8));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t imageMiB = SizeMiB(argc, argv);
    TBenchFolder folder;
    const std::string temp = folder / "tmp";
    std::filesystem::create_directories(temp);
    ::setenv("PAXID_TEMP_DIR", temp.c_str(), 1);
    ::setenv("PAXID_CONFIG_DIR", (folder / "config").c_str(), 1);
    TFileServer server(folder.Path());
    std::printf("stop_bench in %s\n", folder.Path().c_str());

    // ---- the documents of part 1 ----
    {
        std::ofstream zeros(folder / "download.bin", std::ios::binary);
        AppendRandom(zeros, std::uint64_t{256} << 20, 7);
    }
    WriteAll(folder / "pages.pdf", BlankPdf(400));
    WriteAll(folder / "recursing.xml", RecursingStylesheetDocument(22));
    Shell("/usr/bin/convert -size 40x40 xc:white -monochrome " + Quoted(folder / "one.tif") + " && tiffcp " + [&] {
        std::string many;
        for (int i = 0; i < 2000; ++i) {
            many += Quoted(folder / "one.tif") + " ";
        }
        return many;
    }() + Quoted(folder / "many.tif"));
    {
        // A real TIFF page at the head, so typing the extracted file reads only its header.
        const std::string large = folder / "large.tif";
        Shell("/usr/bin/convert -size 200x200 xc:white -monochrome -compress Group4 " + Quoted(large));
        std::filesystem::resize_file(large, std::uint64_t{512} << 20);
        WriteAll(folder / "_PaxidList.Paxid", "pxdtmp1.tif;1\r\n");
        int error = 0;
        zip_t* archive = zip_open((folder / "large.paxidcab").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        const zip_int64_t entry = zip_file_add(archive, "pxdtmp1.tif", zip_source_file(archive, large.c_str(), 0, -1), 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(entry), ZIP_CM_DEFLATE, 1);
        zip_file_add(archive, "_PaxidList.Paxid", zip_source_file(archive, (folder / "_PaxidList.Paxid").c_str(), 0, -1), 0);
        zip_close(archive);
        std::filesystem::remove(large);
    }
    {
        std::ofstream list(folder / "long.paxid", std::ios::binary);
        for (int i = 0; i < 50000; ++i) {
            list << "missing-" << i << ".tif\r\n";
        }
    }
    // An index file near its 256 MiB bound whose selected record is its last line.
    constexpr int kIndexRecords = 14'000'000;
    std::filesystem::create_directories(folder / "index");
    Shell("/usr/bin/convert -size 40x40 xc:white -monochrome " + Quoted(folder / "index/00000012.tif"));
    {
        std::ofstream index(folder / "index/records.dat", std::ios::binary);
        const std::string record = "\"I02r\";a;b;12;12\r\n";
        std::string block;
        for (int i = 0; i < 10'000; ++i) {
            block += record;
        }
        for (int i = 0; i < kIndexRecords / 10'000; ++i) {
            index << block;
        }
    }
    // An AES-256 package of 256 MiB for a key of the bench's own store.
    const std::string store = folder / "store";
    std::filesystem::create_directories(store);
    const std::string cert = folder / "cert.pem";
    const std::string key = folder / "key.pem";
    Shell("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=bench -days 1 -keyout " + Quoted(key) + " -out " +
          Quoted(cert) + " 2>/dev/null && cat " + Quoted(cert) + " " + Quoted(key) + " > " + Quoted(store + "/me.pem"));
    std::string keyIv(48, '\0');
    for (std::size_t i = 0; i < keyIv.size(); ++i) {
        keyIv[i] = static_cast<char>(i * 37 + 11);
    }
    WriteAll(folder / "keyiv.bin", keyIv);
    Shell("openssl pkeyutl -encrypt -certin -inkey " + Quoted(cert) + " -in " + Quoted(folder / "keyiv.bin") + " -out " +
          Quoted(folder / "keyblock.bin") + " && openssl x509 -in " + Quoted(cert) + " -outform DER -out " +
          Quoted(folder / "cert.der") + " && openssl dgst -sha1 -binary -out " + Quoted(folder / "thumb.bin") + " " +
          Quoted(folder / "cert.der"));
    Shell("openssl enc -aes-256-cbc -K " + Hex(keyIv.substr(0, 32)) + " -iv " + Hex(keyIv.substr(32)) + " -in " +
          Quoted(folder / "download.bin") + " -out " + Quoted(folder / "content.bin"));
    {
        std::string keyBlock = ReadAll(folder / "keyblock.bin");
        std::reverse(keyBlock.begin(), keyBlock.end());
        std::ofstream out(folder / "package.datacrypt", std::ios::binary);
        out << std::string(kPackageSignature) << U32(1) << std::string(8, '\0') << U32(20) << ReadAll(folder / "thumb.bin")
            << U32(static_cast<std::uint32_t>(keyBlock.size())) << keyBlock << U32(0) << U32(0) << U32(1) << U32(0)
            << U32(0) << U32(0);
    }
    Shell("cat " + Quoted(folder / "content.bin") + " >> " + Quoted(folder / "package.datacrypt") + " && rm " +
          Quoted(folder / "content.bin"));

    const std::vector<TStep> steps{
        {"download, 256 MiB untyped", server.URL("application", "octet-stream") + "/download.bin"},
        {"image feed, 400-page PDF as image/png", server.URL("image", "png") + "/pages.pdf"},
        {"XSLT, 2^22 template calls", folder / "recursing.xml"},
        {"cabinet extraction, 512 MiB entry", folder / "large.paxidcab"},
        {"decryption, 256 MiB package", folder / "package.datacrypt"},
        {"thumbnails, 2000-page TIFF", folder / "many.tif"},
        {"collection list, 50000 entries", folder / "long.paxid"},
        {"index data, last of 14M records", folder / "index/records.dat;" +
                                                std::to_string(kIndexRecords)},
    };

    TQueueMainThread mainThread;
    TPageRoot root(mainThread);
    root.DataCryptKeys = TDataCryptKeys{store, {}};
    std::mt19937 random(17);
    std::printf("\n%-40s %10s %10s %10s %8s %10s\n", "step", "finish ms", "p95 stop", "max stop", "p95/200",
                "p95 clear");
    const char* only = std::getenv("PAXID_BENCH_STEPS");  // parts of the step names to run; all when unset
    const auto skipped = [only](const std::string& name) { return only != nullptr && !NameHasOneOf(name, only); };
    for (const TStep& step : steps) {
        if (skipped(step.Name)) {
            continue;
        }
        const double finish = Milliseconds(FinishTime(root, mainThread, step.Source));
        std::vector<double> stops;
        std::vector<double> clears;
        std::uniform_real_distribution<double> moment(0.0, finish * 0.9);
        for (int run = 0; run < 20; ++run) {
            const auto delay =
                std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double, std::milli>(moment(random)));
            const TStopTimes times = StopLatency(root, mainThread, step.Source, delay);
            stops.push_back(times.StopMs);
            clears.push_back(times.StopMs + times.ClearMs);
        }
        std::sort(stops.begin(), stops.end());
        std::sort(clears.begin(), clears.end());
        // The 95th percentile of 20: the 19th value.
        std::printf("%-40s %10.0f %10.1f %10.1f %8.2f %10.1f\n", step.Name.c_str(), finish, stops[18], stops.back(),
                    stops[18] / 200.0, clears[18]);
        std::fflush(stdout);
    }
    root.Clear();

    // ---- part 1, continued: one large page's decode, stopped from another thread ----
    struct TDecodeStep {
        std::string Name;
        std::string File;
    };
    const std::vector<TDecodeStep> decodeSteps{
        {"decode, 8000x8000 LZW TIFF in one strip", folder / "strip.tif"},
        {"decode, 64-megapixel JPEG (libvips)", folder / "photo.jpg"},
        {"decode, 24-megapixel CMYK JPEG", folder / "cmyk.jpg"},
        {"decode, 64-megapixel vector PDF page", folder / "vector.pdf"},
        {"decode, scanned PDF, 64-Mpx JPEG", folder / "scan.pdf"},
        {"decode, the same through Poppler", folder / "scan-poppler.pdf"},
        {"decode, scanned PDF, 88-Mpx group 4", folder / "fax.pdf"},
        {"decode, the same through Poppler", folder / "fax-poppler.pdf"},
    };
    test::WriteOneStripTiff(folder / "strip.tif", 8000, 8000, COMPRESSION_LZW);
    Shell("vips gaussnoise " + Quoted(folder / "photo.jpg") + "[Q=90] 8000 8000");
    Shell("/usr/bin/convert -size 6000x4000 gradient:red-blue -colorspace CMYK -quality 90 " + Quoted(folder / "cmyk.jpg"));
    WriteAll(folder / "vector.pdf", test::VectorPdf(2880, 150));
    // Scanned pages as img2pdf makes them (a 300 dpi JPEG, a 600 dpi group-4
    // picture), each beside the same page with an empty rectangle filled
    // first, which draws nothing but leaves the page to Poppler.
    const auto scannedPdf = [&](const std::string& picture, const std::string& name, const std::string& options) {
        const std::string pdf = folder / (name + ".pdf");
        const std::string editable = folder / (name + ".qdf");
        Shell("img2pdf " + options + " " + Quoted(picture) + " -o " + Quoted(pdf) + " && qpdf --qdf --object-streams=disable " +
              Quoted(pdf) + " " + Quoted(editable) + " && sed -e 's#^/Im0 Do#0 0 0 0 re f /Im0 Do#' " + Quoted(editable) +
              " | fix-qdf > " + Quoted(folder / (name + "-poppler.pdf")) + " && rm " + Quoted(editable));
    };
    scannedPdf(folder / "photo.jpg", "scan", "-s 300dpi");
    const std::string fax = folder / "fax";
    Shell("vips gaussnoise " + Quoted(fax + ".v") + " 800 1100 --sigma 80 && vips resize " + Quoted(fax + ".v") + " " +
          Quoted(fax + "2.v") + " 10 --kernel nearest && vips relational_const " + Quoted(fax + "2.v") + " " +
          Quoted(fax + "3.v") + " more 128 && vips tiffsave " + Quoted(fax + "3.v") + " " + Quoted(fax + ".tif") +
          " --compression ccittfax4 --bitdepth 1 --xres 23.6220472 --yres 23.6220472 && rm " + Quoted(fax + ".v") + " " +
          Quoted(fax + "2.v") + " " + Quoted(fax + "3.v"));
    scannedPdf(fax + ".tif", "fax", "");
    for (const TDecodeStep& step : decodeSteps) {
        if (skipped(step.Name)) {
            continue;
        }
        TBitmap page;
        const auto start = TClock::now();
        const int whole = LoadPage(step.File, 1, page, nullptr, [] { return false; });
        const double finish = Milliseconds(TClock::now() - start);
        page = TBitmap();
        if (whole != kImagingSuccess) {
            std::printf("%-40s %10s\n", step.Name.c_str(), "FAILED");
            continue;
        }
        std::vector<double> stops;
        int finished = 0;
        std::uniform_real_distribution<double> moment(0.0, finish * 0.9);
        for (int run = 0; run < 20; ++run) {
            std::atomic<bool> stop{false};
            TClock::time_point returnedAt{};
            int result = kImagingFailure;
            std::thread decoder([&] {
                TBitmap stopped;
                result = LoadPage(step.File, 1, stopped, nullptr, [&stop] { return stop.load(); });
                returnedAt = TClock::now();
            });
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(moment(random)));
            const auto stoppedAt = TClock::now();
            stop.store(true);
            decoder.join();
            if (result != kImagingStopped) {
                ++finished;  // ended before the stop came
            }
            stops.push_back(std::max(0.0, Milliseconds(returnedAt - stoppedAt)));
        }
        std::sort(stops.begin(), stops.end());
        std::printf("%-40s %10.0f %10.1f %10.1f %8.2f %10s%s\n", step.Name.c_str(), finish, stops[18], stops.back(),
                    stops[18] / 200.0, "-", finished > 0 ? (" (" + std::to_string(finished) + " finished first)").c_str() : "");
        std::fflush(stdout);
    }
    // What the PDF page helper costs: the same page that Poppler draws whole,
    // of growing size, drawn in the process (no stop to look at) and with a
    // stop to look at (by the helper above its threshold, in the process below).
    bool helperHeading = false;
    for (const int side : {1000, 1400, 1700, 2000, 2400, 2800, 4000, 5600}) {
        const int down = side * 4 / 3;
        const std::string name = "decode, helper cost, " + std::to_string(side) + "x" + std::to_string(down) + " page";
        if (skipped(name)) {
            continue;
        }
        if (!helperHeading) {
            std::printf("\n%-40s %10s %10s %8s   (Poppler page drawn whole, median of 5)\n", "page", "in-process",
                        "stoppable", "ratio");
            helperHeading = true;
        }
        Shell("vips gaussnoise " + Quoted(folder / "sized.jpg") + "[Q=90] " + std::to_string(side) + " " +
              std::to_string(down));
        scannedPdf(folder / "sized.jpg", "sized", "-s 200dpi");
        const auto median = [&](bool stoppable) {
            std::vector<double> times;
            for (int run = 0; run < 5; ++run) {
                TBitmap page;
                const auto start = TClock::now();
                const int result = stoppable ? LoadPage(folder / "sized-poppler.pdf", 1, page, nullptr, [] { return false; })
                                             : LoadPage(folder / "sized-poppler.pdf", 1, page);
                times.push_back(result == kImagingSuccess ? Milliseconds(TClock::now() - start) : -1.0);
            }
            std::sort(times.begin(), times.end());
            return times[2];
        };
        const double inProcess = median(false);
        const double stoppable = median(true);
        std::printf("%-40s %10.1f %10.1f %8.2f\n", name.c_str(), inProcess, stoppable,
                    inProcess > 0 ? stoppable / inProcess : 0.0);
        std::fflush(stdout);
    }
    for (const char* name : {"sized.jpg", "sized.pdf", "sized-poppler.pdf"}) {
        std::filesystem::remove(folder / name);
    }
    std::filesystem::remove_all(folder / "index");
    for (const char* name : {"download.bin", "pages.pdf", "large.paxidcab", "package.datacrypt", "many.tif",
                             "strip.tif", "photo.jpg", "cmyk.jpg", "vector.pdf", "scan.pdf", "scan-poppler.pdf",
                             "fax.tif", "fax.pdf", "fax-poppler.pdf"}) {
        std::filesystem::remove(folder / name);
    }

    // ---- part 2: memory of a large typed image download ----
    const std::string paxid = (std::filesystem::path(argv[0]).parent_path() / ".." / "cli" / "paxid").string();
    const auto imageFile = [&](const std::string& name, std::uint64_t mebibytes) {
        const std::string path = folder / name;
        Shell("/usr/bin/convert -size 200x200 xc:white -monochrome -compress Group4 " + Quoted(path));
        std::filesystem::resize_file(path, mebibytes << 20);  // a tail the feed reads past
    };
    imageFile("big.tif", imageMiB);
    imageFile("small.tif", 1);
    const std::string typed = server.URL("image", "tiff") + "/big.tif";
    const std::string rss = folder / "rss.txt";
    const long curlKiB = PeakKiBOf({"curl", "-s", "-o", folder / "curl.out", typed}, rss);
    std::filesystem::remove(folder / "curl.out");
    const long typedKiB = PeakKiBOf({paxid, "pages", "--quiet", typed}, rss);
    const long untypedKiB =
        PeakKiBOf({paxid, "pages", "--quiet", server.URL("application", "octet-stream") + "/big.tif"}, rss);
    const long smallKiB = PeakKiBOf({paxid, "pages", "--quiet", server.URL("image", "tiff") + "/small.tif"}, rss);
    const long curlSmallKiB = PeakKiBOf({"curl", "-s", "-o", folder / "curl.out", server.URL("image", "tiff") + "/small.tif"}, rss);
    std::filesystem::remove(folder / "curl.out");
    const long curlOwnKiB = PeakOwnKiBOf({"curl", "-s", "-o", folder / "curl.out", typed});
    std::filesystem::remove(folder / "curl.out");
    const long typedOwnKiB = PeakOwnKiBOf({paxid, "pages", "--quiet", typed});
    // The program's own start, page decoder and typing, without a download:
    // what stays of the typed download's peak once that is taken away is the
    // download's cost, libcurl and its TLS libraries included.
    const long localKiB = PeakKiBOf({paxid, "pages", "--quiet", folder / "small.tif"}, rss);
    std::printf("\nPeak memory, %llu MiB image file served as image/tiff:\n", static_cast<unsigned long long>(imageMiB));
    std::printf("  curl -o                 %8ld KiB\n", curlKiB);
    std::printf("  paxid pages, typed      %8ld KiB   ratio to curl %.2f (target 1.2)\n", typedKiB,
                curlKiB > 0 ? static_cast<double>(typedKiB) / static_cast<double>(curlKiB) : 0.0);
    std::printf("  paxid pages, untyped    %8ld KiB   typed/untyped %.2f\n", untypedKiB,
                untypedKiB > 0 ? static_cast<double>(typedKiB) / static_cast<double>(untypedKiB) : 0.0);
    std::printf("  paxid pages, 1 MiB typed %7ld KiB   growth of the large download over it: %ld KiB\n", smallKiB,
                typedKiB - smallKiB);
    std::printf("  curl -o, 1 MiB           %7ld KiB   growth of the large download over it: %ld KiB\n", curlSmallKiB,
                curlKiB - curlSmallKiB);
    std::printf("  paxid pages, 1 MiB disk  %7ld KiB   the download adds %ld KiB, ratio to curl %.2f\n", localKiB,
                typedKiB - localKiB,
                curlKiB > 0 ? static_cast<double>(typedKiB - localKiB) / static_cast<double>(curlKiB) : 0.0);
    std::printf("  own memory (RssAnon, sampled): curl %ld KiB, paxid pages typed %ld KiB, ratio %.2f\n", curlOwnKiB,
                typedOwnKiB, curlOwnKiB > 0 ? static_cast<double>(typedOwnKiB) / static_cast<double>(curlOwnKiB) : 0.0);
    return 0;
}
