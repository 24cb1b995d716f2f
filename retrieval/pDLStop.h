#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace paxid {

// One stop request shared by every long step of a document's loading: the
// downloads, the image feed, the transformations, the extraction and
// decryption of containers and the reading of lists. The page root owns it
// and sets it once when the loader is to stop; each step looks at it between
// its units of work (a network poll, a page, a block, an entry, an XSLT
// instruction) and returns its "stopped" outcome. Any thread may request a
// stop; only the page root resets it, while no loader runs.
class TStopToken {
public:
    void RequestStop() {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FStop.store(true);
        }
        FChanged.notify_all();
    }
    void Reset() { FStop.store(false); }
    bool StopRequested() const noexcept { return FStop.load(std::memory_order_relaxed); }

    // Sleeps for pause, or less when a stop is requested meanwhile; true when
    // a stop was requested.
    bool SleepFor(std::chrono::milliseconds pause) const {
        std::unique_lock<std::mutex> lock(FLock);
        return FChanged.wait_for(lock, pause, [this] { return FStop.load(); });
    }

private:
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
};

// True when token is given and a stop was requested on it.
inline bool StopRequested(const TStopToken* token) noexcept { return token != nullptr && token->StopRequested(); }

}  // namespace paxid
