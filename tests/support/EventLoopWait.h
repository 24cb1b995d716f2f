#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace paxid::test {

// Runs a real event loop until done() or the time is up. The web engine
// stalls under QTest::qWaitFor, which sleeps between its turns.
template <typename TPredicate>
bool WaitWithEventLoop(TPredicate done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace paxid::test
