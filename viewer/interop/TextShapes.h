#pragma once

#include "vantrel.viewer_export.h"

class QLabel;
class QWidget;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// Free text labels over a viewer, tagged by the dynamic property
// "VantrelTextShape". GUI thread only.
namespace Vantrel::Viewer::Interop {

// Centres the label on the screen position of its world point (rounded half
// away from zero); hidden while the point does not project to finite numbers.
VANTREL_VIEWER_EXPORT void placeTextShape(GisViewer* viewer, QLabel* label, double worldX, double worldY);
// Tags the label as a text shape, places it now and again on every viewChanged
// for as long as the label lives.
VANTREL_VIEWER_EXPORT void attachTextShape(GisViewer* viewer, QLabel* label, double worldX, double worldY);
// Hides and schedules for deletion every tagged label below the viewer; other
// labels stay.
VANTREL_VIEWER_EXPORT void clearTextShapes(QWidget* viewer);

} // namespace Vantrel::Viewer::Interop
