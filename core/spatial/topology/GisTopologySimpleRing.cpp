#include "core/spatial/topology/GisTopologySimpleRing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace Vantrel::Core::Topology {

namespace {

// Sign of the turn p -> q -> r.
int orientation(const double* p, const double* q, const double* r)
{
    const double turn = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    return (turn > 0.0) - (turn < 0.0);
}

bool onSegment(const double* p, const double* q, const double* r)
{
    return std::min(p[0], q[0]) <= r[0] && r[0] <= std::max(p[0], q[0]) && std::min(p[1], q[1]) <= r[1]
        && r[1] <= std::max(p[1], q[1]);
}

} // namespace

bool GisTopologySimpleRing::isSimple(const std::vector<double>& xy)
{
    if (xy.size() < 8)
        return false;
    const std::size_t edges = xy.size() / 2 - 1;
    const double* v = xy.data();
    const auto point = [v](std::size_t i) { return v + 2 * i; };
    for (std::size_t i = 0; i < edges; ++i) {
        const double* a = point(i == 0 ? edges - 1 : i - 1);
        const double* b = point(i);
        const double* c = point(i + 1);
        if (orientation(a, b, c) == 0 && (a[0] - b[0]) * (c[0] - b[0]) + (a[1] - b[1]) * (c[1] - b[1]) > 0.0)
            return false;
    }
    // Edges are sorted into horizontal strips a few edges high, and within
    // a strip by their left end: then an edge is only tested against the
    // few edges of its strip that start within its x range.
    struct Edge {
        double xMin, xMax, yMin, yMax;
        std::size_t index;
    };
    double yLow = point(0)[1];
    double yHigh = yLow;
    double length = 0.0;
    for (std::size_t i = 0; i < edges; ++i) {
        yLow = std::min(yLow, point(i)[1]);
        yHigh = std::max(yHigh, point(i)[1]);
        length += std::fabs(point(i + 1)[0] - point(i)[0]) + std::fabs(point(i + 1)[1] - point(i)[1]);
    }
    const double height = std::max(length / static_cast<double>(edges), (yHigh - yLow) / static_cast<double>(edges));
    if (!(height > 0.0) || !std::isfinite(height))
        return false;
    // One scale for every edge keeps the strips of the counting and of the
    // filling pass the same.
    const double perStrip = 1.0 / height;
    const auto stripOf = [&](double y) { return static_cast<std::size_t>((y - yLow) * perStrip); };
    const std::size_t strips = stripOf(yHigh) + 1;
    // Counted into their strips, then each strip sorted by left end.
    std::vector<std::size_t> starts(strips + 1, 0);
    std::vector<std::size_t> firstStrip(edges);
    std::size_t entries = 0;
    for (std::size_t i = 0; i < edges; ++i) {
        const std::size_t first = stripOf(std::min(point(i)[1], point(i + 1)[1]));
        const std::size_t last = stripOf(std::max(point(i)[1], point(i + 1)[1]));
        firstStrip[i] = first;
        entries += last - first + 1;
        if (entries > 8 * edges)
            return false;
        for (std::size_t strip = first; strip <= last; ++strip)
            ++starts[strip + 1];
    }
    for (std::size_t k = 0; k < strips; ++k)
        starts[k + 1] += starts[k];
    // Every entry is written below: no need to clear them first.
    const auto boxes = std::make_unique_for_overwrite<Edge[]>(entries);
    std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < edges; ++i) {
        const double* p = point(i);
        const double* q = point(i + 1);
        const Edge edge{std::min(p[0], q[0]), std::max(p[0], q[0]), std::min(p[1], q[1]), std::max(p[1], q[1]), i};
        for (std::size_t strip = firstStrip[i], last = stripOf(edge.yMax); strip <= last; ++strip)
            boxes[fill[strip]++] = edge;
    }
    std::size_t tests = 0;
    for (std::size_t k = 0; k < strips; ++k) {
        Edge* const begin = boxes.get() + starts[k];
        Edge* const end = boxes.get() + starts[k + 1];
        std::sort(begin, end, [](const Edge& l, const Edge& r) { return l.xMin < r.xMin; });
        for (const Edge* edge = begin; edge != end; ++edge) {
            const std::size_t i = edge->index;
            const double* p = point(i);
            const double* q = point(i + 1);
            for (const Edge* other = edge + 1; other != end && other->xMin <= edge->xMax; ++other) {
                if (other->yMax < edge->yMin || other->yMin > edge->yMax)
                    continue;
                if (++tests > 64 * edges)
                    return false;
                const std::size_t j = other->index;
                const double* r = point(j);
                const double* s = point(j + 1);
                const int o1 = orientation(p, q, r);
                const int o2 = orientation(p, q, s);
                // Both ends strictly on one side: the edges do not meet.
                if (o1 == o2 && o1 != 0)
                    continue;
                const bool neighbours
                    = j + 1 == i || i + 1 == j || (i == 0 && j == edges - 1) || (j == 0 && i == edges - 1);
                if (neighbours)
                    continue;
                const int o3 = orientation(r, s, p);
                const int o4 = orientation(r, s, q);
                if (o1 * o2 < 0 && o3 * o4 < 0)
                    return false;
                if ((o1 == 0 && onSegment(p, q, r)) || (o2 == 0 && onSegment(p, q, s))
                    || (o3 == 0 && onSegment(r, s, p)) || (o4 == 0 && onSegment(r, s, q)))
                    return false;
            }
        }
    }
    return true;
}

} // namespace Vantrel::Core::Topology
