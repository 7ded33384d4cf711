#include "core/spatial/index/RTreeSpatialIndex.h"

#include "core/foundation/memory/HugePageAdvice.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/BulkLoadItems.h"
#include "core/spatial/index/ExtentChecks.h"
#include "core/spatial/index/RTreeKeySort.h"
#include "core/spatial/index/RTreeLeafBlocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace Vantrel::Core::Spatial::RTree {

using Shapes::GisExtent;
using Shapes::GisShape;

namespace {

constexpr quint64 kItemBytes = 40;       // one SpatialIndexItem
constexpr quint64 kGroupBytes = 24 + 288; // charged per group: a group list and the child node made from it

using Detail::isEmptyExtent;

// Inline bodies of the static members below; the members themselves are
// exported and therefore never inlined into the bulk-load loops.
inline double middle(double min, double max)
{
    return (min + max) * 0.5;
}

inline unsigned normalized(double value, double min, double max)
{
    if (!(min < max))
        return 0;
    double t = (value - min) / (max - min);
    // NaN (an empty item or infinite bounds) counts as the low end.
    if (!(t >= 0.0))
        t = 0.0;
    else if (t > 1.0)
        t = 1.0;
    // Halves away from zero, as std::round, without the library call.
    const double scaled = t * 65535.0;
    unsigned result = unsigned(scaled);
    if (scaled - double(result) >= 0.5)
        ++result;
    return result;
}

inline void rotate(unsigned n, unsigned& x, unsigned& y, unsigned rx, unsigned ry)
{
    if (ry != 0)
        return;
    if (rx == 1) {
        x = n - 1 - x;
        y = n - 1 - y;
    }
    std::swap(x, y);
}

// The order-16 mapping four bits of each coordinate at a time. The loop
// below keeps the lower bits swapped and/or complemented after each step;
// those two flags are the state carried from one nibble to the next.
struct HilbertNibbles {
    // (state, x nibble, y nibble) -> eight bits of the index | next state << 8
    quint16 entry[4][256];
};

constexpr HilbertNibbles makeHilbertNibbles()
{
    HilbertNibbles table{};
    for (unsigned state = 0; state < 4; ++state) {
        for (unsigned xy = 0; xy < 256; ++xy) {
            bool swapped = state & 1;
            bool complemented = state & 2;
            unsigned digits = 0;
            for (int bit = 3; bit >= 0; --bit) {
                const unsigned bx = (xy >> (4 + bit)) & 1;
                const unsigned by = (xy >> bit) & 1;
                const unsigned rx = (swapped ? by : bx) ^ (complemented ? 1 : 0);
                const unsigned ry = (swapped ? bx : by) ^ (complemented ? 1 : 0);
                digits = digits * 4 + ((3 * rx) ^ ry);
                if (ry == 0) {
                    complemented = complemented != (rx == 1);
                    swapped = !swapped;
                }
            }
            table.entry[state][xy] = quint16(digits | (unsigned(swapped) | unsigned(complemented) << 1) << 8);
        }
    }
    return table;
}

constexpr HilbertNibbles kHilbertNibbles = makeHilbertNibbles();

inline quint64 hilbert16(unsigned x, unsigned y)
{
    quint64 d = 0;
    unsigned state = 0;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const quint16 e = kHilbertNibbles.entry[state][((x >> shift) & 15) << 4 | ((y >> shift) & 15)];
        d = d << 8 | (e & 0xff);
        state = e >> 8;
    }
    return d;
}

inline quint64 hilbert(unsigned x, unsigned y, int order)
{
    const quint64 n = quint64(1) << (order & 31);
    if (n == 1)
        return 0;
    quint64 d = 0;
    for (quint64 s = n / 2; s > 0; s /= 2) {
        const unsigned rx = (x & s) ? 1u : 0u;
        const unsigned ry = (y & s) ? 1u : 0u;
        d += s * s * quint64((3u * rx) ^ ry);
        rotate(unsigned(s), x, y, rx, ry);
    }
    return d;
}

// Union of the non-empty boxes handed to `add`, the same as chaining GisExtent::expand.
class BoxUnion {
public:
    void add(const GisExtent& box)
    {
        if (isEmptyExtent(box))
            return;
        m_any = true;
        m_xMin = std::min(m_xMin, box.xMin());
        m_yMin = std::min(m_yMin, box.yMin());
        m_xMax = std::max(m_xMax, box.xMax());
        m_yMax = std::max(m_yMax, box.yMax());
    }
    GisExtent extent() const { return m_any ? GisExtent(m_xMin, m_yMin, m_xMax, m_yMax) : GisExtent(); }

private:
    bool m_any = false;
    double m_xMin = std::numeric_limits<double>::infinity();
    double m_yMin = std::numeric_limits<double>::infinity();
    double m_xMax = -std::numeric_limits<double>::infinity();
    double m_yMax = -std::numeric_limits<double>::infinity();
};

// True when a leaf that would have to split (at least `maxItems` items)
// already holds a copy of `box` (the same bounds, or both empty). Splitting
// cannot separate copies: the next copy would choose the full half again and
// deepen the tree by one level per copy. Scanned from the newest item, since
// copies come in runs; a leaf above `maxItems` holds at most `maxItems`
// different boxes (any other box splits it), so the scans stay short.
bool holdsCopyOf(const RTreeNode& leaf, const GisExtent& box, qsizetype maxItems)
{
    const qsizetype count = leaf.items().size();
    if (count < maxItems)
        return false;
    const double* xMin = leaf.itemXMin().constData();
    const double* yMin = leaf.itemYMin().constData();
    const double* xMax = leaf.itemXMax().constData();
    const double* yMax = leaf.itemYMax().constData();
    if (isEmptyExtent(box)) {
        for (qsizetype i = count - 1; i >= 0; --i) {
            if (std::isnan(xMin[i]) || std::isnan(yMin[i]) || std::isnan(xMax[i]) || std::isnan(yMax[i]))
                return true;
        }
        return false;
    }
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (xMin[i] == box.xMin() && yMin[i] == box.yMin() && xMax[i] == box.xMax() && yMax[i] == box.yMax())
            return true;
    }
    return false;
}

// An empty box enlarges no child, so the choice would fall on the smallest
// child, never on one that holds only empty boxes (its area is NaN): each
// empty box would split another full leaf. It joins the first child that
// holds only empty boxes instead, when there is one.
RTreeNode* childOfEmptyBoxes(RTreeNode& node)
{
    QList<RTreeNode>& children = node.children();
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (isEmptyExtent(children.at(i).extent()))
            return &children[i];
    }
    return nullptr;
}

GisExtent unionOfChildren(const QList<RTreeNode>& children)
{
    BoxUnion result;
    for (const RTreeNode& child : children)
        result.add(child.extent());
    return result.extent();
}

} // namespace

RTreeSpatialIndex::RTreeSpatialIndex(int maxItemsPerNode, RTreeBuildStrategy strategy)
    : m_maxItemsPerNode(maxItemsPerNode)
    , m_buildStrategy(strategy)
    , m_indexToken(std::make_shared<int>(0))
{
    if (maxItemsPerNode < 4)
        throw std::out_of_range("RTreeSpatialIndex maxItemsPerNode must be at least 4.");
}

RTreeSpatialIndex::RTreeSpatialIndex(RTreeSpatialIndex&& other) noexcept
    : m_buildAdmission(std::move(other.m_buildAdmission))
    , m_maxItemsPerNode(other.m_maxItemsPerNode)
    , m_buildStrategy(other.m_buildStrategy)
    , m_root(std::move(other.m_root))
    , m_built(std::exchange(other.m_built, false))
    , m_indexToken(std::move(other.m_indexToken))
{
    other.m_buildAdmission = nullptr;
}

RTreeSpatialIndex& RTreeSpatialIndex::operator=(RTreeSpatialIndex&& other) noexcept
{
    if (this != &other) {
        m_buildAdmission = std::move(other.m_buildAdmission);
        other.m_buildAdmission = nullptr;
        m_maxItemsPerNode = other.m_maxItemsPerNode;
        m_buildStrategy = other.m_buildStrategy;
        m_root = std::move(other.m_root);
        m_built = std::exchange(other.m_built, false);
        m_indexToken = std::move(other.m_indexToken);
    }
    return *this;
}

RTreeSpatialIndex::~RTreeSpatialIndex() = default;

bool RTreeSpatialIndex::isBuilt() const
{
    return m_built;
}

void RTreeSpatialIndex::clear()
{
    m_indexToken = std::make_shared<int>(0);
    m_root.reset();
    m_built = false;
}

void RTreeSpatialIndex::setBuildAdmission(BuildAdmissionFunction admission)
{
    if (m_root)
        throw std::logic_error("Configure R-tree admission before build/load.");
    m_buildAdmission = std::move(admission);
}

void RTreeSpatialIndex::build(const QList<GisShape*>& shapes)
{
    clear();
    std::shared_ptr<void> inputLease;
    const QList<SpatialIndexItem> items =
        Detail::bulkLoadItems(shapes, m_buildAdmission, "R-tree workspace admission denied.", inputLease);
    auto root = std::make_unique<RTreeNode>(buildNode(items));
    m_root = std::move(root);
    m_built = true;
}

qint64 RTreeSpatialIndex::builtNodeCount(qint64 itemCount) const
{
    if (itemCount <= m_maxItemsPerNode)
        return 1;
    return 1 + (itemCount + m_maxItemsPerNode - 1) / m_maxItemsPerNode;
}

RTreeNode RTreeSpatialIndex::buildNode(const QList<SpatialIndexItem>& items) const
{
    RTreeNode node;
    const qsizetype count = items.size();
    if (count == 0) {
        node.setItems({}, m_buildAdmission);
        return node;
    }
    if (count <= m_maxItemsPerNode) {
        node.setItems(items, m_buildAdmission);
        node.setExtent(calculateExtent(items));
        return node;
    }

    const qsizetype groupCount = (count + m_maxItemsPerNode - 1) / m_maxItemsPerNode;
    std::shared_ptr<void> workspace;
    if (m_buildAdmission)
        workspace = Detail::requestAdmission(
            m_buildAdmission, quint64(groupCount) * kGroupBytes + quint64(items.capacity() + count) * kItemBytes,
            "R-tree workspace admission denied.");
    // Each group of maxItemsPerNode items in load order becomes a leaf, its
    // items copied straight into the leaf blocks; each asks for what a leaf
    // over a list of exactly its items asks.
    const RTreeKeySort order = orderItems(items);
    const SpatialIndexItem* source = items.constData();
    RTreeLeafBlocks blocks;
    QList<RTreeNode> children;
    children.reserve(groupCount);
    Memory::adviseHugePages(children.data(), children.capacity() * qsizetype(sizeof(RTreeNode)));
    for (qsizetype begin = 0; begin < count; begin += m_maxItemsPerNode) {
        const qsizetype size = std::min<qsizetype>(m_maxItemsPerNode, count - begin);
        const auto [leafItems, boxes] = blocks.take(size, count - begin);
        BoxUnion box;
        for (qsizetype i = 0; i < size; ++i) {
            const SpatialIndexItem* item = new (leafItems + i) SpatialIndexItem(source[order.positionAt(begin + i)]);
            box.add(item->extent());
        }
        RTreeNode leaf;
        leaf.setItemsInPlace(leafItems, size, size, boxes, blocks.owner(), m_buildAdmission);
        leaf.setExtent(box.extent());
        children.append(std::move(leaf));
    }
    const GisExtent extent = unionOfChildren(children);
    node.setChildren(children, m_buildAdmission);
    node.setExtent(extent);
    return node;
}

QList<QList<SpatialIndexItem>> RTreeSpatialIndex::splitItems(const QList<SpatialIndexItem>& items) const
{
    return orderItems(items).groups(items, m_maxItemsPerNode);
}

RTreeKeySort RTreeSpatialIndex::orderItems(const QList<SpatialIndexItem>& items) const
{
    if (m_buildStrategy == RTreeBuildStrategy::Hilbert)
        return orderItemsHilbert(items);
    return orderItemsSortAxis(items);
}

RTreeKeySort RTreeSpatialIndex::orderItemsSortAxis(const QList<SpatialIndexItem>& items) const
{
    const GisExtent bounds = calculateExtent(items);
    const bool alongX = bounds.width() >= bounds.height();
    const SpatialIndexItem* source = items.constData();
    const auto key = [source, alongX](qsizetype position) {
        const GisExtent& box = source[position].extent();
        return RTreeKeySort::orderedKey(alongX ? middle(box.xMin(), box.xMax()) : middle(box.yMin(), box.yMax()));
    };
    // Sorted on the leading 32 bits of the centre, then ties on all 64.
    RTreeKeySort sorter(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        sorter.add(quint32(key(i) >> 32));
    sorter.order(key);
    return sorter;
}

RTreeKeySort RTreeSpatialIndex::orderItemsHilbert(const QList<SpatialIndexItem>& items) const
{
    const GisExtent bounds = calculateExtent(items);
    RTreeKeySort sorter(items.size());
    for (const SpatialIndexItem& item : items) {
        const GisExtent& box = item.extent();
        const unsigned x = normalized(middle(box.xMin(), box.xMax()), bounds.xMin(), bounds.xMax());
        const unsigned y = normalized(middle(box.yMin(), box.yMax()), bounds.yMin(), bounds.yMax());
        // Order 16 keeps every index below 2^32.
        sorter.add(quint32(hilbert16(x, y)));
    }
    sorter.order();
    return sorter;
}

unsigned RTreeSpatialIndex::normalizeCoordinate(double value, double min, double max)
{
    return normalized(value, min, max);
}

quint64 RTreeSpatialIndex::hilbertIndex(unsigned x, unsigned y, int order)
{
    return hilbert(x, y, order);
}

quint64 RTreeSpatialIndex::hilbertIndex16(unsigned x, unsigned y)
{
    return hilbert16(x, y);
}

void RTreeSpatialIndex::rotateHilbert(unsigned n, unsigned& x, unsigned& y, unsigned rx, unsigned ry)
{
    rotate(n, x, y, rx, ry);
}

void RTreeSpatialIndex::insert(GisShape* shape)
{
    if (m_buildAdmission)
        throw std::logic_error("Admitted R-tree requires immutable build/load, not insert.");
    if (!shape)
        throw std::invalid_argument("RTreeSpatialIndex::insert shape cannot be null.");
    m_indexToken = std::make_shared<int>(0);
    if (!m_root)
        m_root = std::make_unique<RTreeNode>();
    // An empty extent is stored as it is; no search ever matches it.
    insert(*m_root, SpatialIndexItem(shape, shape->extent()));
    m_built = true;
}

void RTreeSpatialIndex::insert(RTreeNode& node, const SpatialIndexItem& item)
{
    if (!node.isLeaf()) {
        RTreeNode* target = isEmptyExtent(item.extent()) ? childOfEmptyBoxes(node) : nullptr;
        if (!target)
            target = &chooseBestChild(node, item.extent());
        insert(*target, item);
        node.setExtent(node.extent().expand(item.extent()));
        // Only the chosen child's box can have changed.
        node.refreshChildBox(target - node.children().constData());
        return;
    }
    if (holdsCopyOf(node, item.extent(), m_maxItemsPerNode)) {
        // Copies of a box stay in the leaf that holds one, in arrival order.
        node.appendItem(item);
        node.setExtent(node.extent().expand(item.extent()));
        return;
    }
    QList<SpatialIndexItem> items = node.items();
    items.append(item);
    node.setExtent(node.extent().expand(item.extent()));
    if (items.size() > m_maxItemsPerNode)
        splitLeaf(node, items);
    else
        node.setItems(items, {});
}

RTreeNode& RTreeSpatialIndex::chooseBestChild(RTreeNode& node, const GisExtent& box)
{
    QList<RTreeNode>& children = node.children();
    qsizetype best = 0;
    double bestEnlargement = enlargement(children.at(0).extent(), box);
    double bestArea = area(children.at(0).extent());
    for (qsizetype i = 1; i < children.size(); ++i) {
        const double grow = enlargement(children.at(i).extent(), box);
        const double size = area(children.at(i).extent());
        if (grow < bestEnlargement || (grow == bestEnlargement && size < bestArea)) {
            best = i;
            bestEnlargement = grow;
            bestArea = size;
        }
    }
    return children[best];
}

void RTreeSpatialIndex::splitLeaf(RTreeNode& node, const QList<SpatialIndexItem>& items) const
{
    const QList<QList<SpatialIndexItem>> groups = splitItems(items);
    QList<RTreeNode> children;
    children.reserve(groups.size());
    for (const QList<SpatialIndexItem>& group : groups) {
        RTreeNode child;
        child.setItems(group, {});
        child.setExtent(calculateExtent(group));
        children.append(std::move(child));
    }
    node.setItems({}, {});
    node.setChildren(children, {});
    node.setExtent(unionOfChildren(children));
}

double RTreeSpatialIndex::area(const GisExtent& extent)
{
    return extent.width() * extent.height();
}

double RTreeSpatialIndex::enlargement(const GisExtent& box, const GisExtent& added)
{
    return area(box.expand(added)) - area(box);
}

GisExtent RTreeSpatialIndex::calculateExtent(const QList<SpatialIndexItem>& items)
{
    BoxUnion result;
    for (const SpatialIndexItem& item : items)
        result.add(item.extent());
    return result.extent();
}

} // namespace Vantrel::Core::Spatial::RTree
