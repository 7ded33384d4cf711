#pragma once

#include <cstdint>

namespace Vantrel::Core::Spatial {

// Kinds of 3D spatial index. Only the bounding-volume hierarchy of the 3D
// geometry kernel exists, and nothing in the core takes this yet, so it lives
// beside its one user.
enum class SpatialIndex3DType : std::int32_t {
    BoundingVolumeHierarchy = 0,
};

} // namespace Vantrel::Core::Spatial
