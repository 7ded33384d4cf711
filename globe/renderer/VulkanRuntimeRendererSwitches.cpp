// Shading switches, the sun, frame statistics reset and the status line.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/GlobeStatusLine.h"
#include "globe/renderer/RuntimeBasemaps.h"
#include "globe/tiles/RuntimeLog.h"
#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/HttpTileSource.h"

#include <QVulkanWindow>

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

void VulkanRuntimeRenderer::redraw(int frames, bool title)
{
    m_redrawFrames = frames;
    if (m_window == nullptr) {
        return;
    }
    if (title) {
        m_window->setTitle(statusText());
    }
    m_window->requestUpdate();
}

void VulkanRuntimeRenderer::adjustAtmosphere(float factor)
{
    m_atmosphereFalloff = std::clamp(factor * m_atmosphereFalloff, 0.5f, 200.0f);
    redraw(4, true);
}

void VulkanRuntimeRenderer::toggleAtmosphere()
{
    m_atmosphereEnabled = !m_atmosphereEnabled;
    redraw(4, true);
}

void VulkanRuntimeRenderer::toggleSpaceBackground()
{
    m_options.spaceBackgroundEnabled = !m_options.spaceBackgroundEnabled;
    if (m_window != nullptr) {
        m_window->requestUpdate();
    }
}

void VulkanRuntimeRenderer::setSunlight(bool enabled)
{
    m_options.sunlightEnabled = enabled;
    redraw(6, false);
}

void VulkanRuntimeRenderer::toggleSun()
{
    m_sunAnimating = !m_sunAnimating;
    m_sunTimer.restart();
    redraw(4, true);
}

void VulkanRuntimeRenderer::stepSun(float delta)
{
    m_sunAngle += double(delta);
    updateSun();
    redraw(4, true);
}

void VulkanRuntimeRenderer::updateSun()
{
    const float x = std::cos(float(m_sunAngle));
    const float y = std::sin(float(m_sunAngle));
    const float z = 0.36f;
    const float length = std::sqrt(x * x + y * y + z * z);
    m_sunDirection = {x / length, y / length, z / length};
}

void VulkanRuntimeRenderer::toggleLogDepth()
{
    m_logDepth = !m_logDepth;
    redraw(4, true);
}

void VulkanRuntimeRenderer::toggleWireframe()
{
    if (!m_fillModeNonSolid) {
        runtimeLog(QStringLiteral("[WIREFRAME] fillModeNonSolid not supported by this GPU/driver - ignoring toggle"));
        return;
    }
    m_wireframe = !m_wireframe;
    redraw(6, true);
}

void VulkanRuntimeRenderer::resetFrameIntervals()
{
    ++m_timingEpoch; // timestamps still in flight belong to the old epoch
    m_frameIntervals->clear();
    m_intervals->clear();
    m_cpu->clear();
    m_idle->clear();
    m_gpu->clear();
    m_frameIntervalTimer.invalidate();
    m_previousCpuMs = 0.0;
    m_frameRequested = false;
}

QString VulkanRuntimeRenderer::basemapName(int index)
{
    const int row = clampBasemapIndex(index);
    return row < 0 ? QStringLiteral("No basemap") : QString::fromLatin1(runtimeBasemaps[std::size_t(row)].name);
}

QString VulkanRuntimeRenderer::statusText() const
{
    GlobeStatusFields fields;
    fields.basemap = basemapName(m_basemap);
    fields.distance = m_camera.distance;
    fields.pitch = m_camera.pitch;
    fields.viewportHeight = m_viewportHeight;
    fields.tanHalfFov = m_tanHalfFov;
    fields.drawn = std::uint64_t(std::max(m_selectionSize, 0));
    fields.cached = m_colourTilesCached;
    fields.httpDone = m_colourSource->doneCount();
    fields.httpFailed = m_colourSource->failedCount();
    fields.httpInflight = m_colourSource->inflightCount();
    fields.waitingUploads = m_intake.pendingColour.size() + m_intake.pendingElevation.size();
    fields.logDepth = m_logDepth;
    fields.atmosphere = m_atmosphereEnabled;
    fields.sunAuto = m_sunAnimating;
    fields.sunAngle = m_sunAngle;
    fields.terrainEnabled = m_terrainEnabled;
    fields.exaggeration = m_exaggeration;
    fields.wireframe = m_wireframe;
    return globeStatusLine(QStringLiteral("Vantrel.Globe.Prototype P1"), fields);
}

} // namespace Vantrel3D::GlobeRuntime
