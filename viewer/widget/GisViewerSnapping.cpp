// Edit snapping: the snapped map point under the cursor and its preview marker.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/SnapCandidateSearch.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

using Core::Shapes::GisShapePolygon;

GisShapePoint GisViewer::snappedEditWorldPoint(const QPointF& widgetPoint, bool* snapped)
{
    if (snapped)
        *snapped = false;
    const GisShapePoint fallback = screenToWorld(widgetPoint);
    if (!m_editSnappingEnabled)
        return fallback;

    const double tolerance = m_editSnappingTolerancePixels;
    const GisExtent extent = viewExtent();
    SnapCandidateSearch search;
    search.view = {extent.xMin(), extent.yMax(), scale(), horizontalPadding(), verticalPadding()};
    search.cursor = widgetPoint;
    search.bestDistanceSquared = tolerance * tolerance;
    search.result = fallback;

    search.considerPart(m_sketchPoints, false);

    const int editIndex = m_activeEditLayerIndex;
    const auto* editLayer = editIndex >= 0 && editIndex < m_layers.size()
        ? dynamic_cast<const GisLayerVector*>(m_layers.at(editIndex).layer)
        : nullptr;
    const double s = search.view.scale;
    if (editLayer && s > 0.0 && !fallback.isEmpty()) {
        const double radius = std::max(1.0, std::ceil(tolerance + 2.0));
        const QList<FeatureHitTestResult> hits = hitTestFeatures(fallback, radius / s);
        QList<GisShapePoint> converted;
        const auto convert = [this, &converted](const QList<GisShapePoint>& points, const GisLayer* layer) {
            converted.clear();
            converted.reserve(points.size());
            for (const GisShapePoint& point : points) {
                const GisShapePoint world = projectPoint(point, layer);
                if (!world.isEmpty())
                    converted.append(world);
            }
        };
        for (const FeatureHitTestResult& hit : hits) {
            if (hit.layer != editLayer || !hit.shape)
                continue;
            if (const auto* point = dynamic_cast<const GisShapePoint*>(hit.shape)) {
                const GisShapePoint world = projectPoint(*point, hit.layer);
                if (!world.isEmpty())
                    search.considerVertex(world);
            } else if (const auto* polyline = dynamic_cast<const GisShapePolyline*>(hit.shape)) {
                for (const QList<GisShapePoint>& part : polyline->parts()) {
                    convert(part, hit.layer);
                    search.considerPart(converted, false);
                }
            } else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(hit.shape)) {
                for (const QList<GisShapePoint>& ring : polygon->parts()) {
                    convert(ring, hit.layer);
                    search.considerPart(converted, true);
                }
            }
        }
    }
    if (snapped)
        *snapped = search.found;
    return search.result;
}

void GisViewer::updateEditSnapPreview(const QPointF& cursor)
{
    bool found = false;
    const GisShapePoint point = snappedEditWorldPoint(cursor, &found);
    m_snapPreviewValid = found;
    m_snapPreviewPoint = found ? point : GisShapePoint();
}

} // namespace Vantrel::Viewer
