#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>
#include <optional>

namespace Vantrel3D {

// Triangles joined across shared edges. The member order is part of the
// interface: the city analyses serialise it as it stands.
struct SurfaceComponent3D {
    // Also identifies the component.
    std::uint64_t firstTriangleIndex = 0;
    std::uint64_t triangles = 0;
    // 0 means the component is closed.
    std::uint64_t boundaryEdges = 0;
    struct Bounds {
        Vec3d min;
        Vec3d max;
    } boundsEnuMetres;
    std::uint64_t boundaryLoops = 0;
    std::uint64_t nonCycleBoundaryComponents = 0;
    // A vertex where two components touch counts in both.
    std::uint64_t usedVertices = 0;
    std::uint64_t uniqueEdges = 0;
    std::int64_t eulerCharacteristic = 0;
    std::optional<std::uint64_t> genus;
    std::optional<double> signedVolumeCubicMetres;
    bool volumeNumericRangeExceeded = false;
    // Filled only by the shell-nesting diagnostic.
    std::optional<std::uint64_t> nestingDepth;
    std::optional<std::uint64_t> parentComponentIndex;
};

} // namespace Vantrel3D
