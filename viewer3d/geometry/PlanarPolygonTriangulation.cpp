#include "viewer3d/geometry/PlanarPolygonTriangulation.h"

#include <mapbox/earcut.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

using Point = std::array<double, 2>;

constexpr std::size_t maximumRings = 2048;
constexpr std::uint64_t maximumIndexedPoints = 4294967295ull;
constexpr std::uint64_t maximumCandidatePairs = 4000000;

struct RingRecord {
    PlanarRing points;
    double area = 0.0;
    std::int32_t parent = -1;
    std::uint32_t depth = 0;
    // Bounding box, only to skip point-in-ring tests that cannot succeed.
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
};

struct Segment {
    Point start;
    Point end;
    std::uint32_t ring;
    std::uint32_t startIndex;
    double minX;
    double maxX;
    double minY;
    double maxY;
};

double orient(const Point& p, const Point& q, const Point& r)
{
    return (r[1] - p[1]) * (q[0] - p[0]) - (q[1] - p[1]) * (r[0] - p[0]);
}

RingRecord cleanRing(const PlanarRing& input)
{
    RingRecord record;
    record.points.reserve(input.size());
    for (const Point& p : input) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
            throw std::invalid_argument("Polygon has non-finite coordinates.");
        }
        if (!record.points.empty() && record.points.back() == p) {
            continue;
        }
        record.points.push_back(p);
    }
    if (record.points.size() > 1 && record.points.back() == record.points.front()) {
        record.points.pop_back();
    }
    if (record.points.size() < 3) {
        throw std::invalid_argument("Polygon ring has fewer than three distinct vertices.");
    }
    double twiceArea = 0.0;
    const std::size_t n = record.points.size();
    record.minX = record.maxX = record.points.front()[0];
    record.minY = record.maxY = record.points.front()[1];
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = record.points[i];
        const Point& b = record.points[(i + 1) % n];
        twiceArea += a[0] * b[1] - b[0] * a[1];
        record.minX = std::min(record.minX, a[0]);
        record.maxX = std::max(record.maxX, a[0]);
        record.minY = std::min(record.minY, a[1]);
        record.maxY = std::max(record.maxY, a[1]);
    }
    record.area = std::abs(twiceArea) * 0.5;
    if (!std::isfinite(record.area) || record.area < 1e-18) {
        throw std::invalid_argument("Polygon ring has zero or invalid area.");
    }
    return record;
}

bool neighbours(const Segment& s, const Segment& t, std::size_t ringSize)
{
    return s.ring == t.ring
        && ((s.startIndex + 1) % ringSize == t.startIndex || (t.startIndex + 1) % ringSize == s.startIndex);
}

// Sweep and prune on x; any crossing, touch, shared vertex or collinear
// overlap between edges that are not ring neighbours is refused.
void requireSimpleDisjointRings(const std::vector<RingRecord>& rings, std::uint64_t totalPoints,
    const std::function<void()>& cancel)
{
    std::vector<Segment> segments;
    segments.reserve(totalPoints);
    for (std::uint32_t r = 0; r < rings.size(); ++r) {
        const PlanarRing& points = rings[r].points;
        const auto n = static_cast<std::uint32_t>(points.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % n];
            segments.push_back({a, b, r, i, std::min(a[0], b[0]), std::max(a[0], b[0]), std::min(a[1], b[1]),
                std::max(a[1], b[1])});
        }
    }
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        if (a.minX != b.minX) {
            return a.minX < b.minX;
        }
        return a.ring != b.ring ? a.ring < b.ring : a.startIndex < b.startIndex;
    });

    std::uint64_t pairs = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        cancel();
        const Segment& s = segments[i];
        for (std::size_t j = i + 1; j < segments.size() && segments[j].minX <= s.maxX; ++j) {
            if (++pairs > maximumCandidatePairs) {
                throw std::runtime_error(
                    "Polygon validation limit exceeded. Simplify the geometry before enabling fill.");
            }
            const Segment& t = segments[j];
            if (t.maxY < s.minY || t.minY > s.maxY || neighbours(s, t, rings[s.ring].points.size())) {
                continue;
            }
            if (orient(s.start, s.end, t.end) * orient(s.start, s.end, t.start) <= 0.0
                && orient(t.start, t.end, s.end) * orient(t.start, t.end, s.start) <= 0.0) {
                throw std::runtime_error("Polygon rings intersect or touch. Repair the geometry before enabling fill.");
            }
        }
    }
}

// Even-odd rule, walking the edges from (last, first) onwards.
bool insideRing(const Point& p, const PlanarRing& ring)
{
    bool inside = false;
    const double x = p[0];
    const double y = p[1];
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point& u = ring[j];
        const Point& v = ring[i];
        if ((v[1] > y) != (u[1] > y) && x < (u[0] - v[0]) * (y - v[1]) / (u[1] - v[1]) + v[0]) {
            inside = !inside;
        }
    }
    return inside;
}

// The parent of a ring is the smallest strictly larger ring that contains
// its first point; the lower index wins among equal areas.
void assignParents(std::vector<RingRecord>& rings, const std::function<void()>& cancel)
{
    for (std::size_t r = 0; r < rings.size(); ++r) {
        cancel();
        double best = 1e100;
        for (std::size_t q = 0; q < rings.size(); ++q) {
            const RingRecord& candidate = rings[q];
            const Point& p = rings[r].points.front();
            if (candidate.area > rings[r].area && candidate.area < best && p[0] >= candidate.minX
                && p[0] <= candidate.maxX && p[1] >= candidate.minY && p[1] <= candidate.maxY
                && insideRing(p, candidate.points)) {
                rings[r].parent = static_cast<std::int32_t>(q);
                best = rings[q].area;
            }
        }
    }
    for (RingRecord& ring : rings) {
        for (std::int32_t up = ring.parent; up >= 0; up = rings[static_cast<std::size_t>(up)].parent) {
            ++ring.depth;
        }
    }
}

// Every ring is a shell or the hole of exactly one shell, so its points are
// handed over rather than copied.
PlanarPolygonTriangles triangulateShell(std::vector<RingRecord>& rings, std::size_t shell,
    const std::vector<std::size_t>& holes, const std::function<void()>& cancel)
{
    std::vector<PlanarRing> polygon;
    polygon.reserve(holes.size() + 1);
    polygon.push_back(std::move(rings[shell].points));
    double expected = rings[shell].area;
    for (std::size_t hole : holes) {
        polygon.push_back(std::move(rings[hole].points));
        expected -= rings[hole].area;
    }

    PlanarPolygonTriangles result;
    result.indices = mapbox::earcut<std::uint32_t>(polygon);
    cancel();

    std::size_t vertexCount = 0;
    for (const PlanarRing& ring : polygon) {
        vertexCount += ring.size();
    }
    result.vertices.reserve(vertexCount);
    for (const PlanarRing& ring : polygon) {
        result.vertices.insert(result.vertices.end(), ring.begin(), ring.end());
    }
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < result.indices.size(); i += 3) {
        const Point& a = result.vertices[result.indices[i]];
        const Point& b = result.vertices[result.indices[i + 1]];
        const Point& c = result.vertices[result.indices[i + 2]];
        sum += std::abs((c[1] - a[1]) * (b[0] - a[0]) - (b[1] - a[1]) * (c[0] - a[0])) * 0.5;
    }
    if (result.indices.empty() || std::abs(sum - expected) > std::max(expected * 1e-6, 1e-16)) {
        throw std::runtime_error("Polygon triangulation failed area validation.");
    }
    return result;
}

} // namespace

std::vector<PlanarPolygonTriangles> triangulatePlanarPolygonRings(const std::vector<PlanarRing>& rings,
    const std::function<void()>& cancel, const std::function<std::shared_ptr<void>(std::uint64_t)>& admission)
{
    if (rings.empty()) {
        throw std::invalid_argument("Polygon has no rings.");
    }
    if (rings.size() > maximumRings) {
        throw std::runtime_error("Too many polygon rings for fill.");
    }
    std::uint64_t totalPoints = 0;
    for (const PlanarRing& ring : rings) {
        totalPoints += ring.size();
        if (totalPoints > maximumIndexedPoints) {
            throw std::length_error("Polygon index capacity exceeded.");
        }
    }

    std::shared_ptr<void> admitted;
    if (admission) {
        admitted = admission(1024 * totalPoints + 256 * (rings.size() + 16));
        if (!admitted) {
            throw std::runtime_error("Polygon triangulation CPU admission denied.");
        }
    }

    std::vector<RingRecord> records;
    records.reserve(rings.size());
    for (const PlanarRing& ring : rings) {
        cancel();
        records.push_back(cleanRing(ring));
    }
    requireSimpleDisjointRings(records, totalPoints, cancel);
    assignParents(records, cancel);

    std::vector<std::vector<std::size_t>> holes(records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (records[r].parent >= 0) {
            holes[static_cast<std::size_t>(records[r].parent)].push_back(r);
        }
    }

    std::vector<PlanarPolygonTriangles> results;
    for (std::size_t r = 0; r < records.size(); ++r) {
        cancel();
        if (records[r].depth % 2 != 0) {
            continue;
        }
        results.push_back(triangulateShell(records, r, holes[r], cancel));
        results.back().admission = admitted;
    }
    return results;
}

} // namespace Vantrel3D
