#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/spatial/index/SpatialIndexAdmission.h"
#include "core/spatial/index/SpatialIndexItem.h"
#include "vantrel.core_export.h"

#include <QList>

#include <memory>

namespace Vantrel::Core::Spatial::RTree {

// R-tree node. Besides its children or items it keeps their boxes in four
// parallel arrays of doubles, so that searches scan plain memory. The arrays
// are filled only by setItems(InPlace) and setChildren, which must be called again
// whenever a child's box changes.
class VANTREL_CORE_EXPORT RTreeNode {
public:
    RTreeNode() = default;

    const Shapes::GisExtent& extent() const { return m_extent; }
    void setExtent(const Shapes::GisExtent& extent) { m_extent = extent; }

    const QList<RTreeNode>& children() const { return m_children; }
    QList<RTreeNode>& children() { return m_children; }
    const QList<SpatialIndexItem>& items() const { return m_items; }
    QList<SpatialIndexItem>& items() { return m_items; }

    const QList<double>& childXMin() const { return m_childXMin; }
    const QList<double>& childYMin() const { return m_childYMin; }
    const QList<double>& childXMax() const { return m_childXMax; }
    const QList<double>& childYMax() const { return m_childYMax; }
    const QList<double>& itemXMin() const { return m_itemXMin; }
    const QList<double>& itemYMin() const { return m_itemYMin; }
    const QList<double>& itemXMax() const { return m_itemXMax; }
    const QList<double>& itemYMax() const { return m_itemYMax; }

    bool isLeaf() const { return m_children.isEmpty(); }

    // Both share the given list and replace the whole payload (lease, lists
    // and arrays); the extent is left to the caller. With admission they ask
    // for the payload's bytes first and throw when refused.
    void setItems(const QList<SpatialIndexItem>& items, const BuildAdmissionFunction& admission);
    void setChildren(const QList<RTreeNode>& children, const BuildAdmissionFunction& admission);
    // setItems for items in memory the node does not own: the first `count`
    // of `capacity` items at `items`, with the node's item boxes written to
    // `boxes` (room for 4 * count doubles). The node and its copies keep
    // `storage`, which holds that memory, alive; admission asks what setItems
    // asks for a list of that capacity. A change to these items copies them
    // to the node's own lists first.
    void setItemsInPlace(SpatialIndexItem* items, qsizetype count, qsizetype capacity, double* boxes,
                         std::shared_ptr<void> storage, const BuildAdmissionFunction& admission);
    // Adds one item at the end of a leaf's items and arrays in place
    // (amortised constant time); no admission, the extent is left to the caller.
    void appendItem(const SpatialIndexItem& item);
    // Copies the box of child `index` into the child arrays again, in place:
    // what setChildren would refresh when only that child's box changed.
    void refreshChildBox(qsizetype index);

private:
    void swapPayload(RTreeNode& other);

    // The admission grant and, for a payload in memory it does not own, that memory.
    std::shared_ptr<void> m_lease;
    Shapes::GisExtent m_extent;
    QList<RTreeNode> m_children;
    QList<SpatialIndexItem> m_items;
    QList<double> m_childXMin;
    QList<double> m_childYMin;
    QList<double> m_childXMax;
    QList<double> m_childYMax;
    QList<double> m_itemXMin;
    QList<double> m_itemYMin;
    QList<double> m_itemXMax;
    QList<double> m_itemYMax;
};

} // namespace Vantrel::Core::Spatial::RTree
