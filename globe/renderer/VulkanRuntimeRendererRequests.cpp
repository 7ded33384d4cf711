// Requests for the colour and elevation tiles the frame's selection needs,
// within the in-flight and per-frame limits of the HTTP sources.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/vector/Vec3Math.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/LocalTileSource.h"

#include <QDateTime>
#include <QtMath>

#include <algorithm>
#include <tuple>
#include <unordered_set>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr int kMaxInflight = 32;
constexpr int kMaxRequestsPerFrame = 24;

// What a blank basemap composites the raster overlay over.
DecodedTile syntheticBase(const TileKey& key)
{
    DecodedTile tile{key, std::vector<std::uint8_t>(kTileBytes)};
    for (std::size_t i = 0; i < kTileBytes; i += 4) {
        tile.bytes[i] = 26;
        tile.bytes[i + 1] = 33;
        tile.bytes[i + 2] = 51;
        tile.bytes[i + 3] = 255;
    }
    return tile;
}

} // namespace

bool VulkanRuntimeRenderer::blankBasemap() const
{
    return m_basemap < 0 && !m_options.localImagery && m_options.customTileUrl.isEmpty();
}

void VulkanRuntimeRenderer::requestTex(GpuTile& tile, const TileKey& key)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_localImagerySource) {
        if (tile.state == 0 && m_localImagerySource->request(key)) {
            tile.state = 1;
            tile.requestedAtMs = now;
        }
        return;
    }
    if (!blankBasemap()) {
        if (!m_options.networkEnabled || tile.state != 0 || m_colourSource->inflightCount() >= kMaxInflight
            || m_colourRequestsThisFrame >= kMaxRequestsPerFrame) {
            return;
        }
        m_colourSource->request(key,
            LonLatRect{qRadiansToDegrees(tile.west), qRadiansToDegrees(tile.east), qRadiansToDegrees(tile.south),
                qRadiansToDegrees(tile.north)});
        tile.state = 1;
        tile.requestedAtMs = now;
        ++m_colourRequestsThisFrame;
        return;
    }
    if (m_rasterOverlaySource && !m_intake.rawBasemapTiles.contains(key)) {
        m_intake.rawBasemapTiles.emplace(key, syntheticBase(key));
    }
}

void VulkanRuntimeRenderer::requestElev(const TileKey& key)
{
    if (!m_terrainEnabled) {
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_demOverlaySource && !m_intake.demRequested.contains(key) && m_demOverlaySource->request(key)) {
        m_intake.demRequested.insert(key);
    }
    if (m_localElevationSource) {
        ElevTile& tile = m_elevTiles[key];
        if (tile.state == 0 && m_localElevationSource->request(key)) {
            tile.state = 1;
            tile.requestedAtMs = now;
        }
        return;
    }
    if (!m_options.networkEnabled || !m_options.customTileUrl.isEmpty()) {
        return;
    }
    ElevTile& tile = m_elevTiles[key];
    const bool requested
        = m_demOverlaySource ? m_intake.elevationHttpRequested.contains(key) : tile.state != 0;
    if (requested || m_elevationSource->inflightCount() >= kMaxInflight
        || m_elevationRequestsThisFrame >= kMaxRequestsPerFrame) {
        return;
    }
    m_elevationSource->request(key, LonLatRect{});
    if (m_demOverlaySource) {
        m_intake.elevationHttpRequested.insert(key);
    }
    if (tile.state != 2) {
        tile.state = 1;
    }
    tile.requestedAtMs = now;
    ++m_elevationRequestsThisFrame;
}

void VulkanRuntimeRenderer::requestRasterOverlays(const std::vector<TileKey>& selection)
{
    // Selected tiles first, then those nearest the camera target, coarse first.
    const std::unordered_set<TileKey> selected(selection.begin(), selection.end());
    struct Wanted {
        bool notSelected;
        double distance;
        TileKey key;
    };
    std::vector<Wanted> wanted;
    for (const auto& [key, tile] : m_tiles) {
        if (tile.lastUsed == m_frameCount) {
            const Vec3 offset = sub(tile.center, m_camera.target);
            wanted.push_back({!selected.contains(key), dot(offset, offset), key});
        }
    }
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) {
        return std::tie(a.notSelected, a.distance, a.key.z, a.key.y, a.key.x)
            < std::tie(b.notSelected, b.distance, b.key.z, b.key.y, b.key.x);
    });
    std::vector<TileKey> keys;
    keys.reserve(wanted.size());
    for (const Wanted& w : wanted) {
        keys.push_back(w.key);
    }
    for (const TileKey& dropped : m_rasterOverlaySource->prioritize(keys)) {
        m_intake.overlayRequested.erase(dropped);
    }
    for (const TileKey& key : keys) {
        if (!m_intake.overlayRequested.contains(key) && m_rasterOverlaySource->request(key)) {
            m_intake.overlayRequested.insert(key);
        }
    }
}

} // namespace Vantrel3D::GlobeRuntime
