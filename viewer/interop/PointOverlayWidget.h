#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/layers/layers/GisLayerStyle.h"
#include "vantrel.viewer_export.h"

#include <QPointer>
#include <QWidget>

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Interop {

// A named point marker over a viewer: a transparent child widget that follows
// its world point whenever the viewer's view changes. GUI thread only.
class VANTREL_VIEWER_EXPORT PointOverlayWidget : public QWidget {
public:
    PointOverlayWidget(GisViewer* viewer, const Core::Shapes::GisShapePoint& point,
                       const Core::Layers::GisLayerStyle& style);

    GisViewer* viewer() const { return m_viewer.data(); }
    Core::Shapes::GisShapePoint point() const { return m_point; }
    const Core::Layers::GisLayerStyle& style() const { return m_style; }
    // Moves the marker to a new point or style and places it again.
    void setPoint(const Core::Shapes::GisShapePoint& point, const Core::Layers::GisLayerStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<GisViewer> m_viewer;
    Core::Shapes::GisShapePoint m_point;
    Core::Layers::GisLayerStyle m_style;
};

// The style's point size and line width, a negative width read as 0; a
// value that is not finite reads as the default style's.
VANTREL_VIEWER_EXPORT double overlayPointSize(const Core::Layers::GisLayerStyle& style);
VANTREL_VIEWER_EXPORT double overlayLineWidth(const Core::Layers::GisLayerStyle& style);

// Places the marker around the projected point: a square of side
// ceil(2 (max(point size / 2, 1) + max(line width, 0) + 2)), centred on the
// point rounded half away from zero and at most twice the viewer's larger
// side; hidden when the point does not project.
VANTREL_VIEWER_EXPORT void placeOverlayPoint(PointOverlayWidget& marker);

} // namespace Vantrel::Viewer::Interop
