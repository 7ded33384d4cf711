#include "viewer3d/city/CityJsonSurfaceTriangulation.h"

#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonSurfaceExtraction.h"

#include <mapbox/earcut.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {
namespace {

using Point = std::pair<double, double>;
using Ring2 = std::vector<Point>;

constexpr double kEpsilon = 1e-12;

[[noreturn]] void invalid(const char* message)
{
    throw std::invalid_argument(message);
}

[[noreturn]] void overflow(const char* message)
{
    throw std::overflow_error(message);
}

using cityjson_detail::poll;

bool finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3d minus(const Vec3d& a, const Vec3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3d divided(const Vec3d& a, double divisor)
{
    return {a.x / divisor, a.y / divisor, a.z / divisor};
}

Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double length(const Vec3d& a)
{
    return std::hypot(a.x, a.y, a.z);
}

Vec3d finiteDifference(const Vec3d& a, const Vec3d& b)
{
    const Vec3d d = minus(a, b);
    if (!finite(d))
        invalid("Non-finite distance coordinate");
    return d;
}

struct Edge {
    std::size_t ring;
    std::size_t position;
    Point a;
    Point b;
    // Bounding box widened by the touch tolerance.
    double minX;
    double maxX;
    double minY;
    double maxY;
};

Edge makeEdge(std::size_t ring, std::size_t position, const Point& a, const Point& b)
{
    return Edge {ring, position, a, b, std::min(a.first, b.first) - kEpsilon, std::max(a.first, b.first) + kEpsilon,
        std::min(a.second, b.second) - kEpsilon, std::max(a.second, b.second) + kEpsilon};
}

// Edges whose widened boxes are apart can neither touch nor cross.
bool boxesApart(const Edge& e1, const Edge& e2)
{
    return e1.maxX < e2.minX || e2.maxX < e1.minX || e1.maxY < e2.minY || e2.maxY < e1.minY;
}

double orient(const Point& p, const Point& s1, const Point& s2)
{
    return (p.second - s1.second) * (s2.first - s1.first) - (s2.second - s1.second) * (p.first - s1.first);
}

bool onSegment(const Point& p, const Edge& e)
{
    if (std::abs(orient(p, e.a, e.b)) > kEpsilon)
        return false;
    return p.first >= e.minX && p.first <= e.maxX && p.second >= e.minY && p.second <= e.maxY;
}

bool touchOrCross(const Edge& e1, const Edge& e2)
{
    if (onSegment(e1.a, e2) || onSegment(e1.b, e2) || onSegment(e2.a, e1) || onSegment(e2.b, e1))
        return true;
    return ((orient(e2.a, e1.a, e1.b) > 0) != (orient(e2.b, e1.a, e1.b) > 0))
        && ((orient(e1.a, e2.a, e2.b) > 0) != (orient(e1.b, e2.a, e2.b) > 0));
}

// Even-odd rule.
bool inside(const Point& p, const Ring2& ring)
{
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point& ri = ring[i];
        const Point& rj = ring[j];
        if ((ri.second > p.second) != (rj.second > p.second)
            && p.first < (rj.first - ri.first) * (p.second - ri.second) / (rj.second - ri.second) + ri.first)
            in = !in;
    }
    return in;
}

void checkRings(const CityJsonDocument& document, const CityJsonSurface& surface,
    const CityJsonTriangulationOptions& options)
{
    std::uint64_t entries = 0;
    for (const auto& ring : surface.rings) {
        poll(options.cancel);
        if (ring.size() < 3)
            invalid("CityJSON ring requires three vertices");
        if (ring.size() > options.maximumVertices || entries > options.maximumVertices - ring.size())
            throw std::runtime_error("CityJSON triangulation vertex budget exceeded");
        entries += ring.size();
        for (std::uint64_t index : ring) {
            if (index >= document.vertices.size())
                invalid("Invalid CityJSON triangulation vertex index");
            if (!finite(document.vertices[index]))
                invalid("Non-finite distance coordinate");
        }
    }
    if (entries > 4294967295ull)
        invalid("CityJSON triangulation index capacity exceeded");
}

struct Frame {
    Vec3d origin;
    double scale = 0.0;
    Vec3d n;
    Vec3d u;
    Vec3d v;
};

Frame planeFrame(const CityJsonDocument& document, const CityJsonSurface& surface)
{
    Frame frame;
    const auto& exterior = surface.rings.front();
    frame.origin = document.vertices[exterior.front()];
    for (const auto& ring : surface.rings) {
        for (std::uint64_t index : ring) {
            const double distance = length(finiteDifference(document.vertices[index], frame.origin));
            if (!std::isfinite(distance))
                overflow("Distance exceeds numeric range");
            frame.scale = std::max(frame.scale, distance);
        }
    }
    if (!(frame.scale > 0.0))
        invalid("Degenerate CityJSON surface");

    Vec3d sum;
    for (std::size_t i = 0; i < exterior.size(); ++i) {
        const Vec3d p = divided(finiteDifference(document.vertices[exterior[i]], frame.origin), frame.scale);
        const Vec3d q = divided(
            finiteDifference(document.vertices[exterior[(i + 1) % exterior.size()]], frame.origin), frame.scale);
        const Vec3d c = cross(p, q);
        sum = Vec3d {sum.x + c.x, sum.y + c.y, sum.z + c.z};
        if (!finite(p) || !finite(q) || !finite(c) || !finite(sum))
            invalid("Non-finite distance coordinate");
    }
    const double normalLength = length(sum);
    if (!std::isfinite(normalLength))
        overflow("Distance exceeds numeric range");
    if (!(normalLength > kEpsilon))
        invalid("Degenerate CityJSON exterior area");
    frame.n = divided(sum, normalLength);
    const Vec3d h = std::abs(frame.n.x) >= 0.8 ? Vec3d {0.0, 1.0, 0.0} : Vec3d {1.0, 0.0, 0.0};
    const Vec3d hn = cross(h, frame.n);
    const double hnLength = length(hn);
    if (!std::isfinite(hnLength))
        overflow("Distance exceeds numeric range");
    frame.u = divided(hn, hnLength);
    frame.v = cross(frame.n, frame.u);
    return frame;
}

void checkEdges(const std::vector<Ring2>& rings, std::vector<Edge>& edges)
{
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const Ring2& ring = rings[r];
        const std::size_t size = ring.size();
        for (std::size_t i = 0; i < size; ++i) {
            const Point& a = ring[i];
            const Point& b = ring[(i + 1) % size];
            const Point& c = ring[(i + 2) % size];
            const Point ab {b.first - a.first, b.second - a.second};
            if (std::hypot(ab.first, ab.second) <= kEpsilon)
                invalid("Zero-length CityJSON ring edge");
            const Point ac {c.first - a.first, c.second - a.second};
            const double turn = ab.first * ac.second - ab.second * ac.first;
            const double back = (c.first - b.first) * (a.first - b.first) + (c.second - b.second) * (a.second - b.second);
            if (std::abs(turn) <= kEpsilon && back > 0.0)
                invalid("Overlapping adjacent CityJSON edges");
            edges.push_back(makeEdge(r, i, a, b));
        }
    }
}

void checkEdgePairs(const std::vector<Ring2>& rings, const std::vector<Edge>& edges,
    const CityJsonTriangulationOptions& options)
{
    std::uint64_t pairs = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        poll(options.cancel);
        const Edge& e1 = edges[i];
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            const Edge& e2 = edges[j];
            if (e1.ring == e2.ring) {
                const std::size_t size = rings[e1.ring].size();
                if ((e1.position + 1) % size == e2.position || (e2.position + 1) % size == e1.position)
                    continue;
            }
            if (pairs >= options.maximumEdgePairs)
                throw std::runtime_error("CityJSON triangulation edge-pair budget exceeded");
            ++pairs;
            if (pairs % 256 == 0)
                poll(options.cancel);
            if (!boxesApart(e1, e2) && touchOrCross(e1, e2))
                invalid("Crossing or touching CityJSON rings");
        }
    }
}

} // namespace

CityJsonTriangulation triangulateCityJsonSurface(
    const CityJsonDocument& document, const CityJsonSurface& surface, const CityJsonTriangulationOptions& options)
{
    const auto& cancel = options.cancel;
    poll(cancel);
    if (!std::isfinite(options.planarityTolerance) || options.planarityTolerance < 0.0)
        invalid("Invalid CityJSON planarity tolerance");
    if (surface.rings.empty())
        invalid("Missing CityJSON exterior ring");
    checkRings(document, surface, options);
    const Frame frame = planeFrame(document, surface);

    std::vector<Ring2> rings;
    rings.reserve(surface.rings.size());
    std::vector<std::uint64_t> flat;
    std::size_t total = 0;
    for (const auto& ring : surface.rings)
        total += ring.size();
    flat.reserve(total);
    const double planeLimit = options.planarityTolerance / frame.scale + kEpsilon;
    for (const auto& ring : surface.rings) {
        poll(cancel);
        Ring2 points;
        points.reserve(ring.size());
        for (std::uint64_t index : ring) {
            const Vec3d d = divided(finiteDifference(document.vertices[index], frame.origin), frame.scale);
            const double distance = dot(frame.n, d);
            if (!std::isfinite(distance))
                overflow("Distance arithmetic exceeds numeric range");
            if (std::abs(distance) > planeLimit)
                invalid("Non-planar CityJSON surface exceeds tolerance");
            const double x = dot(frame.u, d);
            const double y = dot(frame.v, d);
            if (!std::isfinite(x) || !std::isfinite(y))
                overflow("Distance arithmetic exceeds numeric range");
            points.emplace_back(x, y);
            flat.push_back(index);
        }
        if (!(std::abs(signedRingArea(points)) > kEpsilon))
            invalid("Degenerate CityJSON ring area");
        rings.push_back(std::move(points));
    }

    std::vector<Edge> edges;
    edges.reserve(total);
    checkEdges(rings, edges);
    checkEdgePairs(rings, edges, options);

    double area = std::abs(signedRingArea(rings.front()));
    for (std::size_t h = 1; h < rings.size(); ++h) {
        poll(cancel);
        if (!inside(rings[h].front(), rings.front()))
            invalid("CityJSON hole outside exterior");
        for (std::size_t k = 1; k < h; ++k) {
            if (inside(rings[h].front(), rings[k]) || inside(rings[k].front(), rings[h]))
                invalid("Nested CityJSON holes");
        }
        area -= std::abs(signedRingArea(rings[h]));
    }
    if (!(area > kEpsilon))
        invalid("Empty CityJSON surface area");

    poll(cancel);
    const std::vector<std::uint32_t> indices = mapbox::earcut<std::uint32_t>(rings);
    poll(cancel);
    if (indices.empty() || indices.size() % 3 != 0)
        invalid("CityJSON triangulation failed");

    CityJsonTriangulation result;
    result.triangles.reserve(indices.size() / 3);
    double covered = 0.0;
    // Earcut's index k is position k over all rings.
    std::vector<const Point*> flatPoints;
    flatPoints.reserve(total);
    for (const Ring2& ring : rings)
        for (const Point& p : ring)
            flatPoints.push_back(&p);
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        if (t % 768 == 0)
            poll(cancel);
        const std::uint32_t ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
        if (ia >= flat.size() || ib >= flat.size() || ic >= flat.size())
            invalid("Invalid triangulator index");
        const Point& a = *flatPoints[ia];
        const Point& b = *flatPoints[ib];
        const Point& c = *flatPoints[ic];
        const double signedArea
            = ((c.second - a.second) * (b.first - a.first) - (b.second - a.second) * (c.first - a.first)) / 2.0;
        if (!(std::abs(signedArea) > 1e-15))
            invalid("Degenerate CityJSON output triangle");
        covered += std::abs(signedArea);
        if (signedArea >= 0.0)
            result.triangles.push_back({flat[ia], flat[ib], flat[ic]});
        else
            result.triangles.push_back({flat[ia], flat[ic], flat[ib]});
    }
    if (std::abs(covered - area) > std::max(area * 1e-8, kEpsilon))
        invalid("Incomplete CityJSON triangulation coverage");
    result.area = area * frame.scale * frame.scale;
    if (!std::isfinite(result.area) || !(result.area > 0.0))
        invalid("CityJSON surface area outside numeric range");
    result.surface = surface;
    poll(cancel);
    return result;
}

} // namespace Vantrel3D
