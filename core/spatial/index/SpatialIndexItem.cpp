#include "core/spatial/index/SpatialIndexItem.h"

#include <stdexcept>

namespace Vantrel::Core::Spatial {

void SpatialIndexItem::throwNullShape()
{
    throw std::invalid_argument("SpatialIndexItem shape cannot be null.");
}

} // namespace Vantrel::Core::Spatial
