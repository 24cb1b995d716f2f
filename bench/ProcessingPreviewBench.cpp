// The processing dialogs' first preview on a 300-dpi A4 page (2480 x 3508,
// 24 bits, a colour gradient under text made by ImageMagick), shown at fit
// width in a view of 1000 x 750 control pixels: the visible region is the
// top 2480 x 1860 image pixels. For each dialog of the processing menu:
//   preview  time from opening the dialog (with the values below) until its
//            preview is on the screen (offscreen platform)
//   engine   the engine's own time for the same operation with the same
//            values on a copy of the visible region
//   ratio    preview / engine (the target is at most 1.2)
// Runs alternate; the fastest of each counts.
// Usage: processing_preview_bench [RUNS] (default 3) [FILTER] (a caption part).

#include "ContainerBenchSupport.h"
#include "app/pIPDialogs.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"

#include <QApplication>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

// Values that change the page visibly, for dialogs that start where they change nothing.
const std::map<std::string, std::vector<int>> kValues = {
    {"miBrightness", {200}}, {"miContrast", {300}},       {"miGamma", {150}},     {"miHue", {90}},
    {"miSaturation", {500}}, {"miIntesity", {30, 220}},  {"miSize", {1240, 1754}}, {"miRotate", {1000}},
    {"miShear", {1000}},     {"miColors", {1}},
};

}  // namespace

int main(int argc, char** argv) {
    using namespace paxid;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string filter = argc > 2 ? argv[2] : "";
    const bench::TBenchFolder scratch;
    if (scratch.Path().empty()) {
        return 2;
    }
    const std::string page = scratch.Path() + "/a4.bmp";
    const std::string render = "/usr/bin/convert -size 2480x3508 gradient:orange-navy -fill white "
                               "-font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 60 "
                               "-annotate +200+600 'Processing preview benchmark' -type TrueColor '" + page + "'";
    if (std::system(render.c_str()) != 0) {
        std::fprintf(stderr, "processing_preview_bench: cannot render the page\n");
        return 2;
    }
    TBitmap bitmap;
    if (LoadPage(page, 1, bitmap) != kImagingSuccess) {
        return 2;
    }
    const QRect visible(0, 0, 2480, 1860);
    TBitmapProcessingTarget target(bitmap, visible);
    std::printf("%-20s %10s %10s %7s\n", "dialog", "preview s", "engine s", "ratio");
    double worst = 0.0;
    for (const TProcessingItem& item : ProcessingItems()) {
        if (item.Operation == TProcessingOperation::Custom ||
            (!filter.empty() && item.Caption.find(filter) == std::string::npos)) {
            continue;
        }
        const auto found = kValues.find(item.Item);
        const std::vector<int> values =
            found != kValues.end() ? found->second : InitialRequest(item, &bitmap).Values;
        double preview = 1e9;
        double engine = 1e9;
        for (int run = 0; run < runs; ++run) {
            QThreadPool::globalInstance()->waitForDone();
            auto start = TClock::now();
            {
                TfProcessing dialog(target, item, nullptr, values);
                while (dialog.PreviewsShown() == 0) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
                preview = std::min(preview, SecondsSince(start));
            }
            TBitmap region = CopyRegion(bitmap, {visible.left(), visible.top(), visible.width(), visible.height()});
            start = TClock::now();
            if (!ApplyProcessing(region, {item.Operation, values})) {
                std::fprintf(stderr, "%s: the engine refused\n", item.Caption.c_str());
                return 2;
            }
            engine = std::min(engine, SecondsSince(start));
        }
        const double ratio = preview / engine;
        worst = std::max(worst, ratio);
        std::printf("%-20s %10.4f %10.4f %7.2f\n", item.Caption.c_str(), preview, engine, ratio);
    }
    std::printf("worst ratio %.2f (target 1.20)\n", worst);
    return 0;
}
