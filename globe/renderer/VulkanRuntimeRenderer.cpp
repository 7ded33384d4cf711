#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/RuntimeBasemaps.h"
#include "globe/renderer/VectorCpuBudget.h"
#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/LocalTileSource.h"

#include <QVulkanWindow>

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

VulkanRuntimeRenderer::VulkanRuntimeRenderer(QVulkanWindow* window)
    : VulkanRuntimeRenderer(window, RuntimeOptions{})
{
}

VulkanRuntimeRenderer::VulkanRuntimeRenderer(QVulkanWindow* window, const RuntimeOptions& options)
    : m_window(window)
    , m_options(options)
    , m_colourSource(std::make_unique<HttpTileSource>())
    , m_elevationSource(std::make_unique<HttpTileSource>())
    , m_frameIntervals(std::make_unique<FrameIntervalStats>())
    , m_intervals(std::make_unique<FrameIntervalStats>())
    , m_cpu(std::make_unique<FrameIntervalStats>())
    , m_idle(std::make_unique<FrameIntervalStats>())
    , m_gpu(std::make_unique<FrameIntervalStats>())
{
    m_camera = m_options.initialCamera;
    m_atmosphereEnabled = m_options.atmosphereEnabled;
    m_terrainEnabled = m_options.terrainEnabled;
    m_basemap = m_options.basemap;
    m_exaggeration = std::clamp(m_options.terrainExaggeration, 0.3f, 4.0f);
    m_options.terrainMaxZoom = std::clamp(m_options.terrainMaxZoom, 0, 16);
    if (m_options.localElevation) {
        m_exaggeration = 1.0f;
    }
    m_tiles.max_load_factor(1.0f);
    m_elevTiles.max_load_factor(1.0f);
    m_substitutes.max_load_factor(1.0f);
}

VulkanRuntimeRenderer::~VulkanRuntimeRenderer() = default;

QList<QString> VulkanRuntimeRenderer::tileSourceNames()
{
    QList<QString> names;
    for (const RuntimeBasemap& row : runtimeBasemaps) {
        names.append(QString::fromLatin1(row.name));
    }
    return names;
}

RuntimeRenderer* createRuntimeRenderer(QVulkanWindow* window, const RuntimeOptions& options)
{
    return new VulkanRuntimeRenderer(window, options);
}

QList<QString> runtimeTileSourceNames()
{
    return VulkanRuntimeRenderer::tileSourceNames();
}

void VulkanRuntimeRenderer::setFrameViewport(float heightPixels)
{
    m_viewportHeight = heightPixels;
    m_tanHalfFov = std::tan(0.39269909f);
}

std::uint64_t VulkanRuntimeRenderer::frameCount() const
{
    return m_frameCount;
}

std::uint64_t VulkanRuntimeRenderer::resourceGeneration() const
{
    return m_resourceGeneration;
}

FrameIntervalStats::Snapshot VulkanRuntimeRenderer::frameIntervals() const
{
    return m_frameIntervals->snapshot();
}

RuntimeRenderer::FrameProfile VulkanRuntimeRenderer::frameProfile() const
{
    FrameProfile profile;
    profile.intervals = m_intervals->snapshot();
    profile.cpu = m_cpu->snapshot();
    profile.idle = m_idle->snapshot();
    profile.gpu = m_gpu->snapshot();
    profile.gpuTimestamps = m_gpuTimestamps;
    return profile;
}

int VulkanRuntimeRenderer::tileSource() const
{
    return m_basemap;
}

bool VulkanRuntimeRenderer::sunlightEnabled() const
{
    return m_options.sunlightEnabled;
}

bool VulkanRuntimeRenderer::spaceBackgroundEnabled() const
{
    return m_options.spaceBackgroundEnabled;
}

bool VulkanRuntimeRenderer::atmosphereEnabled() const
{
    return m_atmosphereEnabled;
}

} // namespace Vantrel3D::GlobeRuntime
