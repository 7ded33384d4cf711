#pragma once

// Area oracle on OGR (GEOS inside GDAL). Our polygons are flat ring lists
// read by the winding rule; they are turned into OGR regions face by face.

#include "TopologyTestSupport.h"

#include <ogr_geometry.h>

#include <cmath>
#include <memory>
#include <vector>

namespace TopologyTest {

using OgrGeometryPtr = std::unique_ptr<OGRGeometry>;

inline bool ogrHasGeos()
{
    return OGRGeometryFactory::haveGEOS();
}

inline std::unique_ptr<OGRLinearRing> toOgrRing(const Ring& r)
{
    auto ogr = std::make_unique<OGRLinearRing>();
    for (const GisShapePoint& p : r)
        ogr->addPoint(p.x(), p.y());
    ogr->closeRings();
    return ogr;
}

inline OGRPolygon ringPolygon(const Ring& r)
{
    OGRPolygon polygon;
    polygon.addRingDirectly(toOgrRing(r).release());
    return polygon;
}

// Faces of a polygon whose rings do not cross: each ring minus the rings
// directly inside it, with the winding number of that face.
struct Face {
    qsizetype ring;
    QList<qsizetype> children;
    int winding;
};

inline std::vector<Face> windingFaces(const GisShapePolygon& shape)
{
    const QList<Ring>& rings = shape.parts();
    const qsizetype n = rings.size();
    std::vector<OGRPolygon> polygons;
    for (const Ring& r : rings)
        polygons.push_back(ringPolygon(r));
    std::vector<std::vector<bool>> inside(n, std::vector<bool>(n, false));
    std::vector<int> depth(n, 0);
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = 0; j < n; ++j) {
            if (i != j && std::fabs(signedArea(rings[j])) > std::fabs(signedArea(rings[i]))
                && polygons[j].Contains(&polygons[i])) {
                inside[i][j] = true;
                ++depth[i];
            }
        }
    }
    std::vector<qsizetype> parent(n, -1);
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = 0; j < n; ++j) {
            if (inside[i][j] && depth[j] == depth[i] - 1)
                parent[i] = j;
        }
    }
    std::vector<Face> faces(n);
    // Parents have smaller depth: settle windings in depth order.
    for (int d = 0; d <= static_cast<int>(n); ++d) {
        for (qsizetype i = 0; i < n; ++i) {
            if (depth[i] != d)
                continue;
            const int sign = signedArea(rings[i]) > 0 ? 1 : -1;
            faces[i].ring = i;
            faces[i].winding = sign + (parent[i] >= 0 ? faces[parent[i]].winding : 0);
            if (parent[i] >= 0)
                faces[parent[i]].children.append(i);
        }
    }
    return faces;
}

// Area of the region the winding rule reads from the rings.
inline double windingArea(const GisShapePolygon& shape)
{
    double area = 0.0;
    for (const Face& face : windingFaces(shape)) {
        if (face.winding == 0)
            continue;
        area += std::fabs(signedArea(shape.parts()[face.ring]));
        for (qsizetype child : face.children)
            area -= std::fabs(signedArea(shape.parts()[child]));
    }
    return area;
}

// The same region as an OGR geometry (union of its faces).
inline OgrGeometryPtr windingRegion(const GisShapePolygon& shape)
{
    OgrGeometryPtr region = std::make_unique<OGRPolygon>();
    for (const Face& face : windingFaces(shape)) {
        if (face.winding == 0)
            continue;
        OGRPolygon polygon;
        polygon.addRingDirectly(toOgrRing(shape.parts()[face.ring]).release());
        for (qsizetype child : face.children)
            polygon.addRingDirectly(toOgrRing(shape.parts()[child]).release());
        region.reset(region->Union(&polygon));
        if (!region)
            return nullptr;
    }
    return region;
}

// Shoelace over every ring of the OGR result, shifted to a reference point.
inline double ogrRingArea(const OGRLinearRing* ring, double x0, double y0)
{
    double sum = 0.0;
    const int n = ring->getNumPoints();
    for (int i = 0; i + 1 < n; ++i) {
        sum += (ring->getX(i) - x0) * (ring->getY(i + 1) - y0) - (ring->getX(i + 1) - x0) * (ring->getY(i) - y0);
    }
    return std::fabs(0.5 * sum);
}

inline double ogrArea(const OGRGeometry* geometry)
{
    if (!geometry || geometry->IsEmpty())
        return 0.0;
    OGREnvelope envelope;
    geometry->getEnvelope(&envelope);
    const double x0 = envelope.MinX;
    const double y0 = envelope.MinY;
    const auto polygonArea = [&](const OGRPolygon* polygon) {
        double area = ogrRingArea(polygon->getExteriorRing(), x0, y0);
        for (int i = 0; i < polygon->getNumInteriorRings(); ++i)
            area -= ogrRingArea(polygon->getInteriorRing(i), x0, y0);
        return area;
    };
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type == wkbPolygon)
        return polygonArea(geometry->toPolygon());
    double area = 0.0;
    if (type == wkbMultiPolygon || type == wkbGeometryCollection) {
        for (const OGRGeometry* member : *geometry->toGeometryCollection()) {
            if (wkbFlatten(member->getGeometryType()) == wkbPolygon)
                area += polygonArea(member->toPolygon());
        }
    }
    return area;
}

enum class Operation { Union, Intersection, Difference, SymmetricalDifference };

inline OgrGeometryPtr ogrOverlay(const OGRGeometry& a, const OGRGeometry& b, Operation operation)
{
    switch (operation) {
    case Operation::Union:
        return OgrGeometryPtr(a.Union(&b));
    case Operation::Intersection:
        return OgrGeometryPtr(a.Intersection(&b));
    case Operation::Difference:
        return OgrGeometryPtr(a.Difference(&b));
    case Operation::SymmetricalDifference:
        return OgrGeometryPtr(a.SymDifference(&b));
    }
    return nullptr;
}

} // namespace TopologyTest
