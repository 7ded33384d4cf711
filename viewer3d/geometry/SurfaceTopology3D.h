#pragma once

#include "viewer3d/geometry/Geometry3DValidation.h"
#include "viewer3d/geometry/SurfaceBoundarySegment3D.h"
#include "viewer3d/geometry/SurfaceComponent3D.h"
#include "viewer3d/geometry/SurfaceContacts3D.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vantrel3D {

// Combinatorial structure of a triangle surface, by vertex index (no welding
// of equal positions). The member order is part of the interface.
struct SurfaceTopology3D {
    Geometry3DValidation validation;
    // Only the full surface inspection fills it.
    std::optional<SurfaceContacts3D> surfaceContacts;
    bool vertexManifold = false;
    std::uint64_t usedVertices = 0;
    std::uint64_t boundaryLoops = 0;
    std::uint64_t nonCycleBoundaryComponents = 0;
    std::uint64_t uniqueEdges = 0;
    std::uint64_t triangles = 0;
    std::uint64_t edgeConnectedComponents = 0;
    // In the order of each component's first triangle.
    std::vector<SurfaceComponent3D> components;
    // Component index of each triangle.
    std::vector<std::uint64_t> triangleComponents;
    std::string nestingStatus = "not-requested";
    std::uint64_t nestingWork = 0;
    // Ascending by (lower vertex index, higher vertex index).
    std::vector<SurfaceBoundarySegment3D> boundarySegments;
};

} // namespace Vantrel3D
