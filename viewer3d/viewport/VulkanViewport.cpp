#include "viewer3d/viewport/VulkanViewport.h"

#include <QDataStream>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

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

bool VulkanViewport::event(QEvent* event)
{
    if (const char* name = lifecycleEventName(event))
        recordResourceLifecycle(name);
    return QVulkanWindow::event(event);
}

void VulkanViewport::endCameraDrag()
{
    setCameraDrag(CameraDrag::None);
    camera.pendingClick = false;
}

template <typename Handler>
void VulkanViewport::runCameraEvent(const char* where, Handler&& handler)
{
    // An exception must not reach the event loop (nor a C host above it).
    const ViewportCamera saved = camera;
    try {
        handler();
    } catch (const std::exception& error) {
        camera = saved;
        if (camera.failureLoggedRevision != std::int64_t{scene.revision}) {
            camera.failureLoggedRevision = scene.revision;
            qWarning().noquote() << QStringLiteral("VulkanViewport::%1: %2")
                                        .arg(QLatin1String(where), QString::fromLocal8Bit(error.what()));
        }
    }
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
    if (event->key() != Qt::Key_Escape) {
        QVulkanWindow::keyPressEvent(event);
        return;
    }
    clearTopologyBoundaryLines();
    clearSelection();
    event->accept();
}

void VulkanViewport::mousePressEvent(QMouseEvent* event)
{
    runCameraEvent("mousePressEvent", [this, event] {
        camera.pressPosition = event->position();
        camera.lastMousePosition = event->position();
        if (event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
            camera.pendingClick = true;
            setCameraDrag(CameraDrag::None);
            return;
        }
        camera.pendingClick = false;
        beginDrag(cameraDrag(event->buttons(), event->modifiers()));
    });
}

void VulkanViewport::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF moved = event->position() - camera.pressPosition;
    const bool click = camera.pendingClick && event->button() == Qt::LeftButton
        && event->modifiers() == Qt::NoModifier
        && std::abs(moved.x()) + std::abs(moved.y()) < QGuiApplication::styleHints()->startDragDistance();
    // Any release ends the drag, even when the click's pick fails.
    endCameraDrag();
    camera.lastMousePosition = event->position();
    if (!click)
        return;
    runCameraEvent("mouseReleaseEvent", [this, event] {
        if (selection.terrainQuery) {
            if (notifications.terrainQueryClicked)
                notifications.terrainQueryClicked(event->position());
        } else if (selection.pointInspection) {
            selectPointAt(event->position());
        } else {
            selectAt(event->position());
        }
    });
}

void VulkanViewport::mouseMoveEvent(QMouseEvent* event)
{
    runCameraEvent("mouseMoveEvent", [this, event] {
        const QPointF position = event->position();
        if (camera.pendingClick) {
            const QPointF moved = position - camera.pressPosition;
            if (event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier
                && std::abs(moved.x()) + std::abs(moved.y()) < QGuiApplication::styleHints()->startDragDistance())
                return;
            camera.pendingClick = false;
        }
        const QPointF previous = camera.lastMousePosition;
        camera.lastMousePosition = position;
        const CameraDrag kind = cameraDrag(event->buttons(), event->modifiers());
        if (kind != camera.drag) {
            const CameraDrag before = camera.drag;
            beginDrag(kind);
            // A change of kind in the middle of a drag moves nothing.
            if (before != CameraDrag::None) {
                requestUpdate();
                return;
            }
        }
        const float dx = float(position.x() - previous.x());
        const float dy = float(position.y() - previous.y());
        CameraState& c = camera.state;
        switch (kind) {
        case CameraDrag::None:
            return;
        case CameraDrag::Pan: {
            QVector3D from;
            QVector3D to;
            if (pointOnPanPlane(previous, from) && pointOnPanPlane(position, to)) {
                c.x += from.x() - to.x();
                c.y += from.y() - to.y();
                c.z += from.z() - to.z();
            } else {
                // Screen-space fallback when the pan plane is not under the cursor.
                const float yaw = c.yaw * 0.017453292f;
                const float step = c.distance * 0.001f;
                c.x += (-std::cos(yaw) * dx - std::sin(yaw) * dy) * step;
                c.z += (std::sin(yaw) * dx - std::cos(yaw) * dy) * step;
            }
            break;
        }
        case CameraDrag::Zoom:
            c.distance = std::clamp(c.distance * std::exp(dy * 0.01f), 0.005f, 20.0f);
            break;
        case CameraDrag::Orbit:
            c.yaw = std::fmod(c.yaw + dx * 0.4f, 360.0f);
            c.pitch = std::clamp(c.pitch + dy * 0.4f, -85.0f, 85.0f);
            break;
        case CameraDrag::Look: {
            const QVector3D eye0 = cameraEye();
            c.yaw = std::fmod(c.yaw - dx * 0.3f, 360.0f);
            c.pitch = std::clamp(c.pitch + dy * 0.3f, -85.0f, 85.0f);
            const QVector3D shift = eye0 - cameraEye();
            c.x += shift.x();
            c.y += shift.y();
            c.z += shift.z();
            break;
        }
        }
        constrainCamera();
        requestUpdate();
    });
}

void VulkanViewport::wheelEvent(QWheelEvent* event)
{
    camera.pendingClick = false;
    if (event->modifiers() != Qt::NoModifier) {
        event->ignore();
        return;
    }
    runCameraEvent("wheelEvent", [this, event] {
        anchorOrbitToScreenCenter();
        const float delta = !event->angleDelta().isNull() ? float(event->angleDelta().y())
                                                          : 4.0f * float(event->pixelDelta().y());
        CameraState& c = camera.state;
        c.distance = std::clamp(c.distance * std::exp(-delta / 1200.0f), 0.005f, 20.0f);
        constrainCamera();
        requestUpdate();
    });
}

} // namespace Vantrel3D
