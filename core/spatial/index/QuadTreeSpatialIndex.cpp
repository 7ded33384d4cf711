#include "core/spatial/index/QuadTreeSpatialIndex.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/BulkLoadItems.h"
#include "core/spatial/index/ExtentChecks.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Vantrel::Core::Spatial::QuadTree {

using Shapes::GisExtent;
using Shapes::GisShape;

namespace {

constexpr quint64 kItemBytes = 40;  // one SpatialIndexItem
constexpr quint64 kNodeBytes = 104; // one Node

using Detail::extentContains;
using Detail::extentsIntersect;

// Inline bodies of childExtent and childIndexContaining, which are exported
// members and so are not inlined into the build loops.
inline GisExtent quadrantOf(const GisExtent& extent, int quadrant)
{
    const double midX = (extent.xMin() + extent.xMax()) * 0.5;
    const double midY = (extent.yMin() + extent.yMax()) * 0.5;
    switch (quadrant) {
    case 0:
        return GisExtent(extent.xMin(), extent.yMin(), midX, midY);
    case 1:
        return GisExtent(midX, extent.yMin(), extent.xMax(), midY);
    case 2:
        return GisExtent(extent.xMin(), midY, midX, extent.yMax());
    default:
        return GisExtent(midX, midY, extent.xMax(), extent.yMax());
    }
}

inline int quadrantContaining(const GisExtent& nodeExtent, const GisExtent& itemExtent)
{
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        if (extentContains(quadrantOf(nodeExtent, quadrant), itemExtent))
            return quadrant;
    }
    return -1;
}

// quadrantContaining over a list in order, reusing the answer while the
// boxes repeat (copies of one box often come in runs).
class QuadrantOfItems {
public:
    explicit QuadrantOfItems(const GisExtent& nodeExtent)
        : m_nodeExtent(nodeExtent)
    {
    }
    int operator()(const GisExtent& box)
    {
        if (!m_any || !Detail::sameExtent(box, m_lastBox)) {
            m_any = true;
            m_lastBox = box;
            m_lastQuadrant = quadrantContaining(m_nodeExtent, box);
        }
        return m_lastQuadrant;
    }

private:
    GisExtent m_nodeExtent;
    GisExtent m_lastBox;
    int m_lastQuadrant = -1;
    bool m_any = false;
};

} // namespace

QuadTreeSpatialIndex::QuadTreeSpatialIndex(int maxItemsPerNode, int maxDepth)
    : m_maxItemsPerNode(maxItemsPerNode)
    , m_maxDepth(maxDepth)
    , m_indexToken(std::make_shared<int>(0))
{
    if (maxItemsPerNode < 1)
        throw std::out_of_range("QuadTreeSpatialIndex maxItemsPerNode must be at least 1.");
    if (maxDepth < 1)
        throw std::out_of_range("QuadTreeSpatialIndex maxDepth must be at least 1.");
}

QuadTreeSpatialIndex::~QuadTreeSpatialIndex() = default;

bool QuadTreeSpatialIndex::isBuilt() const
{
    return m_built;
}

void QuadTreeSpatialIndex::clear()
{
    m_indexToken = std::make_shared<int>(0);
    m_root.reset();
    m_built = false;
}

void QuadTreeSpatialIndex::setBuildAdmission(BuildAdmissionFunction admission)
{
    if (m_root)
        throw std::logic_error("Configure Quadtree admission before build.");
    m_buildAdmission = std::move(admission);
}

void QuadTreeSpatialIndex::build(const QList<GisShape*>& shapes)
{
    clear();
    std::shared_ptr<void> inputLease;
    const QList<SpatialIndexItem> items =
        Detail::bulkLoadItems(shapes, m_buildAdmission, "Quadtree input workspace admission denied.", inputLease);
    if (!items.isEmpty())
        m_root = buildNode(padExtent(calculateExtent(items)), items, 0);
    m_built = true;
}

std::unique_ptr<QuadTreeSpatialIndex::Node>
QuadTreeSpatialIndex::buildNode(const GisExtent& extent, const QList<SpatialIndexItem>& items, int depth) const
{
    const bool split = items.size() > m_maxItemsPerNode && depth < m_maxDepth && canSplit(extent);

    std::array<qsizetype, 4> quadrantCounts{};
    qsizetype kept = 0;
    if (split) {
        QuadrantOfItems quadrantOfItem(extent);
        for (const SpatialIndexItem& item : items) {
            const int quadrant = quadrantOfItem(item.extent());
            if (quadrant < 0)
                ++kept;
            else
                ++quadrantCounts[quadrant];
        }
    } else {
        // A leaf holds the list it was given, with all the room it was made with.
        kept = items.capacity();
    }

    std::shared_ptr<void> lease;
    if (m_buildAdmission)
        lease = Detail::requestAdmission(m_buildAdmission, quint64(kept) * kItemBytes + kNodeBytes,
                                         "Quadtree node admission denied.");
    auto node = std::make_unique<Node>();
    node->lease = std::move(lease);
    node->extent = extent;
    if (!split) {
        node->items = items;
        return node;
    }

    // Items that all fall into one quadrant cannot be told apart here: the
    // list goes down whole, shared, instead of being copied level after
    // level (copies of one point would otherwise hold one list per level
    // until the cell is too small to split). The tree is the same.
    for (int q = 0; q < 4; ++q) {
        if (quadrantCounts[q] == items.size()) {
            node->children[q] = buildNode(quadrantOf(extent, q), items, depth + 1);
            return node;
        }
    }

    node->items.reserve(kept);
    std::shared_ptr<void> partitionLease;
    const quint64 passedBytes = quint64(items.size() - kept) * kItemBytes;
    if (m_buildAdmission && passedBytes != 0)
        partitionLease = Detail::requestAdmission(m_buildAdmission, passedBytes,
                                                  "Quadtree partition workspace admission denied.");

    std::array<QList<SpatialIndexItem>, 4> quadrants;
    for (int q = 0; q < 4; ++q)
        quadrants[q].reserve(quadrantCounts[q]);
    QuadrantOfItems quadrantOfItem(extent);
    for (const SpatialIndexItem& item : items) {
        const int quadrant = quadrantOfItem(item.extent());
        if (quadrant < 0)
            node->items.append(item);
        else
            quadrants[quadrant].append(item);
    }
    if (kept < items.size()) {
        for (int q = 0; q < 4; ++q) {
            if (!quadrants[q].isEmpty())
                node->children[q] = buildNode(quadrantOf(extent, q), quadrants[q], depth + 1);
        }
    }
    return node;
}

void QuadTreeSpatialIndex::insert(GisShape* shape)
{
    if (m_buildAdmission)
        throw std::logic_error("Admitted Quadtree requires immutable build, not insert.");
    if (!shape)
        throw std::invalid_argument("QuadTreeSpatialIndex::insert shape cannot be null.");
    const GisExtent extent = shape->extent();
    if (extent.isEmpty())
        return;

    m_indexToken = std::make_shared<int>(0);
    const SpatialIndexItem item(shape, extent);
    if (!m_root) {
        m_root = std::make_unique<Node>();
        m_root->extent = padExtent(extent);
        m_root->items.append(item);
    } else if (extentContains(m_root->extent, extent)) {
        insert(*m_root, item, 0);
    } else {
        QList<SpatialIndexItem> all;
        collectItems(*m_root, all);
        all.append(item);
        m_root = buildNode(padExtent(calculateExtent(all)), all, 0);
    }
    m_built = true;
}

void QuadTreeSpatialIndex::insert(Node& node, const SpatialIndexItem& item, int depth)
{
    Node* current = &node;
    while (depth < m_maxDepth) {
        if (!canSplit(current->extent))
            break;
        const int quadrant = quadrantContaining(current->extent, item.extent());
        if (quadrant < 0)
            break;
        std::unique_ptr<Node>& child = current->children[quadrant];
        if (!child) {
            child = std::make_unique<Node>();
            child->extent = quadrantOf(current->extent, quadrant);
        }
        current = child.get();
        ++depth;
    }
    current->items.append(item);
}

int QuadTreeSpatialIndex::search(const GisExtent& extent, QList<GisShape*>& out) const
{
    if (extent.isEmpty() || !m_root)
        return 0;
    const qsizetype before = out.size();
    searchNode(*m_root, extent, out);
    return int(out.size() - before);
}

void QuadTreeSpatialIndex::searchNode(const Node& node, const GisExtent& extent, QList<GisShape*>& out)
{
    if (!extentsIntersect(node.extent, extent))
        return;
    for (const SpatialIndexItem& item : std::as_const(node.items)) {
        if (extentsIntersect(item.extent(), extent))
            out.append(item.shape());
    }
    for (const std::unique_ptr<Node>& child : node.children) {
        if (child)
            searchNode(*child, extent, out);
    }
}

QuadTreeSpatialIndex::SearchCursor QuadTreeSpatialIndex::searchCursor(const GisExtent& extent) const
{
    const Node* root = nullptr;
    if (m_root && !extent.isEmpty() && extentsIntersect(m_root->extent, extent))
        root = m_root.get();
    return SearchCursor(extent, m_indexToken, root);
}

QuadTreeSpatialIndex::SearchCursor::Page QuadTreeSpatialIndex::SearchCursor::readPage(quint64 maxIds,
                                                                                    quint64 maxVisits)
{
    const GisExtent query = m_extent;
    return readEntries(
        maxIds, maxVisits, "Invalid Quadtree cursor page budget.",
        [](const Node& node) { return qint64(node.items.size()) + 4; },
        [&query](const Node& node, qint64 entry, QList<int>& ids) -> const Node* {
            const qsizetype itemCount = node.items.size();
            if (entry < itemCount) {
                const SpatialIndexItem& item = node.items.at(entry);
                if (item.shape() && extentsIntersect(item.extent(), query))
                    ids.append(item.shape()->id());
                return nullptr;
            }
            const Node* child = node.children[entry - itemCount].get();
            return child && extentsIntersect(child->extent, query) ? child : nullptr;
        });
}

GisExtent QuadTreeSpatialIndex::calculateExtent(const QList<SpatialIndexItem>& items)
{
    GisExtent result;
    for (const SpatialIndexItem& item : items)
        result = result.expand(item.extent());
    return result;
}

bool QuadTreeSpatialIndex::canSplit(const GisExtent& extent)
{
    return !extent.isEmpty() && extent.width() > 1e-12 && extent.height() > 1e-12;
}

GisExtent QuadTreeSpatialIndex::childExtent(const GisExtent& extent, int quadrant)
{
    return quadrantOf(extent, quadrant);
}

int QuadTreeSpatialIndex::childIndexContaining(const GisExtent& nodeExtent, const GisExtent& itemExtent)
{
    return quadrantContaining(nodeExtent, itemExtent);
}

bool QuadTreeSpatialIndex::containsExtent(const GisExtent& outer, const GisExtent& inner)
{
    return extentContains(outer, inner);
}

GisExtent QuadTreeSpatialIndex::padExtent(const GisExtent& extent)
{
    if (extent.isEmpty())
        return extent;
    const double d = std::max({extent.width(), extent.height(), 1.0}) * 1e-9;
    return extent.inflate(d, d);
}

void QuadTreeSpatialIndex::collectItems(const Node& node, QList<SpatialIndexItem>& out)
{
    out.append(node.items);
    for (const std::unique_ptr<Node>& child : node.children) {
        if (child)
            collectItems(*child, out);
    }
}

} // namespace Vantrel::Core::Spatial::QuadTree
