// Figures of the viewer's window, each printed for the viewer-bench script
// to set against its reference:
//   viewer_bench engine FILE   ms from start to the first page the headless engine announces
//   viewer_bench empty-window  ms from start to the first paint of an empty Qt window
//   viewer_bench strip LIST    the strip of a document: load time, paint time per screen
//                              while scrolling top to bottom (p50, p95), peak memory
#include "app/pMain.h"
#include "app/pPaxidVW3.h"
#include "app/pQtMainThread.h"
#include "app/pQtServices.h"
#include "app/pThumbStrip.h"
#include "document/pPageRoot.h"
#include "platform/thread/MainThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using paxid::TPaxidVW3;

// Returns the largest resident set size this process has reached so far, taken from getrusage's
// ru_maxrss without conversion, so the unit is whatever the platform reports in that field.
long PeakRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs the controller without a window, using a queued main thread, console messages to stderr and
// a manual timer. It prints the milliseconds from process start to the first announced page. If
// the loader finishes before any page is announced, it prints -1 and returns 1.
int EngineFirstPage(const char* file, const QElapsedTimer& sinceStart) {
    paxid::TQueueMainThread mainThread;
    paxid::TConsoleMessages messages(std::cerr);
    paxid::TManualTimer timer;
    TPaxidVW3 controller(mainThread, messages, timer, paxid::TSettingsStore::User());
    controller.Initialize({"viewer_bench"});
    controller.LoadSettings();
    paxid::TPageRoot& root = controller.PageRoot();
    qint64 firstPage = -1;
    // The handler is installed before AddEntry so no early announcement is missed; the firstPage <
    // 0 test keeps only the first of possibly many calls.
    root.OnNewContent = [&](paxid::TPageListObj*) {
        if (firstPage < 0) {
            firstPage = sinceStart.elapsed();
        }
    };
    controller.AddEntry(file);
    root.StartAllLevelsExpandThread();
    // The loader finishing also ends the wait, so an empty or unreadable file cannot stall the
    // bench forever.
    mainThread.WaitUntil([&] { return firstPage >= 0 || root.LoaderFinished(); });
    std::printf("%lld\n", static_cast<long long>(firstPage));
    root.StopAllLevelsExpandThread();
    return firstPage >= 0 ? 0 : 1;
}

// An empty main window that reports its first paint.
class TEmptyWindow final : public QMainWindow {
public:
    // The 1024x720 size matches the geometry StripScroll gives the real main window.
    explicit TEmptyWindow(const QElapsedTimer& sinceStart) : FSinceStart(sinceStart) { resize(1024, 720); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QMainWindow::paintEvent(event);
        // Paint events repeat, so FDone limits the report to the first one.
        if (!FDone) {
            FDone = true;
            std::printf("%lld\n", static_cast<long long>(FSinceStart.elapsed()));
            // Closing is posted with a zero delay, so it runs from the event loop after this paint
            // returns; closing the only window then lets exec in main return.
            QTimer::singleShot(0, this, &QWidget::close);
        }
    }

private:
    // Refers to main's timer, which is declared before the window in main's scope and so outlives
    // it.
    const QElapsedTimer& FSinceStart;
    bool FDone = false;
};

// Sorts its own copy and picks the element at floor(share * (n - 1)). For example, with 10 values
// and share 0.95, index 8 is the ninth smallest. An empty input gives 0.
double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

int StripScroll(const char* list) {
    paxid::TQtMainThread mainThread;
    paxid::TQtMessages messages;
    paxid::TQtTimer timer;
    TPaxidVW3 controller(mainThread, messages, timer, paxid::TSettingsStore::User());
    controller.Initialize({"viewer_bench"});
    paxid::TfMain window(controller, controller.SettingsStore(), messages);
    controller.CreateMainForm(&window);
    window.ApplySettings();
    window.setGeometry(0, 0, 1024, 720);
    window.show();
    QElapsedTimer load;
    load.start();
    controller.AddEntry(list);
    paxid::TPageRoot& root = controller.PageRoot();
    root.StartAllLevelsExpandThread();
    // Each pass handles events for at most 50 ms, so posted work keeps running while the loop
    // polls for the loader to finish.
    while (!root.LoaderFinished()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // One more pass handles whatever was posted as loading ended.
    QApplication::processEvents();
    const qint64 loadMs = load.elapsed();
    paxid::TThumbListView* strip = window.Thumbs();
    // Called before the scroll bar's range is read, with an event pass after it so any resulting
    // updates are handled first.
    strip->Model()->FlushCount();
    QApplication::processEvents();
    QScrollBar* bar = strip->verticalScrollBar();
    // The page step can be 0, and the max with 1 keeps the division below defined.
    const int step = std::max(1, bar->pageStep());
    // For example, a maximum of 5000 with a step of 700 gives 5000 / 700 + 1 = 8 screens, whose
    // tops sit at 0 to 4900.
    const int screens = bar->maximum() / step + 1;
    // At most 2,000 screens, spread evenly from the top to the bottom.
    const int samples = std::min(screens, 2000);
    std::vector<double> paintMs;
    paintMs.reserve(static_cast<std::size_t>(samples));
    for (int sample = 0; sample < samples; ++sample) {
        // Maps the samples evenly onto screens 0 through screens - 1. With 5000 screens and 2000
        // samples, sample 1 gives 4999 / 1999 = 2. The long long product cannot overflow, and the
        // single-sample case avoids dividing by zero.
        const int screen = samples == 1 ? 0 : static_cast<int>(static_cast<long long>(sample) * (screens - 1) / (samples - 1));
        bar->setValue(screen * step);
        const auto start = std::chrono::steady_clock::now();
        // repaint paints synchronously, unlike update, so the time between the two clock reads
        // covers the paint itself.
        strip->viewport()->repaint();
        paintMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("pages %d load_ms %lld screens %d p50_ms %.3f p95_ms %.3f peak_rss_kib %ld\n", root.ContentCount(),
                static_cast<long long>(loadMs), samples, Percentile(paintMs, 0.5), Percentile(paintMs, 0.95),
                PeakRssKiB());
    // Teardown runs in order: stop the expand thread, destroy the form with its exit settings,
    // then finalize.
    root.StopAllLevelsExpandThread();
    controller.DestroyMainForm(window.ExitSettings());
    controller.Finalize();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Engine mode returns before QApplication exists, so its figure excludes Qt's start-up.
    if (argc >= 3 && std::strcmp(argv[1], "engine") == 0) {
        return EngineFirstPage(argv[2], sinceStart);
    }
    // Every later mode creates widgets, which need the application object to exist first.
    QApplication application(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "empty-window") == 0) {
        TEmptyWindow window(sinceStart);
        window.show();
        return QApplication::exec();
    }
    if (argc >= 3 && std::strcmp(argv[1], "strip") == 0) {
        return StripScroll(argv[2]);
    }
    std::fprintf(stderr, "usage: viewer_bench engine FILE | empty-window | strip LIST\n");
    return 1;
}
