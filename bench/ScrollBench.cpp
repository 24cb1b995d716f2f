// Paint time of the image view while a 600-dpi A4 page (4960 x 7016) is
// scrolled from top to bottom and back in a 1000 x 800 display, for a bitonal
// G4 TIFF and a colour JPEG, at fit width, 100 % and 200 %. Every step's repaint
// of the display is timed; the 95th percentile is printed against the target
// of 16 ms, and against the time of one plain QPainter::drawImage of a
// display-sized image measured in the same run (ratio).
// Usage: scroll_bench [sweeps] (default 4). Runs on the offscreen platform
// unless QT_QPA_PLATFORM names another. The pages are generated with
// ImageMagick in a scratch folder that is removed afterwards.

#include "platform/settings/SettingsStore.h"
#include "views/pImageCanvas.h"
#include "views/pImageView.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace paxid {
namespace {

using TClock = std::chrono::steady_clock;

constexpr int kPageWidth = 4960;
constexpr int kPageHeight = 7016;
constexpr int kViewWidth = 1000;
constexpr int kViewHeight = 800;
constexpr int kStep = 10;  // pixels per scroll step, half a wheel notch

double MillisecondsSince(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// CPU time of the calling thread: the paint's own work, without the time the
// thread waited for a core on a busy machine.
double ThreadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct TTimes {
    std::vector<double> Wall;
    std::vector<double> Cpu;
};

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A page with text lines, rules and boxes, as a scanned letter has.
std::string PageDrawing() {
    std::string drawing = "-fill black -stroke black";
    for (int line = 0; line < 120; ++line) {
        const int y = 600 + line * 52;
        const int length = 1200 + (line * 377) % 2900;
        drawing += " -draw 'rectangle 400," + std::to_string(y) + " " + std::to_string(400 + length) + "," +
                   std::to_string(y + 18) + "'";
    }
    drawing += " -fill none -strokewidth 6 -draw 'rectangle 300,300 4660,6716' -draw 'circle 4000,1000 4000,1400'";
    return drawing;
}

// The reference: one blit of a display-sized image, as a paint that only
// copies pixels would take.
TTimes Blits(QSize size) {
    QImage source(size, QImage::Format_RGB32);
    source.fill(Qt::white);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    TTimes times;
    for (int i = 0; i < 400; ++i) {
        const auto start = TClock::now();
        const double cpu = ThreadCpuMilliseconds();
        QPainter painter(&target);
        painter.drawImage(QPoint(0, 0), source);
        painter.end();
        times.Cpu.push_back(ThreadCpuMilliseconds() - cpu);
        times.Wall.push_back(MillisecondsSince(start));
    }
    return times;
}

struct TScrollResult {
    std::size_t Paints = 0;
    double P50 = 0.0;
    double P95 = 0.0;
    double Max = 0.0;
    double CpuP50 = 0.0;
    double CpuP95 = 0.0;
};

// Scrolls the display from top to bottom and back, sweeps times, timing the
// repaint of each step.
TScrollResult Scroll(TImageView& view, int sweeps, int step) {
    TImageCanvas* canvas = view.Canvas();
    QScrollBar* bar = canvas->verticalScrollBar();
    TTimes times;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        const bool down = sweep % 2 == 0;
        for (int value = down ? 0 : bar->maximum(); down ? value <= bar->maximum() : value >= 0;
             value += down ? step : -step) {
            bar->setValue(value);
            const auto start = TClock::now();
            const double cpu = ThreadCpuMilliseconds();
            canvas->viewport()->repaint();
            times.Cpu.push_back(ThreadCpuMilliseconds() - cpu);
            times.Wall.push_back(MillisecondsSince(start));
            QCoreApplication::processEvents();
        }
    }
    TScrollResult result;
    result.Paints = times.Wall.size();
    result.P50 = Percentile(times.Wall, 0.5);
    result.P95 = Percentile(times.Wall, 0.95);
    result.Max = times.Wall.empty() ? 0.0 : *std::max_element(times.Wall.begin(), times.Wall.end());
    result.CpuP50 = Percentile(times.Cpu, 0.5);
    result.CpuP95 = Percentile(times.Cpu, 0.95);
    return result;
}

int Bench(int sweeps) {
    char pattern[] = "/tmp/paxid-scroll-bench-XXXXXX";
    const char* folderName = ::mkdtemp(pattern);
    if (folderName == nullptr) {
        std::fprintf(stderr, "scroll_bench: no scratch folder\n");
        return 1;
    }
    const std::string folder = folderName;
    const std::string size = std::to_string(kPageWidth) + "x" + std::to_string(kPageHeight);
    const std::string tiff = folder + "/page-g4.tif";
    const std::string jpeg = folder + "/page-colour.jpg";
    std::printf("making the pages (%s) with ImageMagick ...\n", size.c_str());
    std::fflush(stdout);
    const bool made =
        Run("/usr/bin/convert -size " + size + " xc:white " + PageDrawing() +
            " -density 600 -monochrome -compress Group4 '" + tiff + "' 2>/dev/null") &&
        Run("/usr/bin/convert -size " + size + " gradient:'#f4ecd8-#9fb8d0' " + PageDrawing() +
            " -fill '#c03030' -draw 'rectangle 3000,5000 4500,6500' -density 600 -quality 90 '" + jpeg +
            "' 2>/dev/null");
    int status = 0;
    if (!made) {
        std::fprintf(stderr, "scroll_bench: ImageMagick could not make the pages\n");
        status = 1;
    } else {
        TSettingsStore settings(folder + "/settings.ini");
        const TTimes blits = Blits(QSize(kViewWidth, kViewHeight));
        const double blit = Percentile(blits.Wall, 0.95);
        const double blitCpu = Percentile(blits.Cpu, 0.95);
        std::printf("reference: one drawImage of a %dx%d image: p50 %.3f ms, p95 %.3f ms (thread CPU p95 %.3f ms)\n",
                    kViewWidth, kViewHeight, Percentile(blits.Wall, 0.5), blit, blitCpu);
        for (const std::string& file : {tiff, jpeg}) {
            TImageView view(settings);
            int painted = 0;
            view.OnPagePainted = [&painted] { ++painted; };
            view.show();
            view.resize(kViewWidth, kViewHeight);
            QCoreApplication::processEvents();
            // The display itself is kViewWidth x kViewHeight below the tool bar.
            view.resize(kViewWidth, kViewHeight + view.Canvas()->y());
            QCoreApplication::processEvents();
            const auto start = TClock::now();
            if (view.LoadImage(file, 0) != 0 || !QTest::qWaitFor([&] { return painted > 0 || (!view.Busy() && !view.HasImage()); }, 60000) ||
                !view.HasImage()) {
                std::fprintf(stderr, "scroll_bench: %s was not shown\n", file.c_str());
                status = 1;
                continue;
            }
            const double firstPaint = MillisecondsSince(start);
            const char* kind = file == tiff ? "G4 TIFF" : "colour JPEG";
            std::printf("%s: first page painted after %.0f ms (decode and scale in the background)\n", kind,
                        firstPaint);
            struct TZoom {
                const char* Name;
                int Item;  // zoom box item, -1 for fit width
                int Step;  // pixels per scroll step
                int Sweeps;
            };
            for (const TZoom zoom : {TZoom{"fit width", -1, kStep, sweeps}, TZoom{"100 %", 3, 4 * kStep, 1},
                                     TZoom{"200 %", 4, 4 * kStep, 1}}) {
                if (zoom.Item < 0) {
                    view.FitWidth();
                } else {
                    emit view.findChild<QComboBox*>("cbZoom")->activated(zoom.Item);
                }
                if (!QTest::qWaitFor([&] { return !view.Busy(); }, 60000)) {
                    std::fprintf(stderr, "scroll_bench: the page was not scaled in time\n");
                    status = 1;
                    continue;
                }
                const QSize display = view.Canvas()->viewport()->size();
                const TScrollResult result = Scroll(view, zoom.Sweeps, zoom.Step);
                std::printf("%-11s %-9s (zoom %d %%, display %dx%d): %zu paints, p50 %.3f ms, p95 %.3f ms, "
                            "max %.3f ms (thread CPU p50 %.3f ms, p95 %.3f ms); target p95 < 16 ms: %s; "
                            "p95 ratio to one blit %.2f (CPU %.2f)\n",
                            kind, zoom.Name, view.PaintZoomFactor(), display.width(), display.height(), result.Paints,
                            result.P50, result.P95, result.Max, result.CpuP50, result.CpuP95,
                            result.P95 < 16.0 ? "met" : "MISSED", result.P95 / std::max(blit, 1e-6),
                            result.CpuP95 / std::max(blitCpu, 1e-6));
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}

}  // namespace
}  // namespace paxid

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int sweeps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    return paxid::Bench(sweeps);
}
