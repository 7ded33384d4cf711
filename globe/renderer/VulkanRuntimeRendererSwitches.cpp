// Shading switches, the sun, frame statistics reset and the status line.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/RuntimeBasemaps.h"
#include "globe/renderer/RuntimeLog.h"
#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/HttpTileSource.h"

#include <QVulkanWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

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
    const double distance = m_camera.distance;
    const double r = (double(m_viewportHeight) * std::numbers::pi / 8.0)
        / (double(m_tanHalfFov) * 2.0 * distance * 20.0);
    int zoom = 0;
    if (r > 1.0) {
        zoom = static_cast<int>(std::log2(r) + 0.5);
    }
    zoom = std::clamp(zoom, 0, kMaxZoom);
    const double altitude = distance * 6378137.0;
    const long tilt = std::lround(m_camera.pitch * 180.0 / std::numbers::pi);
    QString sun = QStringLiteral("auto");
    if (!m_sunAnimating) {
        const double s = std::fmod(m_sunAngle * 180.0 / std::numbers::pi, 360.0);
        const long azimuth = static_cast<long>(std::fmod(s + 360.5, 360.0));
        sun = QString::number(azimuth) + QChar(0x00B0);
    }
    const QString terrain = m_terrainEnabled
        ? QString::number(double(m_exaggeration), 'f', 1) + QChar(0x00D7)
        : QStringLiteral("off");
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    return QStringLiteral("Vantrel.Globe.Prototype P1 [%1]  |  z~%2  alt ~%3 m  tilt %4\u00B0  |  %5 drawn, %6 cached  |  "
                          "http: %7 ok / %8 fail / %9 inflight  |  gpu: %15 waiting  |  log-depth %10  atmo %11  sun "
                          "%12  terr %13  wire %14  |  L-drag  R-drag  wheel  T D R A [ ] S , . E - = W")
        .arg(basemapName(m_basemap))
        .arg(zoom)
        .arg(altitude, 0, 'g', 3)
        .arg(tilt)
        .arg(m_selectionSize)
        .arg(m_colourTilesCached)
        .arg(m_colourSource->doneCount())
        .arg(m_colourSource->failedCount())
        .arg(m_colourSource->inflightCount())
        .arg(onOff(m_logDepth))
        .arg(onOff(m_atmosphereEnabled))
        .arg(sun)
        .arg(terrain)
        .arg(onOff(m_wireframe))
        .arg(qulonglong(m_intake.pendingColour.size() + m_intake.pendingElevation.size()));
}

} // namespace Vantrel3D::GlobeRuntime
