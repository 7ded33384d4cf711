#pragma once

// Bounded waits on the event loop: window tests and benchmarks wait for
// frames and devices by pumping it; tests of background jobs run it in short
// slices, so that timers, queued calls and deferred deletes all happen.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace Vantrel::Support {

inline bool waitForEvents(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Runs a nested event loop for `sliceMs` at a time until `done` holds or
// `timeoutMs` pass; returns whether it held.
inline bool waitInEventLoop(const std::function<bool()>& done, int timeoutMs, int sliceMs = 5)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(sliceMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace Vantrel::Support
