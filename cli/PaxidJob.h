#pragma once

#include <atomic>
#include <mutex>
#include <ostream>
#include <signal.h>
#include <thread>

namespace paxid {

class TMainThread;
class TStopToken;

// Exit codes of the paxid tool.
inline constexpr int kExitAllLoaded = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFailure = 2;
inline constexpr int kExitPageMissing = 3;
inline constexpr int kExitNotDecrypted = 4;
inline constexpr int kExitStopped = 5;

// SIGINT and SIGTERM as a stop request of the tool. Both are blocked in the
// constructing thread (so in every thread started after it) and taken by a
// watcher thread of its own: the first one only sets the request, the stop
// token attached at that moment and wakes the main thread; the tool then
// stops its loader, clears the document and exits with kExitStopped. A second
// signal ends the process at once with that status. Construct it before any
// other thread, in main.
class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    bool Requested() const { return FRequested.load(); }
    // The stop token and waiting main thread a signal reaches; nullptrs detach them.
    void Attach(TStopToken* token, TMainThread* mainThread);

private:
    void Watch();

    sigset_t FSignals{};
    sigset_t FPrevious{};
    std::atomic<bool> FRequested{false};
    std::atomic<bool> FQuit{false};
    int FSignalFd = -1;  // readable while a signal is pending
    int FQuitFd = -1;    // readable once the tool ends
    std::mutex FLock;
    TStopToken* FToken = nullptr;
    TMainThread* FMainThread = nullptr;
    std::thread FWatcher;
};

// Runs one invocation of the tool with the given arguments. With signals,
// a stop request ends loading and decryption early with kExitStopped.
int RunPaxid(int argc, char** argv, std::ostream& out, std::ostream& err, TStopSignals* signals = nullptr);

}  // namespace paxid
