#include "core/spatial/index/ISpatialIndex.h"

#include "core/foundation/shapes/GisExtent.h"

namespace Vantrel::Core::Spatial {

QList<Shapes::GisShape*> ISpatialIndex::search(const Shapes::GisExtent& extent) const
{
    QList<Shapes::GisShape*> result;
    result.reserve(64);
    search(extent, result);
    return result;
}

ISpatialIndex::~ISpatialIndex() = default;

} // namespace Vantrel::Core::Spatial
