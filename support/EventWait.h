#pragma once

// Waits on the event loop: window tests and benchmarks wait for frames and
// devices by pumping it; tests of background jobs run it in short slices, so
// that timers, queued calls and deferred deletes all happen.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace Vantrel::Support {

// Processes events until `done` holds, with no clock of its own: a loaded
// machine makes the wait longer, never a failure, and a wait that never ends
// is ended by ctest's per-program timeout. One pass over the pending events
// at a time (a renderer that asks for its next frame itself is not run past
// what `done` waits for); a short timer wakes the pass to look at `done`
// again, so waits on other threads neither spin nor stall. Returns true (for
// callers that assert the wait) once `done` held.
inline bool waitUntil(const std::function<bool()>& done)
{
    if (done()) {
        return true;
    }
    QTimer wake;
    wake.start(5);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A limit for the waits below that never runs out: the wait ends when `done`
// holds, or by ctest's per-program timeout.
inline constexpr int noTimeLimit = -1;

inline bool waitForEvents(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && (timeoutMs < 0 || clock.elapsed() < timeoutMs)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Runs a nested event loop for `sliceMs` at a time until `done` holds or
// `timeoutMs` pass (noTimeLimit: until it holds); returns whether it held.
inline bool waitInEventLoop(const std::function<bool()>& done, int timeoutMs, int sliceMs = 5)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (timeoutMs >= 0 && clock.elapsed() > timeoutMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(sliceMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace Vantrel::Support
