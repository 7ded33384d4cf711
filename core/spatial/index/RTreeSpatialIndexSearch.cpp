// Searches of RTreeSpatialIndex: direct, paged and by shape id.
#include "core/spatial/index/ExtentChecks.h"
#include "core/spatial/index/RTreeBoxScan.h"
#include "core/spatial/index/RTreeSpatialIndex.h"

#include "core/foundation/shapes/GisShape.h"

#include <utility>

namespace Vantrel::Core::Spatial::RTree {

using Shapes::GisExtent;
using Shapes::GisShape;

namespace {

// Hands the hits among a node's boxes to `onHits(begin, hits, count)` block
// by block, in ascending order. Wide nodes (the root of a bulk-loaded tree)
// get the large buffer in a frame of their own, so that the recursion
// through the narrow nodes of a tree grown by insertion keeps small frames.
template <qsizetype Block, typename OnHits>
void scanBoxes(const QList<double>& xMin, const QList<double>& yMin, const QList<double>& xMax,
               const QList<double>& yMax, const double (&query)[4], OnHits&& onHits)
{
    const qsizetype count = xMin.size();
    quint16 hits[Block];
    for (qsizetype begin = 0; begin < count; begin += Block) {
        const qsizetype block = qMin(Block, count - begin);
        const int found = RTreeBoxScan::scan(xMin.constData() + begin, yMin.constData() + begin,
                                             xMax.constData() + begin, yMax.constData() + begin, block, query, hits);
        if (found)
            onHits(begin, hits, found);
    }
}

template <typename OnHits>
Q_NEVER_INLINE void scanWide(const QList<double>& xMin, const QList<double>& yMin, const QList<double>& xMax,
                             const QList<double>& yMax, const double (&query)[4], OnHits&& onHits)
{
    scanBoxes<RTreeBoxScan::BlockSize>(xMin, yMin, xMax, yMax, query, std::forward<OnHits>(onHits));
}

// The first axis tested is the one on which fewer boxes are likely to meet
// the query: the one where the query is narrower relative to the node (a
// strip-shaped leaf of an axis-sorted tree passes almost every box on its
// short axis).
template <typename OnHits>
void scanNode(const RTreeNode& node, const QList<double>& xMin, const QList<double>& yMin,
              const QList<double>& xMax, const QList<double>& yMax, const GisExtent& extent, OnHits&& onHits)
{
    const GisExtent& box = node.extent();
    const bool yFirst = (extent.xMax() - extent.xMin()) * (box.yMax() - box.yMin())
        > (extent.yMax() - extent.yMin()) * (box.xMax() - box.xMin());
    if (yFirst) {
        const double query[4] = {extent.yMin(), extent.xMin(), extent.yMax(), extent.xMax()};
        if (yMin.size() > 64)
            scanWide(yMin, xMin, yMax, xMax, query, std::forward<OnHits>(onHits));
        else
            scanBoxes<64>(yMin, xMin, yMax, xMax, query, std::forward<OnHits>(onHits));
        return;
    }
    const double query[4] = {extent.xMin(), extent.yMin(), extent.xMax(), extent.yMax()};
    if (xMin.size() > 64)
        scanWide(xMin, yMin, xMax, yMax, query, std::forward<OnHits>(onHits));
    else
        scanBoxes<64>(xMin, yMin, xMax, yMax, query, std::forward<OnHits>(onHits));
}

} // namespace

int RTreeSpatialIndex::search(const GisExtent& extent, QList<GisShape*>& out) const
{
    if (!m_root || extent.isEmpty())
        return 0;
    const qsizetype before = out.size();
    // The traversal appends the addresses of the items met; their shapes are
    // read in one pass afterwards, where the cache misses of items spread
    // over many leaves overlap instead of stalling the scan one by one.
    try {
        searchNode(std::as_const(*m_root), extent, out);
    } catch (...) {
        out.resize(before);
        throw;
    }
    const qsizetype found = out.size() - before;
    GisShape** hits = out.data() + before;
    for (qsizetype i = 0; i < found; ++i)
        hits[i] = reinterpret_cast<const SpatialIndexItem*>(hits[i])->shape();
    return int(found);
}

void RTreeSpatialIndex::searchNode(const RTreeNode& node, const GisExtent& query, QList<GisShape*>& out)
{
    if (!Detail::extentsIntersect(node.extent(), query))
        return;
    if (node.isLeaf())
        searchItems(node, query, out);
    else
        searchChildren(node, query, out);
}

void RTreeSpatialIndex::searchItems(const RTreeNode& node, const GisExtent& query, QList<GisShape*>& out)
{
    const SpatialIndexItem* items = node.items().constData();
    scanNode(node, node.itemXMin(), node.itemYMin(), node.itemXMax(), node.itemYMax(), query,
             [items, &out](qsizetype begin, const quint16* hits, int found) {
                 // One resize per block instead of a growth check per hit; the
                 // item addresses are turned into shapes by search().
                 const qsizetype size = out.size();
                 out.resize(size + found);
                 GisShape** target = out.data() + size;
                 const SpatialIndexItem* block = items + begin;
                 for (int k = 0; k < found; ++k)
                     target[k] = reinterpret_cast<GisShape*>(const_cast<SpatialIndexItem*>(block + hits[k]));
             });
}

void RTreeSpatialIndex::searchChildren(const RTreeNode& node, const GisExtent& query, QList<GisShape*>& out)
{
    const RTreeNode* children = node.children().constData();
    scanNode(node, node.childXMin(), node.childYMin(), node.childXMax(), node.childYMax(), query,
             [children, &query, &out](qsizetype begin, const quint16* hits, int found) {
                 for (int k = 0; k < found; ++k)
                     searchNode(children[begin + hits[k]], query, out);
             });
}

bool RTreeSpatialIndex::intersects(const GisExtent& a, const GisExtent& b)
{
    return Detail::extentsIntersect(a, b);
}

RTreeSpatialIndex::SearchCursor RTreeSpatialIndex::searchCursor(const GisExtent& extent) const
{
    const RTreeNode* root = nullptr;
    if (m_root && intersects(m_root->extent(), extent))
        root = m_root.get();
    return SearchCursor(extent, m_indexToken, root);
}

RTreeSpatialIndex::SearchCursor::Page RTreeSpatialIndex::SearchCursor::readPage(quint64 maxIds, quint64 maxVisits)
{
    const GisExtent query = m_extent;
    return readEntries(
        maxIds, maxVisits, "Invalid R-tree cursor page budget.",
        [](const RTreeNode& node) { return qint64(node.isLeaf() ? node.items().size() : node.children().size()); },
        [&query](const RTreeNode& node, qint64 entry, QList<int>& ids) -> const RTreeNode* {
            if (node.isLeaf()) {
                if (intersectsFast(node.itemXMin().at(entry), node.itemYMin().at(entry), node.itemXMax().at(entry),
                                   node.itemYMax().at(entry), query)) {
                    if (const GisShape* shape = node.items().at(entry).shape())
                        ids.append(shape->id());
                }
                return nullptr;
            }
            if (intersectsFast(node.childXMin().at(entry), node.childYMin().at(entry), node.childXMax().at(entry),
                               node.childYMax().at(entry), query))
                return &node.children().at(entry);
            return nullptr;
        });
}

int RTreeSpatialIndex::searchShapeIds(const GisExtent& extent, QList<int>& ids) const
{
    if (!m_root || extent.isEmpty())
        return 0;
    const qsizetype before = ids.size();
    SearchCursor cursor = searchCursor(extent);
    for (;;) {
        const SearchCursor::Page page = cursor.readPage(1024, 4096);
        ids.append(page.shapeIds);
        if (page.exhausted)
            break;
    }
    return int(ids.size() - before);
}

QList<int> RTreeSpatialIndex::searchShapeIds(const GisExtent& extent) const
{
    QList<int> ids;
    ids.reserve(64);
    searchShapeIds(extent, ids);
    return ids;
}

} // namespace Vantrel::Core::Spatial::RTree
