#pragma once

#include "vantrel.viewer_export.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <mutex>
#include <unordered_map>

class QWidget;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Controls::Measure {
class GisMeasureTool;
} // namespace Vantrel::Viewer::Controls::Measure
namespace Vantrel::Viewer::Controls::Minimap {
class GisMiniMap;
} // namespace Vantrel::Viewer::Controls::Minimap
namespace Vantrel::Viewer::Controls::ScaleBar {
class GisScaleBar;
} // namespace Vantrel::Viewer::Controls::ScaleBar

// The widgets the C interface adds on top of a viewer, found again from the
// viewer's handle. GUI thread; the registry's mutex guards only the map itself.
namespace Vantrel::Viewer::Interop {

class PointOverlayWidget;

struct ViewerOverlayRecord {
    QPointer<Controls::ScaleBar::GisScaleBar> scaleBar;
    QPointer<Controls::Minimap::GisMiniMap> miniMap;
    QPointer<Controls::Measure::GisMeasureTool> measureTool;
    QHash<QString, QPointer<PointOverlayWidget>> overlayPoints;
};

// A node-based map: references to records stay valid while others come and go.
struct ViewerOverlayRegistry {
    std::mutex mutex;
    std::unordered_map<const QWidget*, ViewerOverlayRecord> records;
};

VANTREL_VIEWER_EXPORT ViewerOverlayRegistry& viewerOverlayRegistry();
// The viewer's record, inserted empty when it has none.
VANTREL_VIEWER_EXPORT ViewerOverlayRecord& viewerOverlayRecord(QWidget* viewer);
// The viewer's record, or null when it has none.
VANTREL_VIEWER_EXPORT ViewerOverlayRecord* findViewerOverlayRecord(QWidget* viewer);

// The viewer's control, created on first use (and again after it was deleted)
// as a child of the viewer; null for a null viewer.
VANTREL_VIEWER_EXPORT Controls::ScaleBar::GisScaleBar* scaleBarForViewer(GisViewer* viewer);
VANTREL_VIEWER_EXPORT Controls::Minimap::GisMiniMap* miniMapForViewer(GisViewer* viewer);
VANTREL_VIEWER_EXPORT Controls::Measure::GisMeasureTool* measureToolForViewer(GisViewer* viewer);

// The live marker stored under the id, or null.
VANTREL_VIEWER_EXPORT PointOverlayWidget* findOverlayPoint(QWidget* viewer, const QString& id);
// Stores the marker under the id in the viewer's record (created when missing).
VANTREL_VIEWER_EXPORT void storeOverlayPoint(QWidget* viewer, const QString& id, PointOverlayWidget* marker);
// Takes the id's entry out of the map; `found` tells whether there was one.
VANTREL_VIEWER_EXPORT QPointer<PointOverlayWidget> takeOverlayPoint(QWidget* viewer, const QString& id, bool* found);
// Detaches the viewer's whole marker map; the other controls stay.
VANTREL_VIEWER_EXPORT QHash<QString, QPointer<PointOverlayWidget>> takeOverlayPoints(QWidget* viewer);

// Forgets the viewer's record and deletes each widget it still holds once.
VANTREL_VIEWER_EXPORT void removeViewerOverlays(QWidget* viewer);

} // namespace Vantrel::Viewer::Interop
