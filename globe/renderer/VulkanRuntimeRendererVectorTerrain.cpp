// The terrain the vector drape reads: the frame's cached colour tiles with
// their elevation sources, tiles built from a key where none is cached, and
// height samples taken the way the terrain is displayed.

#include "globe/renderer/DisplayedHeight.h"
#include "globe/renderer/ElevationSample.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double kHighestWebGround = 8849.0;

bool readyElevation(const ElevTile& tile)
{
    return tile.state == 2 && tile.pixels.size() == std::size_t(256) * 256 * 4;
}

double sampledHeight(const std::vector<std::uint8_t>& pixels, bool webTerrarium, double ex, double ey)
{
    if (webTerrarium)
        return std::clamp(bilinearTerrariumHeight(pixels, ex, ey), 0.0, kHighestWebGround);
    double metres = 0.0;
    return sampleTerrariumHeight(pixels, ex * 256.0 - 0.5, ey * 256.0 - 0.5, metres, 0.0) ? metres : 0.0;
}

// The elevation tile a run of grid corners samples: neighbouring corners
// share it, so it is looked up once per change of tile.
struct DrapeElevation {
    bool valid = false;
    TileKey key;
    const std::vector<std::uint8_t>* pixels = nullptr;
};

} // namespace

VectorDrapeTile VulkanRuntimeRenderer::drapeTileOf(TileKey key, const GpuTile& tile) const
{
    VectorDrapeTile drape;
    drape.key = key;
    drape.elevKey = tile.elevKey;
    drape.west = tile.west;
    drape.east = tile.east;
    drape.south = tile.south;
    drape.north = tile.north;
    drape.southEdge = tile.southEdge;
    drape.northEdge = tile.northEdge;
    drape.elevOffset = {double(tile.elevOffset[0]), double(tile.elevOffset[1])};
    drape.elevScale = double(tile.elevScale);
    if (m_terrainEnabled) {
        const auto elevation = m_elevTiles.find(tile.elevKey);
        if (elevation != m_elevTiles.end() && readyElevation(elevation->second))
            drape.revision = elevation->second.revision;
    }
    return drape;
}

std::optional<VectorDrapeTile> VulkanRuntimeRenderer::directDrapeTile(TileKey key) const
{
    VectorDrapeTile drape = VectorDrape::keyTile(key);
    const int cap = m_options.localElevation ? 14 : m_options.terrainMaxZoom;
    for (int z = std::min(cap, key.z); z >= 0; --z) {
        const int d = key.z - z;
        const TileKey source{z, key.x >> d, key.y >> d};
        const auto elevation = m_elevTiles.find(source);
        if (elevation == m_elevTiles.end() || !readyElevation(elevation->second))
            continue;
        const double scale = 1.0 / std::ldexp(1.0, d);
        drape.elevKey = source;
        drape.elevOffset = {(key.x - std::ldexp(double(source.x), d)) * scale,
            (key.y - std::ldexp(double(source.y), d)) * scale};
        drape.elevScale = scale;
        drape.revision = elevation->second.revision;
        return drape;
    }
    return std::nullopt;
}

VectorDrape::Terrain VulkanRuntimeRenderer::vectorDrapeTerrain(
    const std::vector<TileKey>& frameTiles, std::unordered_map<TileKey, VectorDrapeTile>& drapeTiles) const
{
    drapeTiles.clear();
    VectorDrape::Terrain terrain;
    terrain.enabled = m_terrainEnabled;
    terrain.exaggeration = m_exaggeration;
    for (const TileKey& key : frameTiles) {
        const auto cached = m_tiles.find(key);
        if (cached == m_tiles.end())
            continue;
        drapeTiles.insert_or_assign(key, drapeTileOf(key, cached->second));
        terrain.maxZoom = std::max(terrain.maxZoom, key.z);
    }
    terrain.cached = [&drapeTiles](const TileKey& key) -> const VectorDrapeTile* {
        const auto found = drapeTiles.find(key);
        return found == drapeTiles.end() ? nullptr : &found->second;
    };
    terrain.direct = [this](const TileKey& key) { return directDrapeTile(key); };
    // The elevation tiles do not change while a frame's preparation runs.
    auto last = std::make_shared<DrapeElevation>();
    const bool webTerrarium = webTerrariumElevation();
    terrain.height = [this, last, webTerrarium](const VectorDrapeTile& tile, double ex, double ey) {
        if (!last->valid || !(last->key == tile.elevKey)) {
            const auto elevation = m_elevTiles.find(tile.elevKey);
            const bool ready = m_terrainEnabled && elevation != m_elevTiles.end() && readyElevation(elevation->second);
            *last = DrapeElevation{true, tile.elevKey, ready ? &elevation->second.pixels : nullptr};
        }
        return last->pixels != nullptr ? sampledHeight(*last->pixels, webTerrarium, ex, ey) : 0.0;
    };
    return terrain;
}

} // namespace Vantrel3D::GlobeRuntime
