#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QList>

#include <memory>
#include <vector>

// GEOS's opaque types, declared here so that its header stays in the sources.
struct GEOSGeom_t;
struct GEOSContextHandle_HS;

namespace Vantrel::Core::Topology {

// The engine's bridge to GEOS's thread-safe C API: shapes in (read by the
// one inside rule, so that GEOS sees a valid geometry of the same area),
// results out, and the few GEOS operations the engine asks for. Each thread
// has its own GEOS context. A failed GEOS call throws std::runtime_error.
class GisTopologyGeos {
public:
    using Part = QList<Shapes::GisShapePoint>;
    struct Deleter {
        void operator()(GEOSGeom_t* geometry) const;
    };
    using Geometry = std::unique_ptr<GEOSGeom_t, Deleter>;

    enum class Overlay { Union, Intersection, Difference, SymmetricalDifference };
    enum class Predicate { Intersects, CoveredBy };

    static GEOSContextHandle_HS* context();

    // A polygon as the inside rule reads it: rings grouped into parts by
    // nesting, parts that overlap, repeat or share edges merged, rings with
    // no area left out. flatRingsAsLines keeps rings of no area as lines
    // beside it (for buffers).
    static Geometry fromPolygon(const Shapes::GisShapePolygon& polygon, bool flatRingsAsLines = false);
    // Some ring of the polygon encloses area.
    static bool hasArea(const Shapes::GisShapePolygon& polygon);
    static Geometry fromPolyline(const Shapes::GisShapePolyline& polyline);
    static Geometry fromPoint(const Shapes::GisShapePoint& point);
    // Any point, polyline or polygon; null for other kinds.
    static Geometry fromShape(const Shapes::GisShape& shape);

    static Geometry overlay(const GEOSGeom_t* a, const GEOSGeom_t* b, Overlay operation);
    // The union of the geometries, taken over.
    static Geometry unaryUnion(std::vector<Geometry> members);
    // A polygon made valid by the inside rule's reading (see fromPolygon).
    static Geometry repaired(const GEOSGeom_t* geometry);
    static Geometry buffer(const GEOSGeom_t* geometry, double distance, int quadrantSegments, bool lineStyle);
    static bool predicate(const GEOSGeom_t* a, const GEOSGeom_t* b, Predicate predicate);
    static bool withinDistance(const GEOSGeom_t* a, const GEOSGeom_t* b, double distance);

    // The rings of the polygons in a result (lines and points left out):
    // no repeated points, every ring closed and with area.
    static QList<Part> polygonRings(const GEOSGeom_t* geometry);
    // The lines and the points in a result.
    static void linesAndPoints(const GEOSGeom_t* geometry, QList<Part>& lines, Part& points);

private:
    static Geometry own(GEOSGeom_t* geometry, const char* what);
};

} // namespace Vantrel::Core::Topology
