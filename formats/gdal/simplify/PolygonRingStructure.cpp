#include "formats/gdal/simplify/PolygonRingStructure.h"

namespace Vantrel::Formats::Common::Gdal {

namespace {

using Core::Shapes::GisShapePoint;
using Ring = QList<GisShapePoint>;

void appendRingsOf(OGRGeometryH geometry, QList<Ring>& rings)
{
    const int count = OGR_G_GetGeometryCount(geometry);
    if (OGR_G_GetGeometryType(geometry) != wkbPolygon) {
        for (int i = 0; i < count; ++i)
            appendRingsOf(OGR_G_GetGeometryRef(geometry, i), rings);
        return;
    }
    for (int i = 0; i < count; ++i) {
        OGRGeometryH ring = OGR_G_GetGeometryRef(geometry, i);
        const int pointCount = OGR_G_GetPointCount(ring);
        Ring points;
        points.reserve(pointCount);
        for (int k = 0; k < pointCount; ++k)
            points.append(GisShapePoint(OGR_G_GetX(ring, k), OGR_G_GetY(ring, k)));
        rings.append(std::move(points));
    }
}

} // namespace

bool haveSameGeometryStructure(OGRGeometryH first, OGRGeometryH second)
{
    if (OGR_G_GetGeometryType(first) != OGR_G_GetGeometryType(second))
        return false;
    const int count = OGR_G_GetGeometryCount(first);
    if (count != OGR_G_GetGeometryCount(second))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!haveSameGeometryStructure(OGR_G_GetGeometryRef(first, i), OGR_G_GetGeometryRef(second, i)))
            return false;
    }
    return true;
}

QList<Ring> collectPolygonRings(OGRGeometryH geometry)
{
    QList<Ring> rings;
    if (geometry != nullptr)
        appendRingsOf(geometry, rings);
    return rings;
}

} // namespace Vantrel::Formats::Common::Gdal
