#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/viewport/TerrainRenderer.h"

#include <QDataStream>
#include <QEvent>
#include <QJsonObject>
#include <QPlatformSurfaceEvent>

namespace Vantrel3D {

namespace {

constexpr qsizetype lifecycleLogLimit = 256;
constexpr int demandTickMs = 50;

const char* lifecycleEventName(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        return "window.show";
    case QEvent::Hide:
        return "window.hide";
    case QEvent::WindowStateChange:
        return "window.stateChange";
    case QEvent::Expose:
        return "window.expose";
    case QEvent::PlatformSurface:
        return static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
                == QPlatformSurfaceEvent::SurfaceCreated
            ? "surface.created"
            : "surface.aboutToDestroy";
    default:
        return nullptr;
    }
}

} // namespace

VulkanViewport::VulkanViewport()
    : QVulkanWindow(nullptr)
{
    diagnostics.lifecycleClock.start();
    // Colours are written as they are: sRGB conversions happen in the
    // shaders, and tile picking reads ids back from the swap chain.
    setPreferredColorFormats({VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM});
    terrainDemand.completionCallback = [this] { tickTerrainDemand(); };
    demandTimer.setInterval(demandTickMs);
    QObject::connect(&demandTimer, &QTimer::timeout, this, [this] { tickTerrainDemand(); });
    demandTimer.start();
}

VulkanViewport::~VulkanViewport()
{
    // The imagery stream goes first: it reads this window until its end.
    if (imagery.closeHook) {
        auto hook = std::move(imagery.closeHook);
        imagery.closeHook = nullptr;
        hook();
    }
    demandTimer.stop();
    terrainDemand.stop();
    if (streams.tiles)
        delete streams.tiles.data();
    if (streams.copc)
        delete streams.copc.data();
    // Qt releases the renderer's resources when the surface goes. Done here,
    // while the state the renderer reads still exists; the base destructor
    // would do it only after the members are gone.
    destroy();
}

QVulkanWindowRenderer* VulkanViewport::createRenderer()
{
    return new TerrainRenderer(this);
}

void VulkanViewport::resetTimingSamples()
{
    clearTimingSamples(diagnostics.cpuFrameTimes);
    clearTimingSamples(diagnostics.gpuFrameTimes);
    diagnostics.lastGpuSampleClock.invalidate();
    ++diagnostics.timingResetCount;
    requestUpdate();
}

QByteArray VulkanViewport::timingViewKey() const
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    // The inputs of the view-projection matrix stand for it.
    const CameraState& c = camera.state;
    out << c.yaw << c.pitch << c.distance << c.x << c.y << c.z << preview.modelPreview << preview.previewCamera
        << preview.freePreviewDistance << property("vantrel.architecturalNearFraction").toFloat();
    out << swapChainImageSize() << quint64(scene.revision) << display.heightScale << display.terrainDisplayMode
        << display.terrainColourRamp;
    for (const LayerAppearance& layer : display.layers)
        out << layer.visible << layer.opacity;
    out << display.layers[std::size_t(DisplayLayer::Terrain)].colour
        << display.layers[std::size_t(DisplayLayer::Buildings)].colour;
    out << quint64(memory.frameTransferLimit) << !presentation.filters.isEmpty() << presentation.timeFilter.enabled
        << presentation.timeFilter.instant;
    out << display.buildingShadows << property("vantrel.daylightExposure").toFloat() << devicePixelRatio()
        << sampleCountFlagBits();
    return key;
}

void VulkanViewport::recordResourceLifecycle(const char* event)
{
    QJsonArray& log = diagnostics.lifecycleLog;
    while (log.size() >= lifecycleLogLimit)
        log.removeFirst();
    ++diagnostics.lifecycleSequence;
    QJsonObject entry;
    entry.insert(QStringLiteral("sequence"), static_cast<double>(diagnostics.lifecycleSequence));
    entry.insert(QStringLiteral("elapsedMs"), static_cast<double>(diagnostics.lifecycleClock.elapsed()));
    entry.insert(QStringLiteral("event"), QString::fromLatin1(event));
    entry.insert(QStringLiteral("visible"), isVisible());
    entry.insert(QStringLiteral("exposed"), isExposed());
    entry.insert(QStringLiteral("windowState"), static_cast<int>(windowState()));
    entry.insert(QStringLiteral("width"), width());
    entry.insert(QStringLiteral("height"), height());
    entry.insert(QStringLiteral("frame"), static_cast<double>(diagnostics.completedFrames));
    entry.insert(QStringLiteral("swapchainGeneration"), static_cast<double>(diagnostics.swapchainGeneration));
    entry.insert(QStringLiteral("generation"), static_cast<double>(diagnostics.deviceGeneration));
    entry.insert(QStringLiteral("releases"), static_cast<double>(diagnostics.releases));
    entry.insert(QStringLiteral("geometryBytes"), static_cast<double>(memory.geometryBytes));
    entry.insert(QStringLiteral("gpuTimingAvailable"), diagnostics.gpuTimingAvailable);
    entry.insert(QStringLiteral("terrainRevision"), static_cast<double>(scene.revision));
    log.append(entry);
}

void VulkanViewport::reportSceneUploadError(QString message)
{
    diagnostics.renderError = message;
    diagnostics.sceneUploadError = std::move(message);
}

std::uint64_t VulkanViewport::detailCpuBytes() const
{
    std::uint64_t bytes = static_cast<std::uint64_t>(imagery.detailImage.sizeInBytes());
    for (const ImageryGpuTile& tile : imagery.detailTiles)
        bytes += static_cast<std::uint64_t>(tile.atlas.sizeInBytes());
    return bytes;
}

std::uint64_t VulkanViewport::imageryCpuReservationBytes() const
{
    return imagery.reservationCallback ? imagery.reservationCallback(0) : 0;
}

void VulkanViewport::tickTerrainDemand()
{
    // Planning joins with the demand queue; until then a tick only keeps the
    // runtime idle.
}

bool VulkanViewport::event(QEvent* event)
{
    if (const char* name = lifecycleEventName(event))
        recordResourceLifecycle(name);
    return QVulkanWindow::event(event);
}

void VulkanViewport::endCameraDrag()
{
    camera.drag = CameraDrag::None;
    camera.dragging = false;
}

void VulkanViewport::resizeEvent(QResizeEvent* event)
{
    endCameraDrag();
    QVulkanWindow::resizeEvent(event);
}

void VulkanViewport::focusOutEvent(QFocusEvent* event)
{
    endCameraDrag();
    QVulkanWindow::focusOutEvent(event);
}

void VulkanViewport::keyPressEvent(QKeyEvent* event)
{
    QVulkanWindow::keyPressEvent(event);
}

void VulkanViewport::mousePressEvent(QMouseEvent* event)
{
    QVulkanWindow::mousePressEvent(event);
}

void VulkanViewport::mouseReleaseEvent(QMouseEvent* event)
{
    QVulkanWindow::mouseReleaseEvent(event);
}

void VulkanViewport::mouseMoveEvent(QMouseEvent* event)
{
    QVulkanWindow::mouseMoveEvent(event);
}

void VulkanViewport::wheelEvent(QWheelEvent* event)
{
    QVulkanWindow::wheelEvent(event);
}

} // namespace Vantrel3D
