#include "core/spatial/index/RTreeNode.h"

#include <utility>

namespace Vantrel::Core::Spatial::RTree {

namespace {

constexpr quint64 kNodeBytes = 288; // one RTreeNode
constexpr quint64 kItemBytes = 40;
constexpr quint64 kBoxBytes = 32; // one entry in the four coordinate arrays

void fillBoxes(qsizetype count, QList<double>& xMin, QList<double>& yMin, QList<double>& xMax,
               QList<double>& yMax, auto&& boxAt)
{
    // Reserved first: a plain resize would round each block up for growth.
    for (QList<double>* array : {&xMin, &yMin, &xMax, &yMax}) {
        array->reserve(count);
        array->resize(count);
    }
    double* x0 = xMin.data();
    double* y0 = yMin.data();
    double* x1 = xMax.data();
    double* y1 = yMax.data();
    for (qsizetype i = 0; i < count; ++i) {
        const Shapes::GisExtent& box = boxAt(i);
        x0[i] = box.xMin();
        y0[i] = box.yMin();
        x1[i] = box.xMax();
        y1[i] = box.yMax();
    }
}

} // namespace

void RTreeNode::setItems(const QList<SpatialIndexItem>& items, const BuildAdmissionFunction& admission)
{
    RTreeNode payload;
    if (admission)
        payload.m_lease = Detail::requestAdmission(
            admission, quint64(items.size()) * kBoxBytes + quint64(items.capacity()) * kItemBytes + kNodeBytes,
            "R-tree node admission denied.");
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
