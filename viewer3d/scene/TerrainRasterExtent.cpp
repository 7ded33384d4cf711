#include "viewer3d/scene/TerrainRasterExtent.h"

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/RasterFrame.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr int kExtentEdgeSteps = 64;

} // namespace

Geodetic gridPixelToWgs84(const TerrainGrid& grid, double column, double row)
{
    if (!grid.transform)
        throw std::invalid_argument("Terrain grid has no horizontal transform.");
    const auto world = grid.frame.world(column, row);
    return grid.transform->toWgs84(world[0], world[1], 0.0);
}

void appendRasterExtent(const TerrainGrid& grid, TerrainMesh& mesh, int extent, const RasterFrame& frame,
                        const HorizontalTransform& transform, int width, int height)
{
    if (extent < 0 || extent >= int(mesh.rasterExtents.size()))
        throw std::invalid_argument("Invalid raster extent index.");
    if (!grid.reference)
        throw std::invalid_argument("Terrain grid has no scene reference.");
    const SceneReference& reference = *grid.reference;
    // Built apart so that a failing transform leaves the mesh as it was.
    std::vector<Vec3f> outline;
    outline.reserve(4 * (kExtentEdgeSteps + 1));
    const double w = width;
    const double h = height;
    const auto append = [&](double u, double v) {
        const auto world = frame.world(u, v);
        const Geodetic geodetic = transform.toWgs84(world[0], world[1], 0.0);
        const Vec3d render = reference.toRender(reference.toEnu(geodetic), 1.0);
        outline.push_back({float(render.x), float(render.y), float(render.z)});
    };
    for (int i = 0; i <= kExtentEdgeSteps; ++i)
        append(w * (double(i) / kExtentEdgeSteps) - 0.5, -0.5);
    for (int i = 0; i <= kExtentEdgeSteps; ++i)
        append(w - 0.5, h * (double(i) / kExtentEdgeSteps) - 0.5);
    for (int i = 0; i <= kExtentEdgeSteps; ++i)
        append((1.0 - double(i) / kExtentEdgeSteps) * w - 0.5, h - 0.5);
    for (int i = 0; i <= kExtentEdgeSteps; ++i)
        append(-0.5, (1.0 - double(i) / kExtentEdgeSteps) * h - 0.5);
    auto& target = mesh.rasterExtents[std::size_t(extent)];
    target.insert(target.end(), outline.begin(), outline.end());
}

} // namespace Vantrel3D
