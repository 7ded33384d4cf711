#pragma once

#include <cstdint>

namespace Vantrel::Core::Spatial {

// Kind of index a vector layer or feature source builds. Creators map any
// value not listed here to RTree.
enum class SpatialIndexType : std::int32_t {
    Linear = 0,
    RTree = 1,
    RTreeHilbert = 2,
    QuadTree = 3,
};

} // namespace Vantrel::Core::Spatial
