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

// A limit for the waits below that never runs out: the wait ends when `done`
// holds, or by ctest's per-program timeout.
inline constexpr int noTimeLimit = -1;

// Processes events until `done` holds or `timeoutMs` passed (noTimeLimit:
// until it holds); returns whether it held. One pass over the pending events
// at a time (a renderer that asks for its next frame itself is not run past
// what `done` waits for), sleeping between passes until an event comes or a
// short timer wakes it to look at `done` again: a wait never spins, so on a
// loaded machine it leaves the processor to the work it waits for.
inline bool waitForEvents(const std::function<bool()>& done, int timeoutMs)
{
    if (done()) {
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// waitForEvents without a clock of its own: a loaded machine makes the wait
// longer, never a failure. Returns true (for callers that assert the wait).
inline bool waitUntil(const std::function<bool()>& done)
{
    return waitForEvents(done, noTimeLimit);
}

// Processes events for `milliseconds`: a check that nothing happens meanwhile.
inline void pumpEventsFor(int milliseconds)
{
    waitForEvents([] { return false; }, milliseconds);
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
