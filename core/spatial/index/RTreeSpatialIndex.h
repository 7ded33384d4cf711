#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/RTreeBuildStrategy.h"
#include "core/spatial/index/RTreeFileChecks.h"
#include "core/spatial/index/RTreeIndexHeader.h"
#include "core/spatial/index/RTreeNode.h"
#include "core/spatial/index/SpatialIndexAdmission.h"
#include "core/spatial/index/SpatialIndexItem.h"
#include "core/spatial/index/SpatialSearchCursor.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class QFile;

namespace Vantrel::Core::Spatial::RTree {

class RTreeLeafBlocks;
class RTreeKeySort;

// Bulk-loaded R-tree. A build gives at most two levels (a root over leaves
// of at most maxItemsPerNode items); single insertions deepen the tree where
// it grows, except that a full leaf takes a copy of a box it already holds
// (no split can separate copies) in arrival order, and an empty box joins a
// child of empty boxes. The tree can be saved to a file and read back in
// with load.
class VANTREL_CORE_EXPORT RTreeSpatialIndex : public ISpatialIndex {
public:
    // Paged depth-first search; a leaf's entries are its items, an internal
    // node's entries its children.
    class VANTREL_CORE_EXPORT SearchCursor : public SpatialSearchCursor<RTreeNode> {
    public:
        SearchCursor() = default;
        Page readPage(quint64 maxIds, quint64 maxVisits);

    private:
        friend class RTreeSpatialIndex;
        SearchCursor(const Shapes::GisExtent& extent, std::weak_ptr<int> indexToken, const RTreeNode* root)
            : SpatialSearchCursor<RTreeNode>(extent, std::move(indexToken), root)
        {
        }
    };

    // Bounds-checked little-endian reading over a read-only byte range.
    struct VANTREL_CORE_EXPORT MappedReader {
        MappedReader(const unsigned char* data, qint64 size);

        bool readDouble(double& value);
        // Four doubles (xMin, yMin, xMax, yMax) through the ordering constructor.
        bool readExtent(Shapes::GisExtent& extent);

        const unsigned char* position = nullptr;
        const unsigned char* end = nullptr;
    };

    explicit RTreeSpatialIndex(int maxItemsPerNode = 64, RTreeBuildStrategy strategy = RTreeBuildStrategy::SortAxis);
    RTreeSpatialIndex(RTreeSpatialIndex&& other) noexcept;
    RTreeSpatialIndex& operator=(RTreeSpatialIndex&& other) noexcept;
    RTreeSpatialIndex(const RTreeSpatialIndex&) = delete;
    RTreeSpatialIndex& operator=(const RTreeSpatialIndex&) = delete;
    ~RTreeSpatialIndex() override;

    // The nodes build makes over `itemCount` items: one leaf, or a root over
    // leaves of maxItemsPerNode items and a last one of the rest.
    qint64 builtNodeCount(qint64 itemCount) const;

    bool isBuilt() const override;
    void clear() override;
    void insert(Shapes::GisShape* shape) override;
    void build(const QList<Shapes::GisShape*>& shapes) override;
    int search(const Shapes::GisExtent& extent, QList<Shapes::GisShape*>& out) const override;
    using ISpatialIndex::search;

    SearchCursor searchCursor(const Shapes::GisExtent& extent) const;
    int searchShapeIds(const Shapes::GisExtent& extent, QList<int>& ids) const;
    QList<int> searchShapeIds(const Shapes::GisExtent& extent) const;

    // Only while no tree exists; an empty function removes admission.
    void setBuildAdmission(BuildAdmissionFunction admission);

    // Writes the tree behind `header` and the caller's own block. Does nothing
    // without a tree; throws std::runtime_error on failure.
    void save(const QString& path, const RTreeIndexHeader& header,
              const std::function<bool(QFile&)>& writeExtra) const;
    // Replaces the tree by the file's when the header matches `expected` and
    // the shape count matches `shapes`; false leaves the index unchanged.
    bool load(const QString& path, const RTreeIndexHeader& expected, const QList<Shapes::GisShape*>& shapes,
              const std::function<bool(MappedReader&)>& readExtra);
    // load, after which the file's bytes, as RTreeFileMapping holds them, stay as
    // long as `mapping` is held, so that the caller may keep reading the
    // bytes `readExtra` was shown; the caller's `checks` must pass too.
    // A checksummed file is summed at its first load in the process; a later
    // load of the same file (same path, inode, size and modification time)
    // takes that result.
    bool load(const QString& path, const RTreeIndexHeader& expected, const QList<Shapes::GisShape*>& shapes,
              const std::function<bool(MappedReader&)>& readExtra, std::shared_ptr<const void>& mapping,
              const RTreeFileChecks& checks = RTreeFileChecks());

private:
    friend struct RTreeSpatialIndexTestAccess;

    static double area(const Shapes::GisExtent& extent);
    static double enlargement(const Shapes::GisExtent& box, const Shapes::GisExtent& added);
    static Shapes::GisExtent calculateExtent(const QList<SpatialIndexItem>& items);
    static bool intersects(const Shapes::GisExtent& a, const Shapes::GisExtent& b);
    // No emptiness test: a NaN bound never matches. Inline for the cursor's per-entry loop.
    static bool intersectsFast(double xMin, double yMin, double xMax, double yMax, const Shapes::GisExtent& query)
    {
        return xMax >= query.xMin() && xMin <= query.xMax() && yMax >= query.yMin() && yMin <= query.yMax();
    }
    static RTreeNode& chooseBestChild(RTreeNode& node, const Shapes::GisExtent& box);
    static unsigned normalizeCoordinate(double value, double min, double max);
    static quint64 hilbertIndex(unsigned x, unsigned y, int order);
    // hilbertIndex(x, y, 16), four bits at a time, for bulk loads.
    static quint64 hilbertIndex16(unsigned x, unsigned y);
    static void rotateHilbert(unsigned n, unsigned& x, unsigned& y, unsigned rx, unsigned ry);
    static void searchNode(const RTreeNode& node, const Shapes::GisExtent& query, QList<Shapes::GisShape*>& out);
    static void searchItems(const RTreeNode& node, const Shapes::GisExtent& query, QList<Shapes::GisShape*>& out);
    static void searchChildren(const RTreeNode& node, const Shapes::GisExtent& query,
                               QList<Shapes::GisShape*>& out);
    static bool writeNode(QFile& file, const RTreeNode& node);

    RTreeNode buildNode(const QList<SpatialIndexItem>& items) const;
    // The items in bulk-load order, which cuts them into leaves.
    RTreeKeySort orderItems(const QList<SpatialIndexItem>& items) const;
    RTreeKeySort orderItemsSortAxis(const QList<SpatialIndexItem>& items) const;
    RTreeKeySort orderItemsHilbert(const QList<SpatialIndexItem>& items) const;
    QList<QList<SpatialIndexItem>> splitItems(const QList<SpatialIndexItem>& items) const;
    void splitLeaf(RTreeNode& node, const QList<SpatialIndexItem>& items) const;
    void insert(RTreeNode& node, const SpatialIndexItem& item);
    bool readNode(MappedReader& reader, const QList<std::pair<int, qint64>>& idMap, bool denseIds,
                  const QList<Shapes::GisShape*>& shapes, RTreeNode& node, int depth, qint64 reservedTail,
                  RTreeLeafBlocks& storage, const RTreeFileChecks& checks);

    BuildAdmissionFunction m_buildAdmission;
    int m_maxItemsPerNode;
    RTreeBuildStrategy m_buildStrategy;
    std::unique_ptr<RTreeNode> m_root;
    bool m_built = false;
    std::shared_ptr<int> m_indexToken;
};

} // namespace Vantrel::Core::Spatial::RTree
