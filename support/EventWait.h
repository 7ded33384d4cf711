#pragma once

// Pumps the event loop until `done` holds or `timeoutMs` pass; window tests
// and benchmarks wait for frames and devices this way.

#include <QCoreApplication>
#include <QElapsedTimer>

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

} // namespace Vantrel::Support
