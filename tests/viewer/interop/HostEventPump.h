#pragma once

#include "viewer/interop/VantrelViewer.h"

#include <QThread>

namespace Vantrel::Viewer::Tests {

// Runs the host's event pump until `done` holds; no clock of its own (ctest's
// timeout ends a wait that never finishes, a loaded run only takes longer).
// Returns true then.
template <typename Done>
bool pumpHostEventsUntil(Done done)
{
    while (!done()) {
        VantrelViewer_ProcessEvents();
        QThread::msleep(1);
    }
    return true;
}

} // namespace Vantrel::Viewer::Tests
