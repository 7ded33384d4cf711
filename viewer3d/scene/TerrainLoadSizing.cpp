#include "viewer3d/scene/TerrainLoadSizing.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

std::int64_t terrainHierarchyTileCount(int width, int height)
{
    if (width < 2 || height < 2)
        return 0;
    const std::uint64_t tiles = ((std::uint64_t(width) + 6) / 8) * ((std::uint64_t(height) + 6) / 8);
    if (tiles > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error("Terrain hierarchy index limit exceeded.");
    return std::int64_t(tiles);
}

std::uint64_t terrainScratchBytes(QSize lattice, bool withImagery)
{
    const int width = lattice.width();
    const int height = lattice.height();
    if (width < 2 || height < 2)
        throw std::runtime_error("Invalid terrain scratch dimensions");
    const std::uint64_t perPoint = withImagery ? 48 : 32;
    const std::uint64_t points = std::uint64_t(width) * std::uint64_t(height);
    if (points > std::numeric_limits<std::uint64_t>::max() / perPoint)
        throw std::runtime_error("Terrain scratch size overflow");
    // Below the per-point check's limit, so this sum and product fit too.
    const std::uint64_t window = std::uint64_t(std::min(height, 132)) * std::uint64_t(std::min(width, 132));
    return std::max(perPoint * points, (window + points) * 8);
}

} // namespace Vantrel3D
