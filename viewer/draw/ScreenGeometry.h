#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/render/RenderContext.h"
#include "viewer/draw/PolygonClipping.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QString>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
}

// Library-internal: the pure steps from a feature part in layer coordinates
// to a polygon in widget pixels (y down), and the screen-geometry cache keys.
// No state: callable from any drawing thread. Screen points compare with
// QPointF's fuzzy equality throughout. Nothing here throws.
namespace Vantrel::Viewer::ScreenGeometry {

// The world-to-widget mapping of one render context, read once per part.
struct ScreenMapping {
    double xMin = 0.0;
    double yMax = 0.0;
    double scale = 1.0;
    double horizontalPadding = 0.0;
    double verticalPadding = 0.0;

    QPointF map(double x, double y) const
    {
        return QPointF((x - xMin) * scale + horizontalPadding, (yMax - y) * scale + verticalPadding);
    }
};

inline ScreenMapping screenMapping(const Rendering::RenderContext& context)
{
    return {context.extent.xMin(), context.extent.yMax(), context.scale, context.horizontalPadding,
        context.verticalPadding};
}

// The point in the view's system through the transformer (null: as it is).
// False for an empty point and for one the transformer refuses or maps to a
// non-finite position: such a point is never drawn at its raw numbers.
bool viewPoint(const Core::Shapes::GisShapePoint& point,
    const Core::CoordinateSystems::CoordinateTransformer* transformer, double& x, double& y);

// Points [start, end) of the list (range clamped), reprojected through the
// transformer when useTransformer is set and one is given, thinned in layer
// units (minimumPointDistance; the range's first and last points always
// stay), mapped, without consecutive duplicates, closed when asked, then
// simplified with the tolerance (<= 0: 0.75 px closed, 0.35 px open).
// A point the transformer refuses is left out, never drawn at its raw numbers.
QPolygonF buildScreenPartBulk(const QList<Core::Shapes::GisShapePoint>& points, int start, int end,
    const ScreenMapping& mapping, const Core::CoordinateSystems::CoordinateTransformer* transformer,
    bool useTransformer, double minimumPointDistance, bool closed, double tolerance);

// The whole part thinned by screen distance (pixels, also the simplification
// tolerance). A closed part's exactly repeated closing point counts once; a
// closed part left with fewer than 3 points comes back open and unsimplified.
// transformer: null when the part needs no reprojection; refused points are left out.
QPolygonF buildSimplifiedScreenPart(const QList<Core::Shapes::GisShapePoint>& points,
    const ScreenMapping& mapping, const Core::CoordinateSystems::CoordinateTransformer* transformer,
    double minimumScreenDistance, bool closed);

// Iterative Douglas-Peucker by distance to the segment, in pixels. Fewer than
// 13 points, a tolerance not above 0 (or NaN), or a closed ring that would
// keep 2 points or fewer come back unchanged.
QPolygonF simplifyScreenPoints(const QPolygonF& points, double tolerance, bool closed);

// Sutherland-Hodgman clip of a closed screen polygon to the rectangle; the
// result is closed, or empty when fewer than 4 points (with closing) remain.
QPolygonF clipPolygonToRect(const QPolygonF& polygon, const QRectF& rect);

// One pass of the clip with the edge's inside test and intersection rule;
// cut points equal to the last output point are not repeated.
QPolygonF clipPolygonAgainstEdge(const QPolygonF& polygon, const Rendering::ClipEdge& edge);

// The points of one part of a record, declared with the record.
using FeatureSources::featureGeometryPart;

// "%1|%2|%3|%4x%5|%6|%7|%8|%9": layer, layer system and view system
// identities (addresses, 0 for null), widget size, view extent, scale and paddings.
QString screenGeometryCacheTransformKey(const void* layer, const void* layerCoordinateSystem,
    const void* viewCoordinateSystem, const QSize& size, const Core::Shapes::GisExtent& extent, double scale,
    double horizontalPadding, double verticalPadding);

// "%1|r%2|p%3|%4:%5|c%6|st%7|pt%8": base key, record, part, point range,
// closed, simplification tolerance and thinning distance.
QString screenGeometryCachePartKey(const QString& baseKey, int recordId, int partIndex, int start, int end,
    bool closed, double simplifyTolerance, double pointDistance);

} // namespace Vantrel::Viewer::ScreenGeometry
