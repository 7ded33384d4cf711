#include "viewer3d/scene/TerrainLoadingSupport.h"

#include "viewer3d/geometry/LargeBufferReserve.h"
#include "viewer3d/scene/GdalRegistrationMutex.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <mutex>
#include <stdexcept>

namespace Vantrel3D {

using Vantrel::Formats::Common::Gdal::GdalElevationProvider;

std::unique_ptr<GdalElevationProvider> createElevationProvider()
{
    std::lock_guard<std::mutex> lock(gdalRegistrationMutex());
    return std::make_unique<GdalElevationProvider>();
}

void reserveTerrainVertices(TerrainMesh& mesh, std::uint64_t count)
{
    if (count <= mesh.vertices.capacity())
        return;
    const std::uint64_t geometry = terrainGeometryCpuBytes(mesh);
    const std::uint64_t limit = mesh.cpuGeometryLimitBytes;
    // count * 72 > headroom, without forming the product.
    if (geometry > limit || count > (limit - geometry) / sizeof(TerrainVertex)) {
        throw std::runtime_error(
            "CPU geometry memory limit reached. Reduce terrain resolution or load a smaller area.");
    }
    reserveLargeBuffer(mesh.vertices, count);
}

} // namespace Vantrel3D
