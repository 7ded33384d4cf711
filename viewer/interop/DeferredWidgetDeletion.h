#pragma once

#include "vantrel.viewer_export.h"

class QWidget;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Interop {

// Hides the widget now and deletes it once no host callback (and no shell
// load that processes events, which counts as one) is on the call stack; it
// checks again on every later pass of the event loop, nested passes included,
// so a widget never goes while a frame below still uses it. GUI thread only.
VANTREL_VIEWER_EXPORT void deleteWhenIdle(QWidget* widget);

// Stops a viewer that waits for its deletion from calling back or drawing:
// its timers stop and its render jobs are waited for, so that the host may
// free what it showed once the destroying call returns.
VANTREL_VIEWER_EXPORT void quietViewer(GisViewer* viewer);

} // namespace Vantrel::Viewer::Interop
