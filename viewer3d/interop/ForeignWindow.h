#pragma once

#include "vantrel.viewer3d_export.h"

#include <QtGui/qwindowdefs.h>

class QWindow;

namespace Vantrel3D::Interop {

// A QWindow standing for a native window that another toolkit made, for use
// as a parent; null when the window system knows no window with that id. Qt
// wraps any id on X11 without asking the server, and a wrapper of no window
// takes children that can never be shown. GUI thread; the caller owns the
// wrapper, whose deletion leaves the native window alone.
VANTREL_VIEWER3D_EXPORT QWindow* wrapForeignWindow(WId id);

} // namespace Vantrel3D::Interop
