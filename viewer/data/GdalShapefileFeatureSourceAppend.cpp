// OGR geometries to the flat parts and points of GisFeatureGeometry, and
// their extents. Used by the locator table and by geometry reading.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <ogr_geometry.h>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapeType;

namespace {

// One part with every point of the curve; false for an empty curve.
bool appendPart(const OGRSimpleCurve& curve, GisFeatureGeometry& out)
{
    const int count = curve.getNumPoints();
    if (count < 1)
        return false;
    out.partStarts.append(int(out.points.size()));
    out.points.reserve(out.points.size() + count);
    for (int i = 0; i < count; ++i)
        out.points.append(GisShapePoint(curve.getX(i), curve.getY(i)));
    return true;
}

} // namespace

bool GdalShapefileFeatureSource::appendGeometry(const OGRGeometry* geometry, GisFeatureGeometry& out)
{
    if (geometry == nullptr || geometry->IsEmpty())
        return false;
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint:
    case wkbMultiPoint:
        return appendPointGeometry(geometry, out);
    case wkbLineString:
        return appendLineStringGeometry(geometry, out, GisShapeType::Polyline);
    case wkbPolygon:
        return appendPolygonGeometry(geometry, out);
    case wkbMultiLineString:
    case wkbGeometryCollection: {
        bool any = false;
        for (const OGRGeometry* member : *geometry->toGeometryCollection())
            any = appendGeometry(member, out) || any;
        return any;
    }
    case wkbMultiPolygon: {
        bool any = false;
        for (const OGRGeometry* member : *geometry->toGeometryCollection())
            any = appendPolygonGeometry(member, out) || any;
        return any;
    }
    default:
        return false;
    }
}

bool GdalShapefileFeatureSource::appendPointGeometry(const OGRGeometry* geometry, GisFeatureGeometry& out)
{
    if (geometry == nullptr)
        return false;
    const auto appendPoint = [&out](const OGRPoint* point) {
        if (point == nullptr || point->IsEmpty())
            return false;
        out.partStarts.append(int(out.points.size()));
        out.points.append(GisShapePoint(point->getX(), point->getY()));
        return true;
    };
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint:
        return appendPoint(geometry->toPoint());
    case wkbMultiPoint: {
        bool any = false;
        for (const OGRGeometry* member : *geometry->toGeometryCollection())
            any = (wkbFlatten(member->getGeometryType()) == wkbPoint && appendPoint(member->toPoint())) || any;
        return any;
    }
    default:
        return false;
    }
}

bool GdalShapefileFeatureSource::appendLineStringGeometry(const OGRGeometry* geometry, GisFeatureGeometry& out,
                                                          GisShapeType shapeType)
{
    if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbLineString)
        return false;
    const OGRLineString* line = geometry->toLineString();
    if (line->getNumPoints() < 1)
        return false;
    out.shapeType = shapeType;
    return appendPart(*line, out);
}

bool GdalShapefileFeatureSource::appendPolygonGeometry(const OGRGeometry* geometry, GisFeatureGeometry& out)
{
    if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPolygon)
        return false;
    const OGRPolygon* polygon = geometry->toPolygon();
    bool any = false;
    const auto appendRing = [&](const OGRLinearRing* ring) {
        // Linear rings report themselves as line strings.
        if (ring != nullptr && wkbFlatten(ring->getGeometryType()) == wkbLineString && appendPart(*ring, out))
            any = true;
    };
    appendRing(polygon->getExteriorRing());
    for (int i = 0; i < polygon->getNumInteriorRings(); ++i)
        appendRing(polygon->getInteriorRing(i));
    out.shapeType = GisShapeType::Polygon;
    return any;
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
