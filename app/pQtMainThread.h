#pragma once

#include "platform/thread/MainThread.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QObject;

namespace paxid {

// The main thread of the GUI: the Qt GUI thread. Work another thread hands
// over is queued and run by the event loop (the other thread waits, as in a
// blocking queued call); the wait for the loader keeps running that work and
// the event loop's other events except user input, so a stop never deadlocks
// with a loader that is delivering an event. Construct it on the GUI thread
// after the QApplication.
class TQtMainThread final : public TMainThread {
public:
    TQtMainThread();
    ~TQtMainThread() override;

    bool IsMainThread() const override;
    void Synchronize(const std::function<void()>& work) override;
    void WaitUntil(const std::function<bool()>& finished) override;
    void Wake() override;

private:
    struct TTask;

    // Runs every piece of work handed over so far.
    void ProcessPending();
    // Asks the event loop to call ProcessPending.
    void PostPump();

    QObject* FReceiver = nullptr;
    std::mutex FLock;
    std::condition_variable FDone;
    std::deque<TTask*> FQueue;
};

}  // namespace paxid
