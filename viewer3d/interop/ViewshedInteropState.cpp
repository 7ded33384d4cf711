#include "viewer3d/interop/ViewshedInteropState.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/TerrainOverlayBuild.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QVector3D>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <exception>
#include <utility>
#include <vector>

namespace Vantrel3D::Interop {

namespace {

constexpr int sliceIntervalMs = 15;
constexpr std::uint64_t calculationStepsPerSlice = 256;
constexpr std::uint64_t overlayTrianglesPerSlice = 1024;

bool jobComplete(const Viewshed& job)
{
    return !job.cells.empty() && job.nextCell == job.cells.size();
}

} // namespace

ViewshedInteropState::ViewshedInteropState(ViewerController& viewerController, VulkanViewport* viewport)
    : controller(viewerController)
    , m_viewport(viewport)
{
    calculationTimer.setInterval(sliceIntervalMs);
    overlayTimer.setInterval(sliceIntervalMs);
    connect(&calculationTimer, &QTimer::timeout, this, [this] { advanceCalculation(); });
    connect(&overlayTimer, &QTimer::timeout, this, [this] { advanceOverlay(); });
}

ViewshedInteropState::~ViewshedInteropState() = default;

void ViewshedInteropState::syncScene()
{
    std::shared_ptr<const SceneReference> current = controller.reference();
    if (current == scene)
        return;
    scene = std::move(current);
    hasObserver = false;
    resetResults();
    controller.clearMeasurementLine();
}

void ViewshedInteropState::resetResults()
{
    calculationTimer.stop();
    job = Viewshed{};
    clearOverlay();
    message = hasObserver ? QStringLiteral(u"Ready — calculate with current settings.")
                          : QStringLiteral("Select an observer on the terrain.");
}

void ViewshedInteropState::placeObserverMarker()
{
    if (!scene || !hasObserver)
        return;
    const Vec3d eye{observer.x, observer.y, observer.z + observerHeight};
    if (!controller.setMeasurementLine(scene, {observer, eye}, false))
        throw std::runtime_error("Observer marker rejected. Reload terrain.");
}

void ViewshedInteropState::advanceCalculation()
{
    try {
        syncScene();
        if (!scene || job.cells.empty())
            return;
        const std::shared_ptr<const SceneReference> sampled = scene;
        ViewerController& viewer = controller;
        advanceViewshed(job, *sampled, [&viewer, sampled](float x, float z) {
            return viewer.terrainRenderHeight(sampled, x, z);
        }, calculationStepsPerSlice);
        if (jobComplete(job)) {
            calculationTimer.stop();
            message = QStringLiteral("Complete");
            startOverlay();
        }
    } catch (const std::exception& failure) {
        resetResults();
        message = QString::fromUtf8(failure.what());
    }
}

void ViewshedInteropState::captureObserver(QPointF position, const std::shared_ptr<const SceneReference>& clickScene)
{
    if (!capture || !clickScene || clickScene != controller.reference())
        return;
    try {
        syncScene();
        const std::optional<QVector3D> point = controller.terrainPointAt(position);
        if (!point) {
            message = QStringLiteral("Click inside the loaded terrain.");
            return;
        }
        observer = scene->fromRender(Vec3d{point->x(), point->y(), point->z()}, controller.heightScale());
        hasObserver = true;
        capture = false;
        controller.setTerrainQueryEnabled(false);
        resetResults();
        placeObserverMarker();
    } catch (const std::exception& failure) {
        message = QString::fromUtf8(failure.what());
    }
}

const char* ViewshedInteropState::snapshotJson()
{
    syncScene();
    QJsonArray cells;
    for (const std::uint8_t code : job.cells)
        cells.append(int(code));
    QJsonObject object;
    object.insert(QStringLiteral("cells"), cells);
    object.insert(QStringLiteral("width"), qint64(job.cellsPerSide));
    object.insert(QStringLiteral("radius"), job.radius);
    object.insert(QStringLiteral("processed"), qint64(job.nextCell));
    object.insert(QStringLiteral("running"), calculationTimer.isActive());
    object.insert(QStringLiteral("complete"), jobComplete(job));
    object.insert(QStringLiteral("capture"), capture);
    object.insert(QStringLiteral("hasObserver"), hasObserver);
    object.insert(QStringLiteral("cellSpacing"), job.cellSize);
    object.insert(QStringLiteral("maxRaySpacing"), job.maxRayStep);
    object.insert(QStringLiteral("message"), message);
    object.insert(QStringLiteral("overlayMessage"), overlayMessage);
    if (hasObserver && scene) {
        const Geodetic position = scene->fromEnu(observer);
        object.insert(QStringLiteral("longitude"), position.longitude);
        object.insert(QStringLiteral("latitude"), position.latitude);
    }
    snapshot = Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact);
    return snapshot.constData();
}

void ViewshedInteropState::startOverlay()
{
    overlayTimer.stop();
    if (job.cells.empty() || !scene)
        return;
    const std::uint64_t triangles = controller.terrainTriangleCount(scene);
    overlayBuild = std::make_unique<TerrainOverlayBuild>(job, scene, triangles);
    overlayMessage = QStringLiteral(u"Preparing terrain overlay…");
    overlayTimer.start();
}

void ViewshedInteropState::clearOverlay()
{
    overlayTimer.stop();
    overlayBuild.reset();
    overlayModel.reset();
    showOverlayModel(nullptr);
    overlayMessage.clear();
}

void ViewshedInteropState::advanceOverlay()
{
    try {
        syncScene();
        if (!overlayBuild || !scene) {
            overlayTimer.stop();
            return;
        }
        TerrainOverlayBuild& build = *overlayBuild;
        const std::uint64_t last = std::min(build.nextTriangle + overlayTrianglesPerSlice, build.triangleCount);
        while (build.nextTriangle < last) {
            const std::uint64_t index = build.nextTriangle++;
            if (const std::optional<std::array<Vec3d, 3>> triangle = controller.terrainTriangle(scene, index))
                build.addTriangle((*triangle)[0], (*triangle)[1], (*triangle)[2]);
        }
        const std::uint64_t percent = build.triangleCount == 0 ? 100 : build.nextTriangle * 100 / build.triangleCount;
        overlayMessage = QStringLiteral("Preparing terrain overlay: %1%").arg(percent);
        if (build.nextTriangle != build.triangleCount)
            return;
        overlayTimer.stop();
        overlayModel = build.finish();
        overlayBuild.reset();
        showOverlayModel(overlayVisible ? overlayModel : nullptr);
        overlayMessage = QStringLiteral("Terrain overlay ready (55% opacity).");
    } catch (const std::exception& failure) {
        overlayTimer.stop();
        overlayBuild.reset();
        overlayMessage = QString::fromUtf8(failure.what());
    }
}

void ViewshedInteropState::setOverlayVisible(bool visible)
{
    syncScene();
    overlayVisible = visible;
    showOverlayModel(visible ? overlayModel : nullptr);
}

void ViewshedInteropState::yieldToOtherTool()
{
    capture = false;
    calculationTimer.stop();
    clearOverlay();
}

std::shared_ptr<const PlacedModel> ViewshedInteropState::shownOverlay() const
{
    return m_viewport ? m_viewport->models.analysis.model : nullptr;
}

void ViewshedInteropState::showOverlayModel(std::shared_ptr<const PlacedModel> model)
{
    if (m_viewport)
        m_viewport->setAnalysisModel(std::move(model));
}

} // namespace Vantrel3D::Interop
