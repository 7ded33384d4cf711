// Construction, swap-chain hooks, presentation and the status getters of the
// prototype renderer.

#include "globe/renderer/prototype/GlobeHttpRenderer.h"

#include "globe/renderer/prototype/LocalTileSource.h"
#include "globe/tiles/HttpTileSource.h"

#include <QVulkanWindow>

GlobeHttpRenderer::GlobeHttpRenderer(QVulkanWindow* window, const GlobeOptions& options)
    : m_options(options)
    , m_window(window)
    , m_colourSource(std::make_unique<HttpTileSource>())
    , m_elevationSource(std::make_unique<HttpTileSource>())
    , m_camera(options.initialCamera)
    , m_terrainExaggeration(options.localElevation ? 1.0f : 1.8f)
{
}

GlobeHttpRenderer::GlobeHttpRenderer(QVulkanWindow* window)
    : GlobeHttpRenderer(window, GlobeOptions())
{
}

GlobeHttpRenderer::~GlobeHttpRenderer() = default;

void GlobeHttpRenderer::initSwapChainResources()
{
    if (m_options.onSwapChainReady)
        m_options.onSwapChainReady(*m_window);
}

void GlobeHttpRenderer::releaseSwapChainResources()
{
    if (m_options.onSwapChainReleased)
        m_options.onSwapChainReleased();
}

void GlobeHttpRenderer::present()
{
    if (m_options.presentFrame)
        m_options.presentFrame(*m_window);
    else
        m_window->frameReady();
}

std::uint32_t GlobeHttpRenderer::localElevationCompleted() const
{
    return m_localElevationSource ? m_localElevationSource->completed() : 0;
}

QString GlobeHttpRenderer::localElevationError() const
{
    return m_localElevationSource ? m_localElevationSource->error() : QString();
}

bool GlobeHttpRenderer::localElevationPending() const
{
    return m_localElevationSource && m_localElevationSource->pending();
}

QString GlobeHttpRenderer::localImageryError() const
{
    return m_localImagerySource ? m_localImagerySource->error() : QString();
}

bool GlobeHttpRenderer::localImageryPending() const
{
    return m_localImagerySource && m_localImagerySource->pending();
}

std::uint32_t GlobeHttpRenderer::localTilesCompleted() const
{
    return m_localImagerySource ? m_localImagerySource->completed() : 0;
}
