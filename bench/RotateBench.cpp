// Rotating a 300-dpi A4 bitonal page by 90 degrees against ImageMagick's
// `convert -rotate 90` of the same page, measured in the same run:
//   file     decode the group-4 TIFF, rotate, encode a group-4 TIFF (what the
//            viewer does for a rotated page that is saved back), vs convert
//            reading and writing the same files
//   memory   the rotation alone on the decoded page, vs the same convert run
// Each figure is the best of five runs. Usage: rotate_bench. The page is
// generated in a scratch folder that is removed afterwards.

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"

#include <leptonica/allheaders.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kRuns = 5;

double Best(const std::function<bool()>& work) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = TClock::now();
        if (!work()) {
            return -1.0;
        }
        best = std::min(best, std::chrono::duration<double>(TClock::now() - start).count());
    }
    return best;
}

bool Identical(const paxid::TBitmap& a, const paxid::TBitmap& b) {
    l_int32 same = 0;
    return pixEqual(a.Get(), b.Get(), &same) == 0 && same == 1;
}

void PrintRatio(const char* what, double ours, double theirs) {
    std::printf("%-44s paxid %8.4f s   convert -rotate 90 %8.4f s   ratio %.2f (limit 1.0)\n", what, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main() {
    using namespace paxid;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("rotate_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string page = (folder / "page.tif").string();
    const std::string ours = (folder / "ours.tif").string();
    const std::string theirs = (folder / "theirs.tif").string();
    // An A4 page at 300 dpi with text lines and a rule, as a scanned letter.
    std::string make = "/usr/bin/convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 40 -fill black";
    for (int line = 0; line < 50; ++line) {
        char text[160];
        std::snprintf(text, sizeof text, " -annotate +200+%d 'Line %02d of the letter: the quick brown fox jumps over "
                      "the lazy dog 0123456789'", 300 + line * 52, line);
        make += text;
    }
    make += " -draw 'rectangle 200,3000 2280,3010' -monochrome -density 300 -units PixelsPerInch -compress Group4 '" +
            page + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the page could not be made\n");
        return 1;
    }
    const std::string tool = "/usr/bin/convert '" + page + "' -rotate 90 -compress Group4 '" + theirs + "'";
    const double convertSeconds = Best([&] { return std::system(tool.c_str()) == 0; });

    const double fileSeconds = Best([&] {
        TBitmap bitmap;
        return LoadPage(page, 0, bitmap) == kImagingSuccess && RotateBitmap(bitmap, 9000) &&
               SaveBitmap(ours, bitmap, kFormatTiffG4, 1, 0, 0) == kImagingSuccess;
    });
    TBitmap decoded;
    if (LoadPage(page, 0, decoded) != kImagingSuccess || decoded.BitsPerPixel() != 1) {
        std::fprintf(stderr, "the page could not be decoded\n");
        return 1;
    }
    const double memorySeconds = Best([&] {
        TBitmap copy = decoded;
        return RotateBitmap(copy, 9000);
    });
    // Both results must be the same page.
    TBitmap a, b;
    const bool same = LoadPage(ours, 0, a) == kImagingSuccess && LoadPage(theirs, 0, b) == kImagingSuccess &&
                      a.Width() == b.Width() && a.Height() == b.Height() && Identical(a, b);
    std::printf("A4 300-dpi bitonal page %d x %d, best of %d; results %s\n", decoded.Width(), decoded.Height(), kRuns,
                same ? "identical pixels" : "DIFFER");
    PrintRatio("rotate 90: decode, rotate, encode G4 TIFF", fileSeconds, convertSeconds);
    PrintRatio("rotate 90: the decoded page in memory", memorySeconds, convertSeconds);
    std::filesystem::remove_all(folder);
    return same && fileSeconds > 0 && memorySeconds >= 0 ? 0 : 1;
}
