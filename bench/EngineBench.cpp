// How soon the engine announces the pages of a document, timed from its own
// events on the main thread (not from log lines, which the bounded in-memory
// log would lose): the time from the start of the expansion to the first
// OnNewContent, to the last one, and to OnExpandDone, and how many batches
// the pages reached the main thread in.
// Usage: engine_bench [--on-demand] SOURCE [RUNS]   (default 3 runs; the best is printed)
//   --on-demand  pages are announced from the file's headers without a
//                picture, as the window loads them (its strip draws them on request)
//        engine_bench --memory SOURCE
//   the heap a loaded document holds, per node and per page, and what one
//   node is made of (pages announced without a picture)
//        engine_bench --lines SMALL LARGE IMAGE
//   two collection lists naming IMAGE SMALL and LARGE times, each loaded in a
//   process of its own: time per page of the large against the small one (wall
//   clock, and the processes' CPU time, which other loads on the machine
//   disturb less) and the peak memory of each
#include "document/pPageRoot.h"
#include "platform/thread/MainThread.h"
#include "retrieval/pDL.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Bytes of the heap in use, from the allocator's own books.
std::size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What the allocator hands out for a request of size bytes (glibc: 16-byte
// steps, 8 bytes of header, at least 32).
std::size_t ChunkOf(std::size_t size) { return std::max<std::size_t>(32, (size + 8 + 15) / 16 * 16); }

// Heap behind one string: nothing while it fits its own small buffer.
std::size_t StringHeap(const std::string& text) { return text.capacity() > 15 ? ChunkOf(text.capacity() + 1) : 0; }

TRun LoadOnce(const std::string& source, bool onDemand, const std::function<void(TPageRoot&)>& loaded = {}) {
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
    root.WaitUntilLoaderFinished();
    root.StopAllLevelsExpandThread();
    mainThread.ProcessPending();
    if (loaded) {
        loaded(root);
    }
    return run;
}

int PrintMemory(const std::string& source) {
    LoadOnce(source, true);  // the libraries' one-time setup is not the document's
    ::malloc_trim(0);
    const std::size_t before = HeapInUse();
    std::size_t held = 0;
    std::size_t nodeBytes = 0;
    std::size_t stringBytes = 0;
    std::size_t childListBytes = 0;
    int nodes = 0;
    const TRun run = LoadOnce(source, true, [&](TPageRoot& root) {
        held = HeapInUse() - before;
        nodes = root.NodeCount();
        for (int i = 0; i < nodes; ++i) {
            const TPageListObj& node = *root.Nodes(i);
            nodeBytes += ChunkOf(sizeof(TPageListObj));
            for (const std::string* text : {&node.URLName, &node.FileName, &node.CacheName, &node.TempFile,
                                            &node.ContentType, &node.ErrorText, &node.Folder}) {
                stringBytes += StringHeap(*text);
            }
            childListBytes += node.PageEnum.Count() > 0 ? ChunkOf(node.PageEnum.Count() * sizeof(void*)) : 0;
        }
    });
    if (nodes == 0 || run.Pages == 0) {
        return 2;
    }
    std::printf("pages %d nodes %d heap_bytes %zu per_node %.0f per_page %.0f\n", run.Pages, nodes, held,
                static_cast<double>(held) / nodes, static_cast<double>(held) / run.Pages);
    std::printf("sizeof_node %zu node_chunk_per_node %.0f strings_per_node %.0f child_lists_per_node %.0f "
                "rest_per_node %.0f\n",
                sizeof(TPageListObj), static_cast<double>(nodeBytes) / nodes, static_cast<double>(stringBytes) / nodes,
                static_cast<double>(childListBytes) / nodes,
                (static_cast<double>(held) - static_cast<double>(nodeBytes + stringBytes + childListBytes)) / nodes);
    return 0;
}

struct TLinesRun {
    int Pages = 0;
    double DoneMs = 0;
    double CpuMs = 0;  // user and system time of the whole process: less at the mercy of other loads
    long PeakKiB = 0;
    bool Ok = false;
};

// One list of lines lines, loaded in a child process so that its peak memory is its own.
TLinesRun LoadListInChild(const std::string& folder, const std::string& image, long lines) {
    const std::string list = folder + "/list" + std::to_string(lines) + ".paxid";
    {
        std::ofstream out(list, std::ios::binary);
        for (long i = 0; i < lines; ++i) {
            out << image << "\r\n";
        }
    }
    int channel[2];
    if (::pipe(channel) != 0) {
        return {};
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const TRun run = LoadOnce(list, true);
        const double figures[2] = {static_cast<double>(run.Pages), run.DoneMs};
        const bool written = ::write(channel[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    TLinesRun result;
    double figures[2] = {0, 0};
    const bool read = child > 0 && ::read(channel[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    ::close(channel[0]);
    int status = 0;
    struct rusage usage {};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        read) {
        result.Pages = static_cast<int>(figures[0]);
        result.DoneMs = figures[1];
        result.PeakKiB = usage.ru_maxrss;
        const auto milliseconds = [](const timeval& time) { return time.tv_sec * 1000.0 + time.tv_usec / 1000.0; };
        result.CpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
        result.Ok = true;
    } else {
        std::fprintf(stderr, "engine_bench: the list of %ld lines did not load (status %d)\n", lines, status);
    }
    std::filesystem::remove(list);
    return result;
}

int PrintLines(long small, long large, const std::string& image) {
    const std::string folder = std::filesystem::temp_directory_path() / ("engine-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string absolute = std::filesystem::absolute(image).string();
    const TLinesRun first = LoadListInChild(folder, absolute, small);
    const TLinesRun second = LoadListInChild(folder, absolute, large);
    std::filesystem::remove_all(folder);
    if (!first.Ok || !second.Ok || first.Pages == 0 || second.Pages == 0) {
        return 2;
    }
    const double perSmall = first.DoneMs * 1000 / first.Pages;
    const double perLarge = second.DoneMs * 1000 / second.Pages;
    const double cpuSmall = first.CpuMs * 1000 / first.Pages;
    const double cpuLarge = second.CpuMs * 1000 / second.Pages;
    std::printf("small %d pages %.1f s %.1f us/page (cpu %.1f us/page) peak %ld MiB\n", first.Pages,
                first.DoneMs / 1000, perSmall, cpuSmall, first.PeakKiB / 1024);
    std::printf("large %d pages %.1f s %.1f us/page (cpu %.1f us/page) peak %ld MiB\n", second.Pages,
                second.DoneMs / 1000, perLarge, cpuLarge, second.PeakKiB / 1024);
    std::printf("ratio_per_page %.2f cpu_ratio_per_page %.2f peak_large_mib %ld\n", perLarge / perSmall,
                cpuLarge / cpuSmall, second.PeakKiB / 1024);
    return second.Pages == large && first.Pages == small ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
        return PrintMemory(argv[2]);
    }
    if (argc == 5 && std::strcmp(argv[1], "--lines") == 0) {
        return PrintLines(std::atol(argv[2]), std::atol(argv[3]), argv[4]);
    }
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
