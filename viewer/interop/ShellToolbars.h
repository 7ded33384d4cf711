#pragma once

#include "core/layers/layers/GisLayerStyle.h"
#include "vantrel.viewer_export.h"

#include <QString>

class QMainWindow;
class QToolBar;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// Ready-made toolbars of the window shell that drive a viewer without host
// code. Every connection uses the viewer as context unless noted. GUI thread only.
namespace Vantrel::Viewer::Interop {

// One entry of the layer management toolbar.
struct LayerToolbarEntry {
    QString name;
    QString path;
    Core::Layers::GisLayerStyle style;
};

// "Zoom In", "Zoom Out", "Full Extent", a separator, then the exclusive
// "Zoom Rect" and "Pan" tools ("Pan" marked) on a toolbar the caller made.
VANTREL_VIEWER_EXPORT void populateNavigationToolbar(QToolBar* toolbar, GisViewer* viewer);
// A new measure tool over the viewer and its toolbar; never fails.
VANTREL_VIEWER_EXPORT QToolBar* createMeasureToolbar(QMainWindow* window, GisViewer* viewer);
// {"layers":[{"name","path","style"}...]}: "Add %1"/"Remove %1" per entry and "Clear Layers".
VANTREL_VIEWER_EXPORT bool createLayerManagementToolbar(QMainWindow* window, GisViewer* viewer,
                                                        const QString& json);
// {"fillColors":[...],"outlineColors":[...],"opacities":[...]}: cycles the top layer's style.
VANTREL_VIEWER_EXPORT bool createLayerStyleToolbar(QMainWindow* window, GisViewer* viewer, const QString& json);

} // namespace Vantrel::Viewer::Interop
