#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/SpatialIndexAdmission.h"
#include "core/spatial/index/SpatialIndexItem.h"
#include "core/spatial/index/SpatialSearchCursor.h"
#include "vantrel.core_export.h"

#include <QList>

#include <array>
#include <memory>

namespace Vantrel::Core::Spatial::QuadTree {

// Region quadtree: every entry sits in the deepest node whose quadrant
// holds its whole extent, so entries that straddle a centre line stay in
// the node above.
class VANTREL_CORE_EXPORT QuadTreeSpatialIndex : public ISpatialIndex {
public:
    struct Node {
        std::shared_ptr<void> lease;
        Shapes::GisExtent extent;
        QList<SpatialIndexItem> items;
        std::array<std::unique_ptr<Node>, 4> children;
    };

    // Paged depth-first search; a node with n items has n + 4 entries
    // (its items, then the four quadrant slots).
    class VANTREL_CORE_EXPORT SearchCursor : public SpatialSearchCursor<Node> {
    public:
        SearchCursor() = default;
        Page readPage(quint64 maxIds, quint64 maxVisits);

    private:
        friend class QuadTreeSpatialIndex;
        SearchCursor(const Shapes::GisExtent& extent, std::weak_ptr<int> indexToken, const Node* root)
            : SpatialSearchCursor<Node>(extent, std::move(indexToken), root)
        {
        }
    };

    explicit QuadTreeSpatialIndex(int maxItemsPerNode = 64, int maxDepth = 16);
    QuadTreeSpatialIndex(const QuadTreeSpatialIndex&) = delete;
    QuadTreeSpatialIndex& operator=(const QuadTreeSpatialIndex&) = delete;
    ~QuadTreeSpatialIndex() override;

    bool isBuilt() const override;
    void clear() override;
    void insert(Shapes::GisShape* shape) override;
    void build(const QList<Shapes::GisShape*>& shapes) override;
    int search(const Shapes::GisExtent& extent, QList<Shapes::GisShape*>& out) const override;
    using ISpatialIndex::search;

    SearchCursor searchCursor(const Shapes::GisExtent& extent) const;
    // Only while no tree exists; an empty function removes admission.
    void setBuildAdmission(BuildAdmissionFunction admission);

private:
    friend struct QuadTreeSpatialIndexTestAccess;

    static Shapes::GisExtent calculateExtent(const QList<SpatialIndexItem>& items);
    static bool canSplit(const Shapes::GisExtent& extent);
    static Shapes::GisExtent childExtent(const Shapes::GisExtent& extent, int quadrant);
    static int childIndexContaining(const Shapes::GisExtent& nodeExtent, const Shapes::GisExtent& itemExtent);
    static bool containsExtent(const Shapes::GisExtent& outer, const Shapes::GisExtent& inner);
    static Shapes::GisExtent padExtent(const Shapes::GisExtent& extent);
    static void collectItems(const Node& node, QList<SpatialIndexItem>& out);
    static void searchNode(const Node& node, const Shapes::GisExtent& extent, QList<Shapes::GisShape*>& out);

    std::unique_ptr<Node> buildNode(const Shapes::GisExtent& extent, const QList<SpatialIndexItem>& items,
                                    int depth) const;
    void insert(Node& node, const SpatialIndexItem& item, int depth);

    BuildAdmissionFunction m_buildAdmission;
    int m_maxItemsPerNode;
    int m_maxDepth;
    std::unique_ptr<Node> m_root;
    bool m_built = false;
    std::shared_ptr<int> m_indexToken;
};

} // namespace Vantrel::Core::Spatial::QuadTree
