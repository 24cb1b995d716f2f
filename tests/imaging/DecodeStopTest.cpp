#include "imaging/ImagingTestSupport.h"
#include "support/LargePages.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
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
};

// A stop function as the loader hands one: counts how often the decode asks,
// answers what another thread set.
struct TStopProbe {
    std::atomic<int> Asked{0};
    std::atomic<bool> Stop{false};
    TDecodeStop Function() {
        return [this] {
            Asked.fetch_add(1);
            return Stop.load();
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
    const auto shell = [](const std::string& command) {
        return [command](const std::string& path) {
            std::string line = command;
            for (auto at = line.find("{out}"); at != std::string::npos; at = line.find("{out}", at + path.size())) {
                line.replace(at, 5, path);
            }
            return test::RunCommand(line + " >/dev/null 2>&1") == 0;
        };
    };
    const std::vector<TStopCase> cases{
        {"uncompressed tiff in one strip", "plain.tif",
         [](const std::string& path) { return WriteOneStripTiff(path, 6000, 6000, COMPRESSION_NONE); }, TEntry::File,
         6000, 6000},
        {"lzw tiff in one strip, from memory", "lzw.tif",
         [](const std::string& path) { return WriteOneStripTiff(path, 5000, 5000, COMPRESSION_LZW); }, TEntry::Memory,
         5000, 5000},
        {"jpeg through libvips", "photo.jpg", shell("vips gaussnoise {out}[Q=90] 5000 4000"), TEntry::File, 5000,
         4000},
        {"png through libvips, from memory", "noise.png", shell("vips gaussnoise {out}[compression=1] 3000 3000"),
         TEntry::Memory, 3000, 3000},
        {"cmyk jpeg through lcms", "cmyk.jpg",
         shell(test::kConvert + " -size 3000x2500 plasma:fractal -colorspace CMYK -quality 90 {out}"), TEntry::File,
         3000, 2500},
        {"large pdf page of vector drawing", "vector.pdf",
         [](const std::string& path) {
             test::WriteFile(path, VectorPdf(1800, 150));
             return true;
         },
         TEntry::File, 5000, 5000},
        {"jpeg thumbnail shrunk on load", "thumb.jpg", shell("vips gaussnoise {out}[Q=90] 8000 6000"),
         TEntry::Reduced, 1000, 750},
        {"large scanned pdf page: one jpeg", "scan.pdf",
         shell("vips gaussnoise {out}.jpg[Q=85] 7000 9000 && img2pdf -s 300dpi {out}.jpg -o {out}"), TEntry::File,
         4667, 6000},
        {"large scanned pdf page: group 4, from memory", "fax.pdf",
         shell("vips gaussnoise {out}.v 800 1100 --sigma 80 && vips resize {out}.v {out}.w.v 10 --kernel nearest && "
               "vips relational_const {out}.w.v {out}.b.v more 128 && vips tiffsave {out}.b.v {out}.tif "
               "--compression ccittfax4 --bitdepth 1 --xres 23.6220472 --yres 23.6220472 && img2pdf {out}.tif -o {out}"),
         TEntry::Memory, 2667, 3667},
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

        TStopProbe probe;
        TClock::time_point stoppedAt{};
        std::thread stopper([&] {
            const TClock::time_point give_up = TClock::now() + std::chrono::seconds(60);
            while (probe.Asked.load() < 2 && TClock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            stoppedAt = TClock::now();
            probe.Stop.store(true);
        });
        TBitmap stopped;
        const int result = Decode(item, path, bytes, probe.Function(), stopped);
        const TClock::time_point returnedAt = TClock::now();
        stopper.join();
        EXPECT_EQ(result, kImagingStopped);
        EXPECT_EQ(TakeLoadError(), "stopped");
        EXPECT_TRUE(stopped.IsEmpty());
        EXPECT_LT(std::chrono::duration<double>(returnedAt - stoppedAt).count(), 0.5);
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
