#include "core/spatial/topology/GisTopologyGeos.h"
#include "core/spatial/topology/GisTopologySimpleRing.h"
#include "core/foundation/shapes/GisPartGeometry.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Vantrel::Core::Topology {

using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;
using Geometry = GisTopologyGeos::Geometry;
using Part = GisTopologyGeos::Part;

namespace {

thread_local std::string lastError;

struct Context {
    GEOSContextHandle_t handle = GEOS_init_r();
    Context()
    {
        GEOSContext_setErrorMessageHandler_r(
            handle, [](const char* message, void*) { lastError = message ? message : ""; }, nullptr);
    }
    ~Context() { GEOS_finish_r(handle); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

GEOSContextHandle_t ctx()
{
    return GisTopologyGeos::context();
}

// Finite points of a ring without exact repeats, closed when it has three
// or more.
void cleanRing(const Part& ring, std::vector<double>& xy)
{
    xy.clear();
    xy.reserve(2 * static_cast<std::size_t>(ring.size()) + 2);
    for (const GisShapePoint& p : ring) {
        const double x = p.x();
        const double y = p.y();
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        if (!xy.empty() && xy[xy.size() - 2] == x && xy.back() == y)
            continue;
        xy.push_back(x);
        xy.push_back(y);
    }
    const std::size_t n = xy.size() / 2;
    if (n >= 3 && !(xy[0] == xy[2 * n - 2] && xy[1] == xy[2 * n - 1])) {
        xy.push_back(xy[0]);
        xy.push_back(xy[1]);
    }
}

// All points on one line: the ring encloses nothing. (A signed area of
// zero is not enough: a bow-tie's two lobes cancel in it.)
bool flat(const std::vector<double>& xy)
{
    const std::size_t n = xy.size() / 2;
    std::size_t other = 1;
    while (other < n && xy[2 * other] == xy[0] && xy[2 * other + 1] == xy[1])
        ++other;
    if (other >= n)
        return true;
    const double dx = xy[2 * other] - xy[0];
    const double dy = xy[2 * other + 1] - xy[1];
    for (std::size_t i = other + 1; i < n; ++i) {
        if (dx * (xy[2 * i + 1] - xy[1]) - dy * (xy[2 * i] - xy[0]) != 0.0)
            return false;
    }
    return true;
}

// A ring without area runs to and fro along one line: it covers the stretch
// between its two outermost points (its folds would give a line buffer odd
// corners).
std::vector<double> flatSpan(const std::vector<double>& xy)
{
    const std::size_t n = xy.size() / 2;
    std::size_t other = 1;
    while (other < n - 1 && xy[2 * other] == xy[0] && xy[2 * other + 1] == xy[1])
        ++other;
    const double dx = xy[2 * other] - xy[0];
    const double dy = xy[2 * other + 1] - xy[1];
    std::size_t low = 0;
    std::size_t high = 0;
    double lowT = 0.0;
    double highT = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (xy[2 * i] - xy[0]) * dx + (xy[2 * i + 1] - xy[1]) * dy;
        if (t < lowT) {
            lowT = t;
            low = i;
        }
        if (t > highT) {
            highT = t;
            high = i;
        }
    }
    return {xy[2 * low], xy[2 * low + 1], xy[2 * high], xy[2 * high + 1]};
}

GEOSCoordSequence* sequenceOf(const std::vector<double>& xy)
{
    return GEOSCoordSeq_copyFromBuffer_r(ctx(), xy.data(), static_cast<unsigned>(xy.size() / 2), 0, 0);
}

GEOSGeometry* polygonOf(const std::vector<double>& shell, const std::vector<const std::vector<double>*>& holes)
{
    GEOSGeometry* ring = GEOSGeom_createLinearRing_r(ctx(), sequenceOf(shell));
    std::vector<GEOSGeometry*> holeRings;
    holeRings.reserve(holes.size());
    for (const std::vector<double>* hole : holes)
        holeRings.push_back(GEOSGeom_createLinearRing_r(ctx(), sequenceOf(*hole)));
    return GEOSGeom_createPolygon_r(ctx(), ring, holeRings.data(), static_cast<unsigned>(holeRings.size()));
}

GEOSGeometry* collectionOf(int type, std::vector<GEOSGeometry*>& members)
{
    if (members.size() == 1 && type != GEOS_GEOMETRYCOLLECTION)
        return members.front();
    return GEOSGeom_createCollection_r(ctx(), type, members.data(), static_cast<unsigned>(members.size()));
}

Part partOf(const GEOSCoordSequence* sequence)
{
    unsigned size = 0;
    GEOSCoordSeq_getSize_r(ctx(), sequence, &size);
    std::vector<double> xy(2 * static_cast<std::size_t>(size));
    if (size > 0)
        GEOSCoordSeq_copyToBuffer_r(ctx(), sequence, xy.data(), 0, 0);
    Part part;
    part.reserve(size);
    for (unsigned i = 0; i < size; ++i) {
        const double x = xy[2 * i];
        const double y = xy[2 * i + 1];
        if (!part.isEmpty() && part.back().x() == x && part.back().y() == y)
            continue;
        part.append(GisShapePoint(x, y));
    }
    return part;
}

// GEOS's results are valid, so each ring of four points or more has area.
void appendRing(const GEOSGeometry* ring, QList<Part>& rings)
{
    Part part = partOf(GEOSGeom_getCoordSeq_r(ctx(), ring));
    if (part.size() >= 4)
        rings.append(std::move(part));
}

// The polygons of a geometry as one polygonal geometry (lines and points of
// a collection left out).
Geometry polygonal(Geometry geometry)
{
    const int type = GEOSGeomTypeId_r(ctx(), geometry.get());
    if (type == GEOS_POLYGON || type == GEOS_MULTIPOLYGON)
        return geometry;
    std::vector<GEOSGeometry*> polygons;
    const int n = GEOSGetNumGeometries_r(ctx(), geometry.get());
    for (int i = 0; i < n && type == GEOS_GEOMETRYCOLLECTION; ++i) {
        const GEOSGeometry* member = GEOSGetGeometryN_r(ctx(), geometry.get(), i);
        const int memberType = GEOSGeomTypeId_r(ctx(), member);
        if (memberType == GEOS_POLYGON) {
            polygons.push_back(GEOSGeom_clone_r(ctx(), member));
        } else if (memberType == GEOS_MULTIPOLYGON) {
            for (int k = 0; k < GEOSGetNumGeometries_r(ctx(), member); ++k)
                polygons.push_back(GEOSGeom_clone_r(ctx(), GEOSGetGeometryN_r(ctx(), member, k)));
        }
    }
    if (polygons.empty())
        return Geometry(GEOSGeom_createEmptyPolygon_r(ctx()));
    return Geometry(collectionOf(GEOS_MULTIPOLYGON, polygons));
}

// One ring's area as the crossing-number test reads it (a ring that crosses
// itself is filled where it winds an odd number of times), made valid.
Geometry validArea(const GEOSGeometry* ring)
{
    GEOSGeometry* shell = GEOSGeom_clone_r(ctx(), ring);
    Geometry polygon(GEOSGeom_createPolygon_r(ctx(), shell, nullptr, 0));
    if (GEOSisValid_r(ctx(), polygon.get()) == 1)
        return polygon;
    GEOSGeometry* valid = GEOSMakeValid_r(ctx(), polygon.get());
    if (!valid)
        throw std::runtime_error("GEOS could not make a ring valid: " + lastError);
    return polygonal(Geometry(valid));
}

} // namespace

void GisTopologyGeos::Deleter::operator()(GEOSGeom_t* geometry) const
{
    if (geometry)
        GEOSGeom_destroy_r(ctx(), geometry);
}

GEOSContextHandle_HS* GisTopologyGeos::context()
{
    thread_local Context context;
    return context.handle;
}

Geometry GisTopologyGeos::own(GEOSGeom_t* geometry, const char* what)
{
    if (!geometry)
        throw std::runtime_error(std::string(what) + " failed in GEOS: " + lastError);
    return Geometry(geometry);
}

Geometry GisTopologyGeos::fromPolygon(const GisShapePolygon& polygon, bool flatRingsAsLines)
{
    const QList<Part>& source = polygon.parts();
    std::vector<std::vector<double>> rings;
    std::vector<GEOSGeometry*> lines;
    std::vector<double> xy;
    for (const Part& ring : source) {
        cleanRing(ring, xy);
        const std::size_t n = xy.size() / 2;
        if (n >= 4 && !flat(xy))
            rings.push_back(std::move(xy)); // cleanRing starts the next one afresh
        else if (flatRingsAsLines && n >= 2)
            lines.push_back(GEOSGeom_createLineString_r(ctx(), sequenceOf(flatSpan(xy))));
    }
    Geometry area;
    if (rings.size() == 1) {
        area.reset(polygonOf(rings.front(), {}));
        // A ring that crosses or touches itself or steps back is read by
        // the crossing-number rule, which GEOS's overlays do not share.
        if (!GisTopologySimpleRing::isSimple(rings.front()) && GEOSisValid_r(ctx(), area.get()) != 1)
            area = repaired(area.get());
    } else if (!rings.empty()) {
        QList<Part> parts;
        parts.reserve(static_cast<qsizetype>(rings.size()));
        for (const std::vector<double>& ring : rings) {
            Part part;
            part.reserve(static_cast<qsizetype>(ring.size() / 2));
            for (std::size_t i = 0; i + 1 < ring.size(); i += 2)
                part.append(GisShapePoint(ring[i], ring[i + 1]));
            parts.append(std::move(part));
        }
        std::vector<GEOSGeometry*> polygons;
        for (const QList<qsizetype>& group : Shapes::GisPartGeometry::partGroups(parts)) {
            std::vector<const std::vector<double>*> holes;
            for (qsizetype k = 1; k < group.size(); ++k)
                holes.push_back(&rings[static_cast<std::size_t>(group[k])]);
            polygons.push_back(polygonOf(rings[static_cast<std::size_t>(group.front())], holes));
        }
        area.reset(collectionOf(GEOS_MULTIPOLYGON, polygons));
        // Parts that overlap, repeat, share an edge or fill a hole make a
        // geometry GEOS calls invalid; their union is what the rule reads.
        if (GEOSisValid_r(ctx(), area.get()) != 1)
            area = repaired(area.get());
    } else {
        area.reset(GEOSGeom_createEmptyPolygon_r(ctx()));
    }
    if (lines.empty())
        return area;
    std::vector<GEOSGeometry*> members{area.release()};
    members.insert(members.end(), lines.begin(), lines.end());
    return Geometry(collectionOf(GEOS_GEOMETRYCOLLECTION, members));
}

bool GisTopologyGeos::hasArea(const GisShapePolygon& polygon)
{
    std::vector<double> xy;
    for (const Part& ring : polygon.parts()) {
        cleanRing(ring, xy);
        if (xy.size() >= 8 && !flat(xy))
            return true;
    }
    return false;
}

Geometry GisTopologyGeos::fromPolyline(const GisShapePolyline& polyline)
{
    std::vector<GEOSGeometry*> lines;
    std::vector<GEOSGeometry*> points;
    std::vector<double> xy;
    for (const Part& part : polyline.parts()) {
        xy.clear();
        for (const GisShapePoint& p : part) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            if (!xy.empty() && xy[xy.size() - 2] == p.x() && xy.back() == p.y())
                continue;
            xy.push_back(p.x());
            xy.push_back(p.y());
        }
        if (xy.size() >= 4)
            lines.push_back(GEOSGeom_createLineString_r(ctx(), sequenceOf(xy)));
        else if (xy.size() == 2)
            points.push_back(GEOSGeom_createPointFromXY_r(ctx(), xy[0], xy[1]));
    }
    // A line of no length is the point it stays at (beside real lines it
    // adds nothing).
    if (lines.empty() && !points.empty())
        return Geometry(collectionOf(GEOS_MULTIPOINT, points));
    for (GEOSGeometry* point : points)
        GEOSGeom_destroy_r(ctx(), point);
    if (lines.empty())
        return Geometry(GEOSGeom_createEmptyLineString_r(ctx()));
    return Geometry(collectionOf(GEOS_MULTILINESTRING, lines));
}

Geometry GisTopologyGeos::fromPoint(const GisShapePoint& point)
{
    if (point.isEmpty() || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return Geometry(GEOSGeom_createEmptyPoint_r(ctx()));
    return Geometry(GEOSGeom_createPointFromXY_r(ctx(), point.x(), point.y()));
}

Geometry GisTopologyGeos::fromShape(const GisShape& shape)
{
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        return fromPolygon(*polygon);
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        return fromPolyline(*line);
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        return fromPoint(*point);
    return nullptr;
}

Geometry GisTopologyGeos::repaired(const GEOSGeom_t* geometry)
{
    const int type = GEOSGeomTypeId_r(ctx(), geometry);
    if (type != GEOS_POLYGON && type != GEOS_MULTIPOLYGON && type != GEOS_GEOMETRYCOLLECTION)
        return Geometry(GEOSGeom_clone_r(ctx(), geometry));
    // Each part is its outer ring less the holes in it, each ring read on
    // its own; the parts are then merged.
    std::vector<Geometry> parts;
    const auto addPolygon = [&parts](const GEOSGeometry* polygon) {
        Geometry part = validArea(GEOSGetExteriorRing_r(ctx(), polygon));
        std::vector<Geometry> holes;
        for (int k = 0; k < GEOSGetNumInteriorRings_r(ctx(), polygon); ++k)
            holes.push_back(validArea(GEOSGetInteriorRingN_r(ctx(), polygon, k)));
        if (!holes.empty()) {
            const Geometry holeArea = unaryUnion(std::move(holes));
            part = own(GEOSDifference_r(ctx(), part.get(), holeArea.get()), "A difference");
        }
        parts.push_back(std::move(part));
    };
    std::vector<Geometry> others;
    const std::function<void(const GEOSGeometry*)> visit = [&](const GEOSGeometry* g) {
        const int t = GEOSGeomTypeId_r(ctx(), g);
        if (t == GEOS_POLYGON) {
            if (GEOSisEmpty_r(ctx(), g) != 1)
                addPolygon(g);
        } else if (t == GEOS_MULTIPOLYGON || t == GEOS_GEOMETRYCOLLECTION) {
            for (int i = 0; i < GEOSGetNumGeometries_r(ctx(), g); ++i)
                visit(GEOSGetGeometryN_r(ctx(), g, i));
        } else {
            others.push_back(Geometry(GEOSGeom_clone_r(ctx(), g)));
        }
    };
    visit(geometry);
    Geometry area = parts.empty() ? Geometry(GEOSGeom_createEmptyPolygon_r(ctx())) : unaryUnion(std::move(parts));
    if (others.empty())
        return polygonal(std::move(area));
    std::vector<GEOSGeometry*> members{polygonal(std::move(area)).release()};
    for (Geometry& other : others)
        members.push_back(other.release());
    return Geometry(collectionOf(GEOS_GEOMETRYCOLLECTION, members));
}

Geometry GisTopologyGeos::overlay(const GEOSGeom_t* a, const GEOSGeom_t* b, Overlay operation)
{
    const auto run = [operation](const GEOSGeometry* x, const GEOSGeometry* y) -> GEOSGeometry* {
        switch (operation) {
        case Overlay::Union:
            return GEOSUnion_r(ctx(), x, y);
        case Overlay::Intersection:
            return GEOSIntersection_r(ctx(), x, y);
        case Overlay::Difference:
            return GEOSDifference_r(ctx(), x, y);
        case Overlay::SymmetricalDifference:
            return GEOSSymDifference_r(ctx(), x, y);
        }
        return nullptr;
    };
    if (GEOSGeometry* result = run(a, b))
        return Geometry(result);
    // GEOS refuses an operand that crosses itself: the repaired reading of
    // both has the same area and is valid.
    const Geometry validA = repaired(a);
    const Geometry validB = repaired(b);
    return own(run(validA.get(), validB.get()), "An overlay");
}

Geometry GisTopologyGeos::unaryUnion(std::vector<Geometry> members)
{
    std::vector<GEOSGeometry*> raw;
    raw.reserve(members.size());
    for (Geometry& member : members)
        raw.push_back(member.release());
    const Geometry collection(collectionOf(GEOS_GEOMETRYCOLLECTION, raw));
    if (GEOSGeometry* result = GEOSUnaryUnion_r(ctx(), collection.get()))
        return Geometry(result);
    const Geometry valid = repaired(collection.get());
    return own(GEOSUnaryUnion_r(ctx(), valid.get()), "A union");
}

Geometry GisTopologyGeos::buffer(const GEOSGeom_t* geometry, double distance, int quadrantSegments, bool lineStyle)
{
    // Polygons keep their corners (mitred). Caps only reach line ends: a
    // polygon's rings of no area are buffered as the stretches they cover,
    // round at both ends as a line's.
    const int cap = GEOSBUF_CAP_ROUND;
    const int join = lineStyle ? GEOSBUF_JOIN_ROUND : GEOSBUF_JOIN_MITRE;
    const double mitreLimit = 8.0;
    if (GEOSGeometry* result = GEOSBufferWithStyle_r(ctx(), geometry, distance, quadrantSegments, cap, join, mitreLimit))
        return Geometry(result);
    const Geometry valid = repaired(geometry);
    return own(GEOSBufferWithStyle_r(ctx(), valid.get(), distance, quadrantSegments, cap, join, mitreLimit),
               "A buffer");
}

bool GisTopologyGeos::predicate(const GEOSGeom_t* a, const GEOSGeom_t* b, Predicate predicate)
{
    const auto run = [predicate](const GEOSGeometry* x, const GEOSGeometry* y) {
        return predicate == Predicate::Intersects ? GEOSIntersects_r(ctx(), x, y) : GEOSCoveredBy_r(ctx(), x, y);
    };
    char answer = run(a, b);
    if (answer == 2) {
        const Geometry validA = repaired(a);
        const Geometry validB = repaired(b);
        answer = run(validA.get(), validB.get());
    }
    if (answer == 2)
        throw std::runtime_error("A predicate failed in GEOS: " + lastError);
    return answer == 1;
}

bool GisTopologyGeos::withinDistance(const GEOSGeom_t* a, const GEOSGeom_t* b, double distance)
{
    const char answer = GEOSDistanceWithin_r(ctx(), a, b, distance);
    if (answer == 2)
        throw std::runtime_error("A distance test failed in GEOS: " + lastError);
    return answer == 1;
}

QList<Part> GisTopologyGeos::polygonRings(const GEOSGeom_t* geometry)
{
    QList<Part> rings;
    const std::function<void(const GEOSGeometry*)> visit = [&](const GEOSGeometry* g) {
        const int type = GEOSGeomTypeId_r(ctx(), g);
        if (type == GEOS_POLYGON) {
            if (GEOSisEmpty_r(ctx(), g) == 1)
                return;
            appendRing(GEOSGetExteriorRing_r(ctx(), g), rings);
            for (int k = 0; k < GEOSGetNumInteriorRings_r(ctx(), g); ++k)
                appendRing(GEOSGetInteriorRingN_r(ctx(), g, k), rings);
        } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
            for (int i = 0; i < GEOSGetNumGeometries_r(ctx(), g); ++i)
                visit(GEOSGetGeometryN_r(ctx(), g, i));
        }
    };
    visit(geometry);
    return rings;
}

void GisTopologyGeos::linesAndPoints(const GEOSGeom_t* geometry, QList<Part>& lines, Part& points)
{
    const int type = GEOSGeomTypeId_r(ctx(), geometry);
    if (GEOSisEmpty_r(ctx(), geometry) == 1)
        return;
    if (type == GEOS_LINESTRING || type == GEOS_LINEARRING) {
        Part part = partOf(GEOSGeom_getCoordSeq_r(ctx(), geometry));
        if (part.size() >= 2)
            lines.append(std::move(part));
    } else if (type == GEOS_POINT) {
        double x = 0.0;
        double y = 0.0;
        if (GEOSGeomGetX_r(ctx(), geometry, &x) == 1 && GEOSGeomGetY_r(ctx(), geometry, &y) == 1)
            points.append(GisShapePoint(x, y));
    } else if (type != GEOS_POLYGON) {
        for (int i = 0; i < GEOSGetNumGeometries_r(ctx(), geometry); ++i)
            linesAndPoints(GEOSGetGeometryN_r(ctx(), geometry, i), lines, points);
    }
}

} // namespace Vantrel::Core::Topology
