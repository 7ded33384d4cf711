#pragma once

#include "viewer/interop/VantrelViewer.h"

#include <QDeadlineTimer>
#include <QThread>

namespace Vantrel::Viewer::Tests {

// Runs the host's event pump until `done` holds and says whether it did. The
// limit is generous and only ends a wait that would otherwise never finish; a
// loaded sanitizer run gets there well before it.
template <typename Done>
bool pumpHostEventsUntil(Done done, int limitMs = 30000)
{
    const QDeadlineTimer limit(limitMs);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        VantrelViewer_ProcessEvents();
        QThread::msleep(1);
    }
    return true;
}

} // namespace Vantrel::Viewer::Tests
