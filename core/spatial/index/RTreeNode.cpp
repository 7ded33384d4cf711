#include "core/spatial/index/RTreeNode.h"

#include <type_traits>
#include <utility>

namespace Vantrel::Core::Spatial::RTree {

namespace {

constexpr quint64 kNodeBytes = 288; // one RTreeNode
constexpr quint64 kItemBytes = 40;
constexpr quint64 kBoxBytes = 32; // one entry in the four coordinate arrays

quint64 itemsPayloadBytes(qsizetype count, qsizetype capacity)
{
    return quint64(count) * kBoxBytes + quint64(capacity) * kItemBytes + kNodeBytes;
}

void fillBoxes(qsizetype count, double* x0, double* y0, double* x1, double* y1, auto&& boxAt)
{
    for (qsizetype i = 0; i < count; ++i) {
        const Shapes::GisExtent& box = boxAt(i);
        x0[i] = box.xMin();
        y0[i] = box.yMin();
        x1[i] = box.xMax();
        y1[i] = box.yMax();
    }
}

void fillBoxes(qsizetype count, QList<double>& xMin, QList<double>& yMin, QList<double>& xMax,
               QList<double>& yMax, auto&& boxAt)
{
    // Reserved first: a plain resize would round each block up for growth.
    for (QList<double>* array : {&xMin, &yMin, &xMax, &yMax}) {
        array->reserve(count);
        array->resize(count);
    }
    fillBoxes(count, xMin.data(), yMin.data(), xMax.data(), yMax.data(), boxAt);
}

// A list over elements it does not own: without a header it never frees or
// destroys them, and its first change detaches a copy of its own.
template <typename T>
QList<T> unownedList(T* data, qsizetype size)
{
    static_assert(std::is_trivially_destructible_v<T>);
    return QList<T>(QArrayDataPointer<T>(nullptr, data, size));
}

// True for a non-empty list made by unownedList (an owned one has room for its elements).
template <typename T>
bool isUnowned(const QList<T>& list)
{
    return !list.isEmpty() && list.capacity() == 0;
}

} // namespace

void RTreeNode::setItems(const QList<SpatialIndexItem>& given, const BuildAdmissionFunction& admission)
{
    // Items that another node holds in place are copied: this node does not
    // keep their storage alive.
    const QList<SpatialIndexItem> items =
        isUnowned(given) ? QList<SpatialIndexItem>(given.cbegin(), given.cend()) : given;
    RTreeNode payload;
    if (admission)
        payload.m_lease = Detail::requestAdmission(
            admission, itemsPayloadBytes(items.size(), items.capacity()), "R-tree node admission denied.");
    payload.m_items = items;
    fillBoxes(items.size(), payload.m_itemXMin, payload.m_itemYMin, payload.m_itemXMax, payload.m_itemYMax,
              [&items](qsizetype i) -> const Shapes::GisExtent& { return items.at(i).extent(); });
    swapPayload(payload);
}

void RTreeNode::setChildren(const QList<RTreeNode>& children, const BuildAdmissionFunction& admission)
{
    RTreeNode payload;
    if (admission)
        payload.m_lease = Detail::requestAdmission(
            admission,
            quint64(children.capacity()) * kNodeBytes + quint64(children.size()) * kBoxBytes + kNodeBytes,
            "R-tree node admission denied.");
    payload.m_children = children;
    fillBoxes(children.size(), payload.m_childXMin, payload.m_childYMin, payload.m_childXMax,
              payload.m_childYMax,
              [&children](qsizetype i) -> const Shapes::GisExtent& { return children.at(i).extent(); });
    swapPayload(payload);
}

void RTreeNode::setItemsInPlace(SpatialIndexItem* items, qsizetype count, qsizetype capacity, double* boxes,
                                std::shared_ptr<void> storage, const BuildAdmissionFunction& admission)
{
    RTreeNode payload;
    if (admission) {
        std::shared_ptr<void> grant = Detail::requestAdmission(admission, itemsPayloadBytes(count, capacity),
                                                               "R-tree node admission denied.");
        // One owner for both, so that the node stays as large as before.
        payload.m_lease = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
            std::move(grant), std::move(storage));
    } else {
        payload.m_lease = std::move(storage);
    }
    fillBoxes(count, boxes, boxes + count, boxes + 2 * count, boxes + 3 * count,
              [items](qsizetype i) -> const Shapes::GisExtent& { return items[i].extent(); });
    payload.m_items = unownedList(items, count);
    payload.m_itemXMin = unownedList(boxes, count);
    payload.m_itemYMin = unownedList(boxes + count, count);
    payload.m_itemXMax = unownedList(boxes + 2 * count, count);
    payload.m_itemYMax = unownedList(boxes + 3 * count, count);
    swapPayload(payload);
}

void RTreeNode::appendItem(const SpatialIndexItem& item)
{
    const Shapes::GisExtent& box = item.extent();
    m_items.append(item);
    m_itemXMin.append(box.xMin());
    m_itemYMin.append(box.yMin());
    m_itemXMax.append(box.xMax());
    m_itemYMax.append(box.yMax());
}

void RTreeNode::refreshChildBox(qsizetype index)
{
    const Shapes::GisExtent& box = m_children.at(index).extent();
    m_childXMin[index] = box.xMin();
    m_childYMin[index] = box.yMin();
    m_childXMax[index] = box.xMax();
    m_childYMax[index] = box.yMax();
}

void RTreeNode::swapPayload(RTreeNode& other)
{
    std::swap(m_lease, other.m_lease);
    m_children.swap(other.m_children);
    m_items.swap(other.m_items);
    m_childXMin.swap(other.m_childXMin);
    m_childYMin.swap(other.m_childYMin);
    m_childXMax.swap(other.m_childXMax);
    m_childYMax.swap(other.m_childYMax);
    m_itemXMin.swap(other.m_itemXMin);
    m_itemYMin.swap(other.m_itemYMin);
    m_itemXMax.swap(other.m_itemXMax);
    m_itemYMax.swap(other.m_itemYMax);
}

} // namespace Vantrel::Core::Spatial::RTree
