#pragma once

#include "core/foundation/shapes/GisShape.h"

#include <geos_c.h>

#include <QString>

#include <memory>

namespace TopologyTest {

struct GeosGeometryDeleter {
    GEOSContextHandle_t context = nullptr;
    void operator()(GEOSGeometry* geometry) const
    {
        if (geometry)
            GEOSGeom_destroy_r(context, geometry);
    }
};
using GeosPtr = std::unique_ptr<GEOSGeometry, GeosGeometryDeleter>;

// GEOS on the side of the XML suites: reading the cases' geometries, turning
// them into the engine's shapes and the engine's shapes back, and measuring
// how far two results lie apart. Single-threaded; GEOS's messages are kept
// for the caller instead of being printed.
class GeosXmlGeometry {
public:
    GeosXmlGeometry();
    ~GeosXmlGeometry();
    GeosXmlGeometry(const GeosXmlGeometry&) = delete;
    GeosXmlGeometry& operator=(const GeosXmlGeometry&) = delete;

    GEOSContextHandle_t context() const { return m_context; }
    GeosPtr own(GEOSGeometry* geometry) const { return GeosPtr(geometry, GeosGeometryDeleter{m_context}); }
    // The last error GEOS reported, cleared by the call.
    QString takeError();

    // WKT, or hex WKB as some cases are written; null when neither parses.
    GeosPtr read(const QString& text) const;
    QString wkt(const GEOSGeometry* geometry, int maxCharacters = 300) const;

    // The engine's shape of a geometry, or null with the reason when the
    // engine has no shape for it (collections, several points).
    std::unique_ptr<Vantrel::Core::Shapes::GisShape> toShape(const GEOSGeometry* geometry, QString& why) const;
    // A shape as the engine reads it: a polygon's flat ring list by its one
    // inside rule (an outer ring less the holes directly in it, overlapping
    // or repeated parts filled), written here apart from the engine's code.
    GeosPtr fromShape(const Vantrel::Core::Shapes::GisShape& shape) const;

    // Every vertex of a shape, once each, as points.
    GeosPtr vertices(const Vantrel::Core::Shapes::GisShape& shape) const;

    // The components of one dimension (0 points, 1 lines, 2 areas), as one
    // geometry; an empty collection when there are none.
    GeosPtr partOfDimension(const GEOSGeometry* geometry, int dimension) const;
    // Highest dimension of the non-empty components; -1 when empty.
    int dimension(const GEOSGeometry* geometry) const;
    double area(const GEOSGeometry* geometry) const;
    double length(const GEOSGeometry* geometry) const;
    bool isEmpty(const GEOSGeometry* geometry) const;
    // Whether a and b are the same result: by the area of their symmetric
    // difference for areas, by distance and length for lines, by distance
    // for points. detail says by how much they differ.
    bool similar(const GEOSGeometry* a, const GEOSGeometry* b, int dimension, double areaTolerance,
                 double distanceTolerance, QString& detail) const;

private:
    // Same rings with the same coordinates once normalised.
    bool sameCoordinates(const GEOSGeometry* a, const GEOSGeometry* b) const;
    // Without repair a ring that crosses itself is taken as it is, and the
    // parts are not united.
    GeosPtr ringFace(const QList<Vantrel::Core::Shapes::GisShapePoint>& ring, bool repair) const;
    GeosPtr polygonRegion(const QList<QList<Vantrel::Core::Shapes::GisShapePoint>>& rings) const;
    GeosPtr polygonRegion(const QList<QList<Vantrel::Core::Shapes::GisShapePoint>>& rings, bool repair) const;

    GEOSContextHandle_t m_context;
    QString m_error;
};

} // namespace TopologyTest
