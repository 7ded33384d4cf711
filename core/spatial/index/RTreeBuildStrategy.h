#pragma once

#include <cstdint>

namespace Vantrel::Core::Spatial::RTree {

// How a bulk load cuts item lists into groups. Unknown values behave as SortAxis.
enum class RTreeBuildStrategy : std::int32_t {
    SortAxis = 0, // centre coordinate along the longer side of the union box
    Hilbert = 1,  // position of the centre on an order-16 Hilbert curve
};

} // namespace Vantrel::Core::Spatial::RTree
