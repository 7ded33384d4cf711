#include "viewer3d/tiles/QuantizedMeshGeodeticTile.h"

#include "viewer3d/geometry/Geodetic.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/SceneReference.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

void checkCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load(std::memory_order_relaxed))
        throw std::runtime_error("Quantized-mesh decode cancelled");
}

} // namespace

std::array<double, 4> QuantizedMeshGeodeticTile::bounds() const
{
    if (static_cast<std::uint32_t>(z) > 24)
        throw std::runtime_error("Quantized-mesh zoom out of range");
    const std::int64_t columns = std::int64_t(1) << (z + 1);
    const std::int64_t rows = std::int64_t(1) << z;
    if (x < 0 || x >= columns || y < 0 || y >= rows)
        throw std::runtime_error("Quantized-mesh TMS tile out of range");
    const double size = std::ldexp(180.0, -z);
    return {x * size - 180.0, y * size - 90.0, (x + 1) * size - 180.0, (y + 1) * size - 90.0};
}

std::vector<Vec3d> quantizedMeshEcef(const QuantizedMesh& mesh, QuantizedMeshGeodeticTile tile,
                                     const HeightReference& heights, const std::atomic<bool>& cancel)
{
    checkCancel(cancel);
    const std::array<double, 4> box = tile.bounds();
    if (heights.datum == HeightDatum::Unknown)
        throw std::runtime_error("Quantized-mesh height datum must be explicit");
    // Tile heights are metres already; a scaling reference would distort them.
    if (heights.unit != QLatin1String("m") || heights.scale != 1.0 || heights.offset != 0.0)
        throw std::runtime_error("Quantized-mesh heights are already metres");
    if (heights.datum == HeightDatum::Orthometric && !heights.geoid)
        throw std::runtime_error("Quantized-mesh orthometric heights require a geoid");

    const double west = box[0];
    const double south = box[1];
    const double east = box[2];
    const double north = box[3];
    const double heightRange = mesh.maximumHeight - mesh.minimumHeight;
    std::vector<Vec3d> positions;
    positions.reserve(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        if (i % 1024 == 0)
            checkCancel(cancel);
        const QuantizedMeshVertex& vertex = mesh.vertices[i];
        // 32767 lies exactly on the east and north edges and the maximum height.
        const double longitude = (east - west) * vertex.u / 32767.0 + west;
        const double latitude = (north - south) * vertex.v / 32767.0 + south;
        const double h = heightRange * vertex.height / 32767.0 + mesh.minimumHeight;
        const double height = heights.ellipsoidal(h, longitude, latitude);
        positions.push_back(SceneReference::geodeticToEcef(Geodetic{longitude, latitude, height}));
    }
    checkCancel(cancel);
    return positions;
}

} // namespace Vantrel3D
