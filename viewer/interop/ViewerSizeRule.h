#pragma once

#include "vantrel.viewer_export.h"

#include <QSize>
#include <QString>

namespace Vantrel::Viewer::Interop {

// The size a host's width and height give a viewer widget: below 1 becomes
// 1; each side at most what the window system can show (32767 on X11);
// and at most the render budget's pixels in all, both sides shrunk by one
// factor so that the shape is kept. A frame larger than the budget could
// never be drawn, and the window system's flush of such a widget fails. A
// clamped size is reported as the "viewer.size.clamped" log event.
VANTREL_VIEWER_EXPORT QSize viewerSizeRule(int width, int height);

// The longest side a window of this platform may have.
VANTREL_VIEWER_EXPORT int windowSystemMaximumSide();

// The rule behind viewerSizeRule for any window: below 1 becomes 1, each
// side at most `maximumSide`, the area at most `pixelBudget` with the shape
// kept. A clamped size is logged as `event` on `channel` with the requested
// and applied sizes and both limits.
VANTREL_VIEWER_EXPORT QSize boundedWindowSize(int width, int height, qint64 maximumSide, qint64 pixelBudget,
                                              const QString& channel, const QString& event);

} // namespace Vantrel::Viewer::Interop
