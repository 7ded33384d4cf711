#pragma once

#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/SpatialIndexItem.h"
#include "vantrel.core_export.h"

#include <QList>

namespace Vantrel::Core::Spatial::Linear {

// Plain list of entries, searched front to back; results come in
// insertion order. Copies share the list until one side changes it.
class VANTREL_CORE_EXPORT LinearSpatialIndex : public ISpatialIndex {
public:
    LinearSpatialIndex() = default;
    LinearSpatialIndex(const LinearSpatialIndex&) = default;
    LinearSpatialIndex(LinearSpatialIndex&&) = default;
    LinearSpatialIndex& operator=(const LinearSpatialIndex&) = default;
    LinearSpatialIndex& operator=(LinearSpatialIndex&&) = default;
    ~LinearSpatialIndex() override;

    bool isBuilt() const override;
    void clear() override;
    void insert(Shapes::GisShape* shape) override;
    void build(const QList<Shapes::GisShape*>& shapes) override;
    int search(const Shapes::GisExtent& extent, QList<Shapes::GisShape*>& out) const override;
    using ISpatialIndex::search;

private:
    QList<SpatialIndexItem> m_items;
    bool m_built = false;
};

} // namespace Vantrel::Core::Spatial::Linear
