/*
 * Runs a page root's expansion of all its levels on a worker thread and reports the end back to
 * the main thread. Resume starts the thread at most once, and it runs Execute. Execute raises the
 * root's loading count, expands the levels and flushes the new content, then lowers the count
 * again. It logs any exception instead of letting it leave the thread, and only after a full
 * expansion does it ask the main thread to call OnExpandDone. WaitFor and the destructor wait on
 * the main thread's loop until Execute has set its finished flag, then join.
 */
#include "document/pPageRootThread.h"

#include "document/pPageRoot.h"
#include "foundation/pLog.h"
#include "platform/thread/MainThread.h"

#include <exception>
#include <sys/syscall.h>
#include <unistd.h>

namespace paxid {

TPageRootThread::TPageRootThread(TPageRoot& root, TMainThread& mainThread) : Root(root), FMainThread(mainThread) {}

TPageRootThread::~TPageRootThread() {
    // A thread that was never started is not joinable, so destroying an unused object neither
    // waits nor joins.
    if (FThread.joinable()) {
        WaitFor();
    }
}

void TPageRootThread::Resume() {
    if (!FThread.joinable()) {
        // Resume on a thread that is already running, or that has not been joined yet, is ignored.
        FThread = std::thread([this] { Execute(); });
    }
}

void TPageRootThread::WaitFor() {
    if (!FThread.joinable()) {
        return;
    }
    // Execute sets FFinished only after its Synchronize call has returned, so the join that
    // follows waits for nothing more than the thread's exit.
    FMainThread.WaitUntil([this] { return FFinished.load(); });
    FThread.join();
}

void TPageRootThread::Synchronize(const std::function<void()>& work) { FMainThread.Synchronize(work); }

std::int32_t TPageRootThread::CurrentThreadId() { return static_cast<std::int32_t>(::syscall(SYS_gettid)); }

void TPageRootThread::Execute() {
    ++Root.FLoadingCount;
    bool expanded = false;
    try {
        Root.ExpandAllLevels();
        expanded = true;
    } catch (const std::exception& error) {
        WriteLog("TPageRootThread", std::string("Execute Exception : ") + error.what());
    } catch (...) {
        WriteLog("TPageRootThread", "Execute Exception : unknown");
    }
    // The pages still waiting for their batch, also after a failure.
    try {
        Root.FlushNewContent();
    } catch (const std::exception& error) {
        WriteLog("TPageRootThread", std::string("Execute Exception : ") + error.what());
    }
    // The count comes back to 0 also after a failure, so the document never looks busy for ever.
    --Root.FLoadingCount;
    // OnExpandDone is tested again inside the posted work, because it may be cleared before the
    // main thread runs it.
    if (expanded && Root.OnExpandDone) {
        Synchronize([this] {
            if (Root.OnExpandDone) {
                Root.OnExpandDone();
            }
        });
    }
    // FFinished is set last, after the count and the callback, and Wake makes WaitUntil test its
    // predicate again.
    FFinished = true;
    FMainThread.Wake();
}

}  // namespace paxid
