// How soon the engine announces the pages of a document, timed from its own
// events on the main thread (not from log lines, which the bounded in-memory
// log would lose): the time from the start of the expansion to the first
// OnNewContent, to the last one, and to OnExpandDone, and how many batches
// the pages reached the main thread in.
// Usage: engine_bench [--on-demand] SOURCE [RUNS]   (default 3 runs; the best is printed)
//   --on-demand  pages are announced from the file's headers without a
//                picture, as the window loads them (its strip draws them on request)
#include "document/pPageRoot.h"
#include "document/pPageRootThread.h"
#include "platform/thread/MainThread.h"
#include "retrieval/pDL.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace paxid;
using TClock = std::chrono::steady_clock;

struct TRun {
    double FirstPageMs = -1;
    double LastPageMs = -1;
    double DoneMs = -1;
    int Pages = 0;
    int Batches = 0;
};

double MillisecondsSince(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

TRun LoadOnce(const std::string& source, bool onDemand) {
    TQueueMainThread mainThread;
    TPageRoot root(mainThread);
    root.Downloader().DrawPageThumbnails = !onDemand;
    TRun run;
    TClock::time_point start;
    root.OnNewContent = [&](TPageListObj*) {
        const double now = MillisecondsSince(start);
        if (run.Pages++ == 0) {
            run.FirstPageMs = now;
        }
        run.LastPageMs = now;
    };
    root.OnNewContentDone = [&] { ++run.Batches; };
    root.OnExpandDone = [&] { run.DoneMs = MillisecondsSince(start); };
    root.AddChild()->URLName = source;
    start = TClock::now();
    root.StartAllLevelsExpandThread();
    mainThread.WaitUntil([&root] { return root.FPageRootThread == nullptr || root.FPageRootThread->Finished(); });
    root.StopAllLevelsExpandThread();
    mainThread.ProcessPending();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool onDemand = argc > 1 && std::strcmp(argv[1], "--on-demand") == 0;
    first += onDemand ? 1 : 0;
    if (argc <= first) {
        std::fprintf(stderr, "usage: engine_bench [--on-demand] SOURCE [RUNS]\n");
        return 1;
    }
    const int runs = argc > first + 1 ? std::max(1, std::atoi(argv[first + 1])) : 3;
    TRun best;
    for (int i = 0; i < runs; ++i) {
        const TRun run = LoadOnce(argv[first], onDemand);
        if (i == 0 || run.FirstPageMs < best.FirstPageMs) {
            best.FirstPageMs = run.FirstPageMs;
        }
        if (i == 0 || run.LastPageMs < best.LastPageMs) {
            best.LastPageMs = run.LastPageMs;
            best.DoneMs = run.DoneMs;
            best.Pages = run.Pages;
            best.Batches = run.Batches;
        }
    }
    std::printf("pages %d first_ms %.1f last_ms %.1f done_ms %.1f batches %d\n", best.Pages, best.FirstPageMs,
                best.LastPageMs, best.DoneMs, best.Batches);
    return best.Pages > 0 ? 0 : 2;
}
