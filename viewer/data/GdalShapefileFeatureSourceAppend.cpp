// OGR geometries to the flat parts and points of GisFeatureGeometry, and
// their extents. Used by the locator table and by geometry reading.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <ogr_geometry.h>

#include <algorithm>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapeType;

namespace {

// Counts the parts and points a walk would append, without appending them.
struct PartCounter {
    qsizetype parts = 0;
    qsizetype points = 0;
    void point(const OGRPoint&)
    {
        ++parts;
        ++points;
    }
    void curve(const OGRSimpleCurve& curve)
    {
        ++parts;
        points += curve.getNumPoints();
    }
    void setShapeType(GisShapeType) {}
};

struct PartWriter {
    GisFeatureGeometry& out;
    void point(const OGRPoint& point)
    {
        out.partStarts.append(int(out.points.size()));
        out.points.append(GisShapePoint(point.getX(), point.getY()));
    }
    void curve(const OGRSimpleCurve& curve)
    {
        out.partStarts.append(int(out.points.size()));
        const int count = curve.getNumPoints();
        for (int i = 0; i < count; ++i)
            out.points.append(GisShapePoint(curve.getX(i), curve.getY(i)));
    }
    void setShapeType(GisShapeType type) { out.shapeType = type; }
};

template <class Sink>
bool walkPoints(const OGRGeometry* geometry, Sink& sink)
{
    if (geometry == nullptr)
        return false;
    const auto visit = [&sink](const OGRPoint* point) {
        if (point == nullptr || point->IsEmpty())
            return false;
        sink.point(*point);
        return true;
    };
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint:
        return visit(geometry->toPoint());
    case wkbMultiPoint: {
        bool any = false;
        for (const OGRGeometry* member : *geometry->toGeometryCollection())
            any = (wkbFlatten(member->getGeometryType()) == wkbPoint && visit(member->toPoint())) || any;
        return any;
    }
    default:
        return false;
    }
}

template <class Sink>
bool walkLineString(const OGRGeometry* geometry, Sink& sink)
{
    if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbLineString)
        return false;
    const OGRLineString* line = geometry->toLineString();
    if (line->getNumPoints() < 1)
        return false;
    sink.setShapeType(GisShapeType::Polyline);
    sink.curve(*line);
    return true;
}

template <class Sink>
bool walkPolygon(const OGRGeometry* geometry, Sink& sink)
{
    if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPolygon)
        return false;
    const OGRPolygon* polygon = geometry->toPolygon();
    bool any = false;
    const auto visitRing = [&](const OGRLinearRing* ring) {
        // Linear rings report themselves as line strings; an empty ring is no part.
        if (ring != nullptr && wkbFlatten(ring->getGeometryType()) == wkbLineString && ring->getNumPoints() > 0) {
            sink.curve(*ring);
            any = true;
        }
    };
    visitRing(polygon->getExteriorRing());
    for (int i = 0; i < polygon->getNumInteriorRings(); ++i)
        visitRing(polygon->getInteriorRing(i));
    sink.setShapeType(GisShapeType::Polygon);
    return any;
}

template <class Sink>
bool walkGeometry(const OGRGeometry* geometry, Sink& sink)
{
    if (geometry == nullptr || geometry->IsEmpty())
        return false;
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint:
    case wkbMultiPoint:
        return walkPoints(geometry, sink);
    case wkbLineString:
        return walkLineString(geometry, sink);
    case wkbPolygon:
        return walkPolygon(geometry, sink);
    case wkbMultiLineString:
    case wkbGeometryCollection: {
        bool any = false;
        for (const OGRGeometry* member : *geometry->toGeometryCollection())
            any = walkGeometry(member, sink) || any;
        return any;
    }
    case wkbMultiPolygon: {
        bool any = false;
        for (const OGRGeometry* member : *geometry->toGeometryCollection())
            any = walkPolygon(member, sink) || any;
        return any;
    }
    default:
        return false;
    }
}

// Room for `extra` more items. A fresh list gets exactly what it needs; a
// list that already holds items at least doubles, so that appending many
// geometries to one list stays linear.
template <class T>
void reserveForAppend(QList<T>& list, qsizetype extra)
{
    const qsizetype needed = list.size() + extra;
    if (needed > list.capacity())
        list.reserve(std::max(needed, 2 * list.capacity()));
}

} // namespace

bool GdalShapefileFeatureSource::appendGeometry(const OGRGeometry* geometry, GisFeatureGeometry& out)
{
    // A single point, a point layer's every record, without the two walks.
    if (geometry != nullptr && wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
        if (geometry->IsEmpty())
            return false;
        reserveForAppend(out.partStarts, 1);
        reserveForAppend(out.points, 1);
        PartWriter{out}.point(*geometry->toPoint());
        return true;
    }
    // Sized once per feature: reserving per part copied every point gathered
    // so far, quadratic in the rings of a multi-part feature.
    PartCounter counter;
    walkGeometry(geometry, counter);
    reserveForAppend(out.partStarts, counter.parts);
    reserveForAppend(out.points, counter.points);
    PartWriter writer{out};
    return walkGeometry(geometry, writer);
}

GisExtent GdalShapefileFeatureSource::geometryExtent(const OGRGeometry* geometry)
{
    if (geometry == nullptr || geometry->IsEmpty())
        return GisExtent();
    OGREnvelope envelope;
    geometry->getEnvelope(&envelope);
    return GisExtent(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY);
}

GisExtent GdalShapefileFeatureSource::normalizedGeometryExtent(const OGRGeometry* geometry) const
{
    // Coordinates keep the axis order GDAL delivers.
    return geometryExtent(geometry);
}

void GdalShapefileFeatureSource::normalizeGeometryAxes(GisFeatureGeometry&) const {}

} // namespace Vantrel::Viewer::FeatureSources
