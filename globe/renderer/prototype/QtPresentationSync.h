#pragma once

// The prototype globe's presentation bridge: gives every swap-chain image its
// own presentation semaphores by exchanging them with Qt's per-frame ones
// around QVulkanWindow::frameReady. It delegates to the 3D viewport's
// PresentationBridge, which reaches Qt's private frame record only where it
// was built against Qt 6.11.0. Elsewhere the first initialisation fails with
// "Qt presentation bridge requires runtime Qt 6.11.0" and frames go through
// plain frameReady. A failed check stops the bridge for good; its message is
// kept and written once to the prototype log and the Qt warning log, and the
// process goes on. GUI thread only.

#include "viewer3d/viewport/PresentationBridge.h"
#include "vantrel.globe_export.h"

#include <QString>

class QVulkanWindow;

namespace Vantrel3D {

class VANTREL_GLOBE_EXPORT QtPresentationSync {
public:
    // The swap-chain hook: checks the Qt version and the state, then makes
    // the per-image semaphores.
    void initialise(QVulkanWindow& window);
    // The presentation hook: ends the frame through frameReady exactly once,
    // exchanging the semaphores while the bridge is active.
    void present(QVulkanWindow& window);
    // The release hook: undoes an outstanding exchange and destroys the
    // semaphores made; a bridge never initialised destroys nothing.
    void release();

    // The failed check's message; empty while none failed.
    QString error() const { return m_error; }
    const PresentationBridge& bridge() const { return m_bridge; }

private:
    void fail(const QString& message);

    PresentationBridge m_bridge;
    QString m_error;
};

} // namespace Vantrel3D
