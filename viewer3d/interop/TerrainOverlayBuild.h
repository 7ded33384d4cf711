#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/geometry/Viewshed.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {
struct PlacedModel;
class SceneReference;
} // namespace Vantrel3D

namespace Vantrel3D::Interop {

// Drapes the classified cells of a viewshed over terrain triangles: each
// triangle is cut along the grid, the pieces in visible, hidden or no-data
// cells are lifted a little and coloured, and the result becomes one
// semi-transparent model.
class VANTREL_VIEWER3D_EXPORT TerrainOverlayBuild {
public:
    // Most 72-byte vertices that fit in 64 MiB.
    static constexpr std::uint64_t maxVertices = 932067;

    // `job` is copied: later calculation does not change the build.
    TerrainOverlayBuild(const Viewshed& job, std::shared_ptr<const SceneReference> reference,
                        std::uint64_t triangleCount);

    // Corners in the scene's east-north-up metres. Throws std::runtime_error
    // when the vertices would pass maxVertices.
    void addTriangle(const Vec3d& a, const Vec3d& b, const Vec3d& c);
    // The part of a triangle inside grid cell (row, column), in east-north-up
    // metres: cut in the order west, east, south, north edge.
    std::vector<Vec3d> clipToCell(const Vec3d& a, const Vec3d& b, const Vec3d& c, std::uint32_t row,
                                  std::uint32_t column) const;
    // The model with its material and bounds; null when nothing was added.
    std::shared_ptr<const PlacedModel> finish();

    Viewshed job;
    std::shared_ptr<PlacedModel> model;
    std::uint64_t nextTriangle = 0;
    std::uint64_t triangleCount = 0;
};

} // namespace Vantrel3D::Interop
