#include "imaging/ImagingTestSupport.h"
#include "support/LargePages.h"
#include "support/PlatformLogCapture.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
// Poppler draws the large page's text through fontconfig, whose caches
// live until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace paxid {
namespace {

using TClock = std::chrono::steady_clock;
using test::VectorPdf;
using test::WriteOneStripTiff;

enum class TEntry { File, Memory, Reduced };

struct TStopCase {
    const char* Name;
    const char* FileName;
    std::function<bool(const std::string&)> Make;
    TEntry Entry;
    int Width;  // of the page decoded whole
    int Height;
    bool InHelper = false;  // drawn by the page helper, a process the stop kills
};

// The PDF module's page helper.
constexpr char kPageHelper[] = "paxid-pdf-page";

// The states ('R', 'S', 'Z', ...) of this process's children of that name,
// running or not yet reaped.
std::vector<char> ChildrenNamed(const std::string& name) {
    std::vector<char> states;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // pid (name) state parent ...; gone meanwhile when empty
        std::ifstream file(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
            continue;
        }
        const char state = stat[close + 2];
        const long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == name) {
            states.push_back(state);
        }
    }
    return states;
}

// The memory files the page helper's caller made, still open in this process.
std::vector<std::string> OpenHelperMemoryFiles() {
    std::vector<std::string> open;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("/memfd:paxid-pdf", 0) == 0) {
            open.push_back(target);
        }
    }
    return open;
}

// A shell command making the PDF at {out}: the picture that makePicture
// writes to picture, put on a page by img2pdf with the given options, with an
// empty rectangle filled before the picture is drawn. That draws nothing, but
// leaves the page to Poppler, which draws it whole, rather than to the
// scanned-page reader. Drawn more than once (over itself), the page takes as
// many times as long to render, and looks the same.
std::string PageDrawnByPoppler(const std::string& makePicture, const std::string& picture,
                               const std::string& img2pdfOptions, int draws = 1) {
    std::string drawing = "0 0 0 0 re f";
    for (int draw = 0; draw < draws; ++draw) {
        drawing += " /Im0 Do";
    }
    return makePicture + " && img2pdf " + img2pdfOptions + " " + picture +
           " -o {out}.img.pdf && qpdf --qdf --object-streams=disable {out}.img.pdf {out}.qdf && "
           "sed -e 's#^/Im0 Do#" + drawing + "#' {out}.qdf | fix-qdf > {out}";
}

// A maker of a file at a path: runs the shell command with {out} replaced by the path.
std::function<bool(const std::string&)> Shell(const std::string& command) {
    return [command](const std::string& path) {
        std::string line = command;
        for (auto at = line.find("{out}"); at != std::string::npos; at = line.find("{out}", at + path.size())) {
            line.replace(at, 5, path);
        }
        return test::RunCommand("(" + line + ") >/dev/null 2>&1") == 0;
    };
}

// A stop function as the loader hands one: counts how often the decode asks,
// answers what another thread set.
struct TStopProbe {
    std::atomic<int> Asked{0};
    std::atomic<bool> Stop{false};
    std::atomic<bool> Told{false};  // the decode asked once the stop was set
    TDecodeStop Function() {
        return [this] {
            Asked.fetch_add(1);
            const bool stop = Stop.load();
            if (stop) {
                Told.store(true);
            }
            return stop;
        };
    }
};

int Decode(const TStopCase& item, const std::string& path, const std::vector<std::uint8_t>& bytes,
           const TDecodeStop& stop, TBitmap& bitmap) {
    switch (item.Entry) {
    case TEntry::File:
        return LoadPage(path, 1, bitmap, nullptr, stop);
    case TEntry::Memory:
        return LoadPageMemory(bytes, 1, bitmap, nullptr, stop);
    case TEntry::Reduced:
        return LoadPageReduced(path, 1, 400, 400, bitmap, stop);
    }
    return kImagingFailure;
}

class DecodeStopTest : public ::testing::Test {
protected:
    test::TScratchFolder Folder;
};

// Each decoder that can stop within one page: decoded whole, it asks for the
// stop more than once while the page is under way; stopped from another
// thread once it has started, it returns at once with no page and the
// reason "stopped".
TEST_F(DecodeStopTest, AStopFromAnotherThreadEndsTheDecodeOfOnePage) {
    const std::vector<TStopCase> cases{
        {"uncompressed tiff in one strip", "plain.tif",
         [](const std::string& path) { return WriteOneStripTiff(path, 6000, 6000, COMPRESSION_NONE); }, TEntry::File,
         6000, 6000},
        {"lzw tiff in one strip, from memory", "lzw.tif",
         [](const std::string& path) { return WriteOneStripTiff(path, 5000, 5000, COMPRESSION_LZW); }, TEntry::Memory,
         5000, 5000},
        {"jpeg through libvips", "photo.jpg", Shell("vips gaussnoise {out}[Q=90] 5000 4000"), TEntry::File, 5000,
         4000},
        {"png through libvips, from memory", "noise.png", Shell("vips gaussnoise {out}[compression=1] 3000 3000"),
         TEntry::Memory, 3000, 3000},
        {"cmyk jpeg through lcms", "cmyk.jpg",
         Shell(test::kConvert + " -size 3000x2500 plasma:fractal -colorspace CMYK -quality 90 {out}"), TEntry::File,
         3000, 2500},
        {"large pdf page of vector drawing", "vector.pdf",
         [](const std::string& path) {
             test::WriteFile(path, VectorPdf(1800, 150));
             return true;
         },
         TEntry::File, 5000, 5000},
        {"jpeg thumbnail shrunk on load", "thumb.jpg", Shell("vips gaussnoise {out}[Q=90] 8000 6000"),
         TEntry::Reduced, 1000, 750},
        {"large scanned pdf page: one jpeg", "scan.pdf",
         Shell("vips gaussnoise {out}.jpg[Q=85] 7000 9000 && img2pdf -s 300dpi {out}.jpg -o {out}"), TEntry::File,
         4667, 6000},
        {"large scanned pdf page: group 4, from memory", "fax.pdf",
         Shell("vips gaussnoise {out}.v 800 1100 --sigma 80 && vips resize {out}.v {out}.w.v 10 --kernel nearest && "
               "vips relational_const {out}.w.v {out}.b.v more 128 && vips tiffsave {out}.b.v {out}.tif "
               "--compression ccittfax4 --bitdepth 1 --xres 23.6220472 --yres 23.6220472 && img2pdf {out}.tif -o {out}"),
         TEntry::Memory, 2667, 3667},
        // Pages that render in about 0.8 s in the page helper, which the stop kills.
        {"scanned pdf page drawn whole by poppler: one jpeg", "scan-poppler.pdf",
         Shell(PageDrawnByPoppler("vips gaussnoise {out}.jpg[Q=85] 2000 2666", "{out}.jpg", "-s 200dpi", 6)),
         TEntry::File, 2000, 2666, true},
        {"scanned pdf page drawn whole by poppler: group 4, from memory", "fax-poppler.pdf",
         Shell(PageDrawnByPoppler(
             "vips gaussnoise {out}.v 800 1100 --sigma 80 && vips resize {out}.v {out}.w.v 10 --kernel nearest && "
             "vips relational_const {out}.w.v {out}.b.v more 128 && vips tiffsave {out}.b.v {out}.tif "
             "--compression ccittfax4 --bitdepth 1 --xres 23.6220472 --yres 23.6220472",
             "{out}.tif", "", 2)),
         TEntry::Memory, 2667, 3667, true},
    };
    for (const TStopCase& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string path = Folder / item.FileName;
        ASSERT_TRUE(item.Make(path));
        const std::string contents = test::ReadFile(path);
        const std::vector<std::uint8_t> bytes(contents.begin(), contents.end());

        TStopProbe whole;
        TBitmap page;
        ASSERT_EQ(Decode(item, path, bytes, whole.Function(), page), kImagingSuccess) << TakeLoadError();
        EXPECT_EQ(page.Width(), item.Width);
        EXPECT_EQ(page.Height(), item.Height);
        EXPECT_GE(whole.Asked.load(), 3) << "the decode should look at its stop while the page is under way";

        // A stop is set once the decode is under way; a busy machine can hold
        // the stopping thread back until the page is done, which tests nothing,
        // so the decode is tried again when it was never told to stop.
        TClock::time_point stoppedAt{};
        TClock::time_point returnedAt{};
        bool sawHelper = false;
        bool told = false;
        int result = kImagingFailure;
        TBitmap stopped;
        for (int attempt = 0; attempt < 5 && !told; ++attempt) {
            TStopProbe probe;
            sawHelper = false;
            std::thread stopper([&] {
                const TClock::time_point give_up = TClock::now() + std::chrono::seconds(60);
                while (probe.Asked.load() < 2 && TClock::now() < give_up) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                if (item.InHelper) {
                    // Once the helper has started on the page.
                    while (!sawHelper && TClock::now() < give_up) {
                        sawHelper = !ChildrenNamed(kPageHelper).empty();
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                stoppedAt = TClock::now();
                probe.Stop.store(true);
            });
            stopped = TBitmap();
            result = Decode(item, path, bytes, probe.Function(), stopped);
            returnedAt = TClock::now();
            stopper.join();
            told = probe.Told.load();
        }
        ASSERT_TRUE(told) << "the decode ended before its stop each time, or never looked at it again";
        EXPECT_EQ(result, kImagingStopped);
        EXPECT_EQ(TakeLoadError(), "stopped");
        EXPECT_TRUE(stopped.IsEmpty());
        EXPECT_LT(std::chrono::duration<double>(returnedAt - stoppedAt).count(), 0.5);
        EXPECT_EQ(sawHelper, item.InHelper);
        // Nothing of a helper outlives the decode: no process, no zombie, no memory file.
        EXPECT_TRUE(ChildrenNamed(kPageHelper).empty());
        EXPECT_TRUE(OpenHelperMemoryFiles().empty());
    }
}

// Pixels that differ between two 32-bit pages of the same size; -1 when the sizes differ.
std::int64_t DifferingPixels(const TBitmap& a, const TBitmap& b) {
    if (a.IsEmpty() || b.IsEmpty() || a.Width() != b.Width() || a.Height() != b.Height() ||
        a.BitsPerPixel() != 24 || b.BitsPerPixel() != 24) {
        return -1;
    }
    std::int64_t differing = 0;
    const l_uint32* first = pixGetData(a.Get());
    const l_uint32* second = pixGetData(b.Get());
    const int wordsA = pixGetWpl(a.Get());
    const int wordsB = pixGetWpl(b.Get());
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            // the low byte of a word is unused
            differing += (first[static_cast<std::ptrdiff_t>(y) * wordsA + x] >> 8) !=
                         (second[static_cast<std::ptrdiff_t>(y) * wordsB + x] >> 8);
        }
    }
    return differing;
}

// A large page rendered band by band, as it is when its decode can be
// stopped, is the page rendered in one piece (but for the odd pixel on the
// edge of a shape, which the rasteriser rounds from another origin).
TEST_F(DecodeStopTest, ALargePdfPageRenderedInBandsIsThePageRenderedWhole) {
    const std::string path = Folder / "vector.pdf";
    test::WriteFile(path, VectorPdf(1500, 60));
    TBitmap whole;
    ASSERT_EQ(LoadPage(path, 1, whole), kImagingSuccess);
    TStopProbe probe;
    TBitmap banded;
    ASSERT_EQ(LoadPage(path, 1, banded, nullptr, probe.Function()), kImagingSuccess);
    EXPECT_GE(probe.Asked.load(), 3);
    const std::int64_t differing = DifferingPixels(whole, banded);
    EXPECT_GE(differing, 0);
    EXPECT_LT(differing, std::int64_t{whole.Width()} * whole.Height() / 100000);
}

// A page Poppler draws whole, large enough for the page helper, decoded while
// it may be stopped: the helper draws the same pixels as the process does. A
// helper that cannot be started, fails, dies or hands back no picture or a
// malformed one is logged once per cause, and the page is drawn in the process
// all the same; a helper that crashes drawing it leaves the page undrawn, since
// the program would crash on it the same way.
TEST_F(DecodeStopTest, APageThePageHelperDrawsIsThePageDrawnInTheProcess) {
    const std::string path = Folder / "page.pdf";
    ASSERT_TRUE(Shell(PageDrawnByPoppler("vips gaussnoise {out}.jpg[Q=90] 2400 1800", "{out}.jpg", "-s 200dpi"))(path));
    TBitmap inProcess;
    ASSERT_EQ(LoadPage(path, 1, inProcess), kImagingSuccess) << TakeLoadError();
    ASSERT_EQ(inProcess.Width(), 2400);

    const auto script = [&](const char* name, const std::string& body) {
        const std::string file = Folder / name;
        test::WriteFile(file, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    };
    struct THelperCase {
        const char* Name;
        std::string Helper;  // PAXID_PDF_PAGE_HELPER; the one beside the modules when empty
        bool Draws;          // the page helper draws the page
        std::string Logged;  // what the log says of the failure
        bool Crashes = false;  // the helper dies of a fault: no page, and every time logged
    };
    const std::vector<THelperCase> cases{
        {"the helper beside the modules", "", true, ""},
        {"a helper that is missing", Folder / "missing-helper", false, "cannot start " + (Folder / "missing-helper")},
        {"a helper that fails", "/bin/false", false, "/bin/false ended with status 1"},
        {"a helper that dies", script("dying", "kill -KILL $$"), false, "ended by signal 9"},
        {"a helper that hands back no picture", "/bin/true", false, "/bin/true gave no picture"},
        {"a helper that hands back a malformed picture", script("malformed", "printf PXPG; head -c 5000 /dev/zero"),
         false, "gave a picture of the wrong size"},
        {"a helper that hands back another format", script("other", "head -c 5000 /dev/zero"), false,
         "gave a picture of another format"},
        {"a helper that crashes", script("crashing", "ulimit -c 0; kill -SEGV $$"), false,
         "crashed drawing page 1 (signal 11)", true},
    };
    test::TPlatformLogCapture log;
    for (const THelperCase& item : cases) {
        SCOPED_TRACE(item.Name);
        if (item.Helper.empty()) {
            ::unsetenv("PAXID_PDF_PAGE_HELPER");
        } else {
            ::setenv("PAXID_PDF_PAGE_HELPER", item.Helper.c_str(), 1);
        }
        log.Clear();
        // Twice: the second failure of the same cause is not logged again.
        for (int round = 0; round < 2; ++round) {
            std::atomic<bool> loading{true};
            std::atomic<bool> sawHelper{false};
            std::thread watcher([&] {
                while (loading.load()) {
                    if (!ChildrenNamed(kPageHelper).empty()) {
                        sawHelper.store(true);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
            TStopProbe probe;
            TBitmap page;
            const int result = LoadPage(path, 1, page, nullptr, probe.Function());
            loading.store(false);
            watcher.join();
            if (item.Crashes) {
                EXPECT_EQ(result, kImagingFailure);
                EXPECT_TRUE(page.IsEmpty());
                TakeLoadError();
            } else {
                ASSERT_EQ(result, kImagingSuccess) << TakeLoadError();
                EXPECT_EQ(DifferingPixels(inProcess, page), 0);
            }
            EXPECT_EQ(sawHelper.load(), item.Draws);
            EXPECT_TRUE(ChildrenNamed(kPageHelper).empty());
            EXPECT_TRUE(OpenHelperMemoryFiles().empty());
        }
        int helperLines = 0;
        for (const std::string& line : log.Lines()) {
            if (line.find("page helper:") != std::string::npos) {
                ++helperLines;
                EXPECT_NE(line.find(item.Logged), std::string::npos) << line;
                EXPECT_NE(line.find(item.Crashes ? "the page is not drawn" : "the page is drawn in this process"),
                          std::string::npos)
                    << line;
            }
        }
        EXPECT_EQ(helperLines, item.Logged.empty() ? 0 : item.Crashes ? 2 : 1);
    }
    ::unsetenv("PAXID_PDF_PAGE_HELPER");
}

// A stop already set keeps a page from being decoded at all, and a decode
// after it on the same thread is not touched by it.
TEST_F(DecodeStopTest, AStopSetBeforehandDecodesNothingAndLeavesTheNextDecodeAlone) {
    const std::string path = Folder / "page.png";
    ASSERT_TRUE(test::MakeTestImage(path, 64, 48, ""));
    TBitmap page;
    EXPECT_EQ(LoadPage(path, 1, page, nullptr, [] { return true; }), kImagingStopped);
    EXPECT_TRUE(page.IsEmpty());
    EXPECT_EQ(TakeLoadError(), "stopped");
    EXPECT_EQ(LoadPage(path, 1, page), kImagingSuccess);
    EXPECT_EQ(page.Width(), 64);
    EXPECT_EQ(TakeLoadError(), "");
}

}  // namespace
}  // namespace paxid
