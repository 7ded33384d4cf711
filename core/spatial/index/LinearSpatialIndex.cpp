#include "core/spatial/index/LinearSpatialIndex.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/BulkLoadItems.h"
#include "core/spatial/index/ExtentChecks.h"

#include <stdexcept>

namespace Vantrel::Core::Spatial::Linear {

LinearSpatialIndex::~LinearSpatialIndex() = default;

bool LinearSpatialIndex::isBuilt() const
{
    return m_built;
}

void LinearSpatialIndex::clear()
{
    m_items.clear();
    m_built = false;
}

void LinearSpatialIndex::insert(Shapes::GisShape* shape)
{
    if (!shape)
        throw std::invalid_argument("LinearSpatialIndex::insert shape cannot be null.");
    // Kept even when empty: such an entry simply never matches.
    m_items.append(SpatialIndexItem(shape, shape->extent()));
}

void LinearSpatialIndex::build(const QList<Shapes::GisShape*>& shapes)
{
    std::shared_ptr<void> noLease;
    m_items = Detail::bulkLoadItems(shapes, {}, nullptr, noLease);
    m_built = true;
}

int LinearSpatialIndex::search(const Shapes::GisExtent& extent, QList<Shapes::GisShape*>& out) const
{
    if (extent.isEmpty())
        return 0;
    int found = 0;
    for (const SpatialIndexItem& item : m_items) {
        if (Detail::extentsIntersect(item.extent(), extent)) {
            out.append(item.shape());
            ++found;
        }
    }
    return found;
}

} // namespace Vantrel::Core::Spatial::Linear
