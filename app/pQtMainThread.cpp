/*
 * Runs work from other threads on the Qt GUI thread. Synchronize queues a pointer to a TTask on
 * its own stack, posts a queued call to FReceiver, and blocks on FDone until ProcessPending on the
 * GUI thread has run the work and set Done. The task and the work stay valid exactly as long as
 * that wait lasts. FReceiver's thread affinity, fixed at construction, decides which thread counts
 * as the main thread.
 */
#include "app/pQtMainThread.h"

#include "foundation/pLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <exception>
#include <string>

namespace paxid {

struct TQtMainThread::TTask {
    const std::function<void()>* Work = nullptr;
    bool Done = false;
};

TQtMainThread::TQtMainThread() : FReceiver(new QObject) {}

TQtMainThread::~TQtMainThread() {
    // Drains the queued work before deleting the receiver, so no other thread stays blocked on a
    // task that would never run.
    ProcessPending();
    delete FReceiver;
}

bool TQtMainThread::IsMainThread() const { return QThread::currentThread() == FReceiver->thread(); }

void TQtMainThread::Synchronize(const std::function<void()>& work) {
    if (IsMainThread()) {
        try {
            work();
        } catch (const std::exception& error) {
            WriteLog("TMainThread", std::string("AppOnException: ") + error.what());
        }
        return;
    }
    TTask task;
    task.Work = &work;
    std::unique_lock lock(FLock);
    FQueue.push_back(&task);
    PostPump();
    FDone.wait(lock, [&task] { return task.Done; });
}

void TQtMainThread::ProcessPending() {
    std::unique_lock lock(FLock);
    while (!FQueue.empty()) {
        TTask* task = FQueue.front();
        FQueue.pop_front();
        // Unlocks while the work runs so other threads can keep queuing; Done is set under the
        // lock so the waiter's predicate sees it.
        lock.unlock();
        try {
            (*task->Work)();
        } catch (const std::exception& error) {
            WriteLog("TMainThread", std::string("AppOnException: ") + error.what());
        } catch (...) {
            WriteLog("TMainThread", "AppOnException: unknown exception");
        }
        lock.lock();
        task->Done = true;
        FDone.notify_all();
    }
}

void TQtMainThread::PostPump() {
    QMetaObject::invokeMethod(FReceiver, [this] { ProcessPending(); }, Qt::QueuedConnection);
}

void TQtMainThread::WaitUntil(const std::function<bool()>& finished) {
    for (;;) {
        ProcessPending();
        if (finished()) {
            return;
        }
        // Wakes for the loader's next hand-over or for Wake's posted event.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}

void TQtMainThread::Wake() { QMetaObject::invokeMethod(FReceiver, [] {}, Qt::QueuedConnection); }

}  // namespace paxid
