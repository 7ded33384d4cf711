// Terrain configuration, the terrain switches and the elevation queries of
// the runtime renderer: heights come from the resident elevation tiles.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/ElevationSample.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/LocalTileSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

namespace {

// Latitude limit of the Web-Mercator tiles, about 85.0511 degrees.
constexpr double kMercatorLimit = 1.4844222297453324;
constexpr double kHighestGround = 8849.0;
constexpr double kLowestWebGround = -300.0;

// The exaggeration range; a value that is not a number keeps `current`.
float clampedExaggeration(float value, float current)
{
    return std::isnan(value) ? current : std::clamp(value, 0.3f, 4.0f);
}

} // namespace

QString VulkanRuntimeRenderer::elevationUrl(const QString& url, bool lerc)
{
    if (!lerc || url.contains(QStringLiteral("{z}"))) {
        return url;
    }
    QString base = url;
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base + QStringLiteral("/tile/{z}/{y}/{x}");
}

bool VulkanRuntimeRenderer::terrainEnabled() const
{
    return m_terrainEnabled;
}

float VulkanRuntimeRenderer::terrainExaggeration() const
{
    return m_exaggeration;
}

bool VulkanRuntimeRenderer::terrainLerc() const
{
    return m_options.terrainLerc;
}

int VulkanRuntimeRenderer::terrainMaxZoom() const
{
    return m_options.terrainMaxZoom;
}

QString VulkanRuntimeRenderer::terrainUrl() const
{
    return m_options.terrainUrl;
}

std::uint64_t VulkanRuntimeRenderer::elevationRevision() const
{
    return m_elevationRevision;
}

QString VulkanRuntimeRenderer::elevationError() const
{
    if (m_demOverlaySource && !m_demOverlaySource->error.isEmpty()) {
        return m_demOverlaySource->error;
    }
    return m_elevationSource->error();
}

void VulkanRuntimeRenderer::configureTerrain(const QString& url, int maxZoom, float exaggeration, bool lerc, bool force)
{
    const int zoom = std::clamp(maxZoom, 0, 16);
    // The exaggeration is applied by the shaders: it never drops a tile.
    const bool changed = force || url != m_options.terrainUrl || zoom != m_options.terrainMaxZoom
        || lerc != m_options.terrainLerc;
    m_options.terrainLerc = lerc;
    m_options.terrainUrl = url;
    m_options.terrainMaxZoom = zoom;
    m_exaggeration = clampedExaggeration(exaggeration, m_exaggeration);
    m_options.terrainExaggeration = m_exaggeration;
    // Before resources exist the sources are made from the stored values.
    if (changed && m_resourcesReady) {
        resetElevationCaches(zoom);
    }
    m_vectorDirty = true;
    finishTerrainChange(30, false);
}

void VulkanRuntimeRenderer::resetElevationCaches(int zoom)
{
    if (m_localElevationSource) {
        m_localElevationSource = std::make_unique<LocalTileSource>(m_options.localElevation, 1);
    }
    m_intake.clearDemOverlay();
    if (m_demOverlaySource) {
        m_demOverlaySource = std::make_unique<LocalTileSource>(m_options.demOverlay, 1);
    }
    m_elevationSource->setLercElevation(m_options.terrainLerc);
    m_elevationSource->setUrl(elevationUrl(m_options.terrainUrl, m_options.terrainLerc));
    m_intake.pendingElevation.clear();
    // Frames in flight may still sample the old heights.
    for (const auto& [key, tile] : m_elevTiles) {
        retireTexture(tile.image, tile.memory, 0, tile.imageView, tile.descriptorSet, true);
    }
    m_elevTiles.clear();
    ++m_elevationRevision;
    for (auto& [key, tile] : m_tiles) {
        const GpuTile keyed = TileSelection::makeTile(key, zoom);
        tile.elevKey = keyed.elevKey;
        tile.elevScale = keyed.elevScale;
        tile.elevOffset = keyed.elevOffset;
        tile.spikeChecked = false;
        tile.terrainStatusLogged = false;
    }
}

void VulkanRuntimeRenderer::finishTerrainChange(int frames, bool title)
{
    endPan();
    constrainCameraToTerrain(0.0);
    redraw(frames, title);
}

void VulkanRuntimeRenderer::toggleTerrain()
{
    m_terrainEnabled = !m_terrainEnabled;
    finishTerrainChange(6, true);
}

void VulkanRuntimeRenderer::adjustTerrain(float factor)
{
    m_exaggeration = clampedExaggeration(m_exaggeration * factor, m_exaggeration);
    finishTerrainChange(6, true);
}

bool VulkanRuntimeRenderer::elevationAt(Vec3 point, double& heightMetres) const
{
    // A zero or non-finite position has no direction.
    const double length = std::sqrt(point.x * point.x + point.y * point.y + point.z * point.z);
    if (!std::isfinite(length) || length <= 0.0) {
        return false;
    }
    const double latitude = std::asin(std::clamp(point.z / length, -1.0, 1.0));
    if (std::abs(latitude) > kMercatorLimit) {
        return false;
    }
    constexpr double pi = std::numbers::pi;
    const double longitude = std::atan2(point.y, point.x);
    const double mercator = std::asinh(std::tan(latitude));
    const int start = m_options.localElevation ? 14 : m_options.terrainMaxZoom;
    for (int z = start; z >= 0; --z) {
        const double n = std::ldexp(1.0, z);
        const double fx = n * (longitude + pi) / (2.0 * pi);
        const double fy = n * (1.0 - mercator / pi) / 2.0;
        const int tx = int(std::clamp(std::floor(fx), 0.0, n - 1.0));
        const int ty = int(std::clamp(std::floor(fy), 0.0, n - 1.0));
        const auto found = m_elevTiles.find(TileKey{z, tx, ty});
        if (found == m_elevTiles.end() || found->second.state != 2) {
            continue;
        }
        if (sampleTerrariumHeight(found->second.pixels, (fx - tx) * 256.0 - 0.5, (fy - ty) * 256.0 - 0.5,
                heightMetres)) {
            return true;
        }
    }
    return false;
}

std::optional<double> VulkanRuntimeRenderer::displayedGroundHeightAt(Vec3 point) const
{
    if (!m_terrainEnabled) {
        return 0.0;
    }
    double height = 0.0;
    if (!elevationAt(point, height) || !std::isfinite(height)) {
        return std::nullopt;
    }
    if (webTerrariumElevation()) {
        height = std::clamp(height, 0.0, kHighestGround);
    }
    return double(m_exaggeration) * height;
}

std::pair<double, double> VulkanRuntimeRenderer::rasterTerrainHeightRange() const
{
    const double scale = m_terrainEnabled ? std::abs(double(m_exaggeration)) : 0.0;
    const auto& range = m_options.demHeightRange;
    if (m_options.demOverlay && !m_options.networkEnabled && !m_options.localElevation && range
        && std::isfinite(range->first) && std::isfinite(range->second) && range->second >= range->first) {
        return {(std::min(0.0, range->first) + kLowestWebGround) * scale, std::max(0.0, range->second) * scale};
    }
    if (!webTerrariumElevation()) {
        return {-33068.0 * scale, 32768.0 * scale};
    }
    return {kLowestWebGround * scale, kHighestGround * scale};
}

std::optional<std::pair<double, double>> VulkanRuntimeRenderer::residentRasterTerrainHeightRange(bool withMargin) const
{
    if (m_options.terrainMeshProvider) {
        return std::nullopt;
    }
    if (!m_terrainEnabled) {
        return std::pair<double, double>{0.0, 0.0};
    }
    const double exaggeration = m_exaggeration;
    const bool web = webTerrariumElevation();
    double low = 0.0;
    double high = 0.0;
    for (const auto& [key, tile] : m_elevTiles) {
        if (tile.state != 2) {
            continue;
        }
        if (!tile.rangeValid) {
            std::pair<double, double> band = rasterTerrainHeightRange();
            if (!withMargin) {
                band.first -= kLowestWebGround * exaggeration;
            }
            return band;
        }
        const double tileLow = web ? std::clamp(tile.minHeight, 0.0, kHighestGround) : tile.minHeight;
        const double tileHigh = web ? std::clamp(tile.maxHeight, 0.0, kHighestGround) : tile.maxHeight;
        low = std::min(low, tileLow);
        high = std::max(high, tileHigh);
    }
    const double margin = withMargin ? kLowestWebGround : 0.0;
    return std::pair<double, double>{(low + margin) * exaggeration, high * exaggeration};
}

} // namespace Vantrel3D::GlobeRuntime
