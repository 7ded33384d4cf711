#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/Vec3f.h"
#include "viewer3d/viewport/TerrainRenderer.h"

#include <QMatrix4x4>

#include <array>
#include <cstdint>
#include <vector>

// The CPU side of the topology boundary overlay: the edge checks, its
// validity, and staging of screen-space instances into a frame slot's mapped
// buffer within the frame's transfer budget.
namespace Vantrel3D {

class VulkanViewport;

inline constexpr std::size_t boundaryEdgeLimit = 50000;
// 50000 instances of 16 bytes.
inline constexpr std::uint64_t boundaryBufferByteLimit = 800000;
// CPU bytes one edge may need while a frame prepares it.
inline constexpr std::uint64_t boundaryCpuBytesPerEdge = 48;

// Throws std::runtime_error "Boundary overlay supports up to 50000 edges. Use
// GeoJSON export for this inspection." or "Invalid boundary display
// coordinate" (any coordinate infinite or NaN).
VANTREL_VIEWER3D_EXPORT void checkTopologyBoundaryEdges(const std::vector<std::array<Vec3f, 2>>& edges);

// The shown edges still belong to the placed model of the displayed scene at
// the revision they were set for. Otherwise the overlay clears itself (as
// clearTopologyBoundaryLines does) and false is returned; false too when no
// edges are shown.
VANTREL_VIEWER3D_EXPORT bool topologyBoundaryOverlayCurrent(VulkanViewport& viewport);

// One screen-space instance per edge part inside the view volume: both ends
// with y times the height scale, projected and clipped, x and y over w.
// Throws std::runtime_error "Boundary instance buffer capacity exceeded"
// beyond 50000 instances.
VANTREL_VIEWER3D_EXPORT std::vector<BoundaryLineInstance>
boundaryInstances(const std::vector<std::array<Vec3f, 2>>& edges, const QMatrix4x4& viewProjection,
                  float heightScale);

VANTREL_VIEWER3D_EXPORT bool boundaryInstancesEqual(const std::vector<BoundaryLineInstance>& a,
                                                    const std::vector<BoundaryLineInstance>& b);

enum class BoundaryStaging {
    // The buffer already holds these instances.
    Reused,
    // All bytes are in the buffer now.
    Complete,
    // The budget ran out; later frames continue.
    Partial,
};

// Figures of one staging call.
struct BoundaryStagingResult {
    BoundaryStaging state = BoundaryStaging::Reused;
    std::uint64_t bytesCopied = 0;
    // A partly staged copy of other instances was abandoned.
    bool restarted = false;
};

// Brings `instances` into the batch's mapped buffer (at least their size),
// copying at most `transferRoom` bytes and continuing where an earlier call
// stopped. Once staging starts the buffer no longer holds the old copy.
VANTREL_VIEWER3D_EXPORT BoundaryStagingResult stageBoundaryInstances(BoundaryBatch& batch,
                                                                     const std::vector<BoundaryLineInstance>& instances,
                                                                     std::uint64_t transferRoom);

} // namespace Vantrel3D
