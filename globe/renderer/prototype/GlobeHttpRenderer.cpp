// Construction, resources, swap-chain hooks, the frame and the status getters
// of the prototype renderer.

#include "globe/renderer/prototype/GlobeHttpRenderer.h"

#include "globe/renderer/WindowRenderPass.h"
#include "globe/renderer/prototype/LocalTileSource.h"
#include "globe/tiles/HttpTileSource.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>
#include <QVulkanWindow>

#include <algorithm>
#include <cmath>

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

void GlobeHttpRenderer::initResources()
{
    QVulkanInstance* instance = m_window->vulkanInstance();
    m_deviceFunctions = instance->deviceFunctions(m_window->device());
    if (m_options.localImagery)
        m_localImagerySource = std::make_unique<LocalTileSource>(m_options.localImagery);
    if (m_options.localElevation)
        m_localElevationSource = std::make_unique<LocalTileSource>(m_options.localElevation);
    VkPhysicalDeviceFeatures features{};
    instance->functions()->vkGetPhysicalDeviceFeatures(m_window->physicalDevice(), &features);
    m_wireframeSupported = features.fillModeNonSolid == VK_TRUE;
    updateSun();
    m_sunTimer.start();
    m_tileSourceIndex = 0;
    m_resourcesCreated = true;
}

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

void GlobeHttpRenderer::releaseResources()
{
    if (!m_resourcesCreated)
        return;
    // Cancels and joins the reads in progress.
    m_localImagerySource.reset();
    m_localElevationSource.reset();
    m_terrainVerticesDrawn = 0;
    m_frameCount = 0;
    m_deviceFunctions = nullptr;
    m_resourcesCreated = false;
}

void GlobeHttpRenderer::startNextFrame()
{
    ++m_frameCount;
    m_viewportHeight = float(m_window->swapChainImageSize().height());
    m_tanHalfFov = std::tan(0.39269909f);
    const double dt = m_sunTimer.isValid() ? double(m_sunTimer.restart()) / 1000.0 : 0.0;
    if (m_sunAuto) {
        m_sunAngle += m_sunSpeed * std::clamp(dt, 0.0, 0.1);
        updateSun();
    }
    recordClear();
    present();
    m_window->setTitle(statusText());

    const bool busy = (m_options.terrainMeshPending && m_options.terrainMeshPending())
        || (m_localImagerySource && m_localImagerySource->pending())
        || (m_localElevationSource && m_localElevationSource->pending()) || m_sunAuto;
    if (m_redrawFrames > 0)
        --m_redrawFrames;
    if (m_redrawFrames > 0 || busy)
        m_window->requestUpdate();
}

void GlobeHttpRenderer::recordClear()
{
    const QSize size = m_window->swapChainImageSize();
    VkCommandBuffer cb = m_window->currentCommandBuffer();
    Vantrel3D::GlobeRuntime::beginWindowRenderPass(m_deviceFunctions, m_window, cb, size);
    m_deviceFunctions->vkCmdEndRenderPass(cb);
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
