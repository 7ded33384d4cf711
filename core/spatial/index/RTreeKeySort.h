#pragma once

#include "core/spatial/index/SpatialIndexItem.h"

#include <QList>

#include <functional>
#include <vector>

namespace Vantrel::Core::Spatial::RTree {

// Orders the items of a bulk load by one key each and cuts them into
// consecutive groups. Sorts packed (32-bit key, 32-bit position) words, so
// the items are copied once, straight into their groups; equal keys may
// come in any order.
class RTreeKeySort {
public:
    explicit RTreeKeySort(qsizetype capacity);

    // Keys are added in item order.
    void add(quint32 key) { m_entries.push_back(quint64(key) << 32 | quint64(m_entries.size())); }

    // Puts the items in ascending key order. When the 32-bit keys are only
    // the leading part of the real keys, `fullKey` (of an item position)
    // orders the items whose leading parts are equal.
    void order(const std::function<quint64(qsizetype)>& fullKey = {});
    qsizetype size() const { return qsizetype(m_entries.size()); }
    // After order: the position of the item of rank `rank`.
    qsizetype positionAt(qsizetype rank) const { return qsizetype(m_entries[size_t(rank)] & 0xffffffffu); }

    // After order: groups of `groupSize` items in that order; the last holds
    // the rest. Every group list is made with room for exactly its items.
    QList<QList<SpatialIndexItem>> groups(const QList<SpatialIndexItem>& items, qsizetype groupSize) const;

    // Maps a double to a key of the same order; NaN sorts after everything.
    static quint64 orderedKey(double value);

private:
    void sort();
    void orderTies(const std::function<quint64(qsizetype)>& fullKey);

    std::vector<quint64> m_entries;
};

} // namespace Vantrel::Core::Spatial::RTree
