#include "core/spatial/topology/GisTopology.h"
#include "core/foundation/shapes/GisPartGeometry.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace Vantrel::Core::Topology {

using Shapes::GisExtent;
using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;

namespace {

using Part = GisTopology::Part;

// Rings whose boxes meet, directly or through others, form one cluster; a
// hole lies in its outer ring's box, so a cluster always holds whole parts.
struct Cluster {
    QList<qsizetype> rings;
    GisExtent extent = GisExtent::empty();
};

QList<Cluster> clustersOf(const GisShapePolygon& polygon, double tol)
{
    const QList<Part>& rings = polygon.parts();
    std::vector<GisExtent> boxes;
    boxes.reserve(static_cast<std::size_t>(rings.size()));
    for (const Part& ring : rings)
        boxes.push_back(Shapes::GisPartGeometry::extentOf({ring}).inflate(tol, tol));

    std::vector<qsizetype> parent(boxes.size());
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&parent](qsizetype i) {
        while (parent[static_cast<std::size_t>(i)] != i)
            i = parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
        return i;
    };
    std::vector<qsizetype> order;
    for (qsizetype i = 0; i < static_cast<qsizetype>(boxes.size()); ++i) {
        if (!boxes[static_cast<std::size_t>(i)].isEmpty())
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&boxes](qsizetype a, qsizetype b) {
        return boxes[static_cast<std::size_t>(a)].xMin() < boxes[static_cast<std::size_t>(b)].xMin();
    });
    // Sweep in x: only boxes still open at a box's left edge can meet it.
    std::vector<qsizetype> open;
    for (const qsizetype i : order) {
        const GisExtent& box = boxes[static_cast<std::size_t>(i)];
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [&](qsizetype j) { return boxes[static_cast<std::size_t>(j)].xMax() < box.xMin(); }),
                   open.end());
        for (const qsizetype j : open) {
            if (box.intersects(boxes[static_cast<std::size_t>(j)]))
                parent[static_cast<std::size_t>(root(i))] = root(j);
        }
        open.push_back(i);
    }

    QList<Cluster> clusters;
    std::vector<qsizetype> clusterOfRoot(boxes.size(), -1);
    for (qsizetype i = 0; i < static_cast<qsizetype>(boxes.size()); ++i) {
        const GisExtent& box = boxes[static_cast<std::size_t>(i)];
        // A ring without points adds nothing; the union leaves it out.
        if (box.isEmpty())
            continue;
        qsizetype& index = clusterOfRoot[static_cast<std::size_t>(root(i))];
        if (index < 0) {
            index = clusters.size();
            clusters.append(Cluster());
        }
        Cluster& cluster = clusters[index];
        cluster.rings.append(i);
        cluster.extent = cluster.extent.isEmpty() ? box : cluster.extent.expand(box);
    }
    return clusters;
}

// The rings of a polygon split into those whose cluster reaches into the
// other operand's box and those that lie wholly apart from it.
void splitByReach(const GisShapePolygon& polygon, const GisExtent& other, double tol, GisShapePolygon& near,
                  QList<Part>& apart)
{
    for (const Cluster& cluster : clustersOf(polygon, tol)) {
        const bool reaches = cluster.extent.intersects(other);
        for (const qsizetype ring : cluster.rings)
            (reaches ? near.parts() : apart).append(polygon.parts()[ring]);
    }
}

// Cell of a shape's centre on a grid of side cells over the list's extent,
// numbered along a Morton curve so that neighbours in the order are
// neighbours on the ground.
std::uint64_t mortonCell(const GisExtent& all, const GisExtent& box, std::uint32_t side)
{
    if (box.isEmpty() || all.isEmpty())
        return 0;
    const auto cell = [side](double v, double lo, double width) -> std::uint32_t {
        if (!(width > 0.0))
            return 0;
        const double t = (v - lo) / width * side;
        return static_cast<std::uint32_t>(std::clamp(t, 0.0, static_cast<double>(side - 1)));
    };
    const GisShapePoint centre = box.center();
    const std::uint32_t cx = cell(centre.x(), all.xMin(), all.width());
    const std::uint32_t cy = cell(centre.y(), all.yMin(), all.height());
    std::uint64_t code = 0;
    for (int bit = 0; bit < 32; ++bit) {
        code |= static_cast<std::uint64_t>((cx >> bit) & 1u) << (2 * bit);
        code |= static_cast<std::uint64_t>((cy >> bit) & 1u) << (2 * bit + 1);
    }
    return code;
}

// A union of 2^level consecutive entries of a cascade.
struct Partial {
    std::unique_ptr<GisShape> shape;
    int level = 0;
    bool raw = true; // still a clone of its one entry, never read by the clipper
};

// Pushes onto a cascade, merging equal levels as a binary counter carries,
// so that the earlier entries always stay the first operand.
template <typename Merge>
void pushOnto(std::vector<Partial>& stack, Partial next, const Merge& merge)
{
    while (!stack.empty() && stack.back().level == next.level) {
        merge(stack.back(), next);
        next = std::move(stack.back());
        ++next.level;
        stack.pop_back();
    }
    stack.push_back(std::move(next));
}

template <typename Merge>
Partial collapse(std::vector<Partial>& stack, const Merge& merge)
{
    Partial result = std::move(stack.back());
    stack.pop_back();
    while (!stack.empty()) {
        merge(stack.back(), result);
        result = std::move(stack.back());
        stack.pop_back();
    }
    return result;
}

} // namespace

std::unique_ptr<GisShape> GisTopology::UnionOnList(const QList<const GisShape*>& shapes) const
{
    const int total = static_cast<int>(std::min<qsizetype>(shapes.size(), std::numeric_limits<int>::max()));
    const auto isPolygon = [](const GisShape* entry) { return !entry || dynamic_cast<const GisShapePolygon*>(entry); };
    if (!std::all_of(shapes.cbegin(), shapes.cbegin() + total, isPolygon)) {
        // Mixed kinds keep the fold: their rules (containment, hulls)
        // depend on the order in which entries meet.
        std::unique_ptr<GisShape> accumulated;
        for (int i = 0; i < total; ++i) {
            if (!reportBusy(i + 1, total))
                break;
            if (const GisShape* entry = shapes[i])
                accumulated = accumulated ? Union(*accumulated, *entry) : CloneShape(*entry);
        }
        return accumulated ? std::move(accumulated) : std::make_unique<GisShapePolygon>();
    }

    // Folding polygons one by one re-reads the whole accumulated shape at
    // every entry, and the path clipper's cost grows faster than its input,
    // so the fold is quadratic or worse. Instead each entry joins a small
    // cascade in its grid cell (pairs, then pairs of pairs), and the cells
    // are merged along a Morton curve, where two neighbouring blocks share
    // only a seam: the clusters of rings that reach across it go through
    // Union, the rest are carried over as they are. The result covers what
    // the fold covers; only the ring order differs.
    GisExtent all = GisExtent::empty();
    int entries = 0;
    for (int i = 0; i < total; ++i) {
        if (!shapes[i])
            continue;
        ++entries;
        const GisExtent box = shapes[i]->extent();
        if (!box.isEmpty() && std::isfinite(box.width()) && std::isfinite(box.height()))
            all = all.isEmpty() ? box : all.expand(box);
    }
    const auto side = static_cast<std::uint32_t>(std::clamp(std::sqrt(entries / 8.0), 1.0, 1024.0));

    const auto merge = [this](Partial& earlier, Partial& later) {
        earlier.shape = Union(*earlier.shape, *later.shape);
        earlier.raw = false;
    };
    struct Cell {
        std::uint64_t code = 0;
        std::vector<Partial> stack;
    };
    std::vector<Cell> cells;
    QHash<std::uint64_t, std::size_t> cellIndex;

    const GisShape* first = nullptr;
    const GisShape* identity = nullptr;
    int merged = 0;
    for (int i = 0; i < total; ++i) {
        if (!reportBusy(i + 1, total))
            break;
        const GisShape* entry = shapes[i];
        if (!entry)
            continue;
        // The fold's result carries the first entry's id and attributes,
        // unless an empty accumulated shape hands them to the next entry.
        if (!first)
            first = entry;
        if (!identity || identity->isEmpty())
            identity = entry;
        ++merged;
        const std::uint64_t code = mortonCell(all, entry->extent(), side);
        auto found = cellIndex.constFind(code);
        if (found == cellIndex.cend()) {
            found = cellIndex.insert(code, cells.size());
            cells.push_back(Cell{code, {}});
        }
        pushOnto(cells[*found].stack, Partial{CloneShape(*entry), 0, true}, merge);
    }
    if (merged == 0)
        return std::make_unique<GisShapePolygon>();
    if (merged == 1)
        return CloneShape(*first);

    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.code < b.code; });
    std::vector<Partial> blocks;
    for (Cell& cell : cells)
        blocks.push_back(collapse(cell.stack, merge));

    const double tol = std::max(m_tolerance, 0.0);
    const auto mergeApart = [&](Partial& earlier, Partial& later) {
        // A lone entry is read by the clipper once, so that every ring of
        // the result is one the path route made.
        for (Partial* p : {&earlier, &later}) {
            if (p->raw) {
                p->shape = Union(*p->shape, *p->shape);
                p->raw = false;
            }
        }
        const auto* a = dynamic_cast<const GisShapePolygon*>(earlier.shape.get());
        const auto* b = dynamic_cast<const GisShapePolygon*>(later.shape.get());
        if (!a || !b || a->isEmpty() || b->isEmpty()) {
            merge(earlier, later);
            return;
        }
        GisShapePolygon nearA;
        GisShapePolygon nearB;
        QList<Part> apart;
        splitByReach(*a, b->extent().inflate(tol, tol), tol, nearA, apart);
        splitByReach(*b, a->extent().inflate(tol, tol), tol, nearB, apart);
        auto result = std::make_unique<GisShapePolygon>();
        if (!nearA.parts().isEmpty() && !nearB.parts().isEmpty()) {
            const std::unique_ptr<GisShape> seam = Union(nearA, nearB);
            if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(seam.get()))
                result->parts() = polygon->parts();
        } else {
            result->parts() = nearA.parts() + nearB.parts();
        }
        result->parts().append(apart);
        earlier.shape = std::move(result);
    };

    std::vector<Partial> stack;
    for (Partial& block : blocks) {
        block.level = 0;
        pushOnto(stack, std::move(block), mergeApart);
    }
    Partial result = collapse(stack, mergeApart);
    if (result.raw)
        result.shape = Union(*result.shape, *result.shape);
    CopyIdentity(*identity, *result.shape);
    return std::move(result.shape);
}

} // namespace Vantrel::Core::Topology
