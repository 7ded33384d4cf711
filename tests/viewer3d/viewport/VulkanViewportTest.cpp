#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QExposeEvent>
#include <QFocusEvent>
#include <QJsonObject>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QRunnable>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

using Vantrel3D::VulkanViewport;

QStringList vulkanViewportEventNames(const VulkanViewport& viewport)
{
    QStringList names;
    for (const QJsonValue& entry : viewport.diagnostics.lifecycleLog)
        names.append(entry.toObject().value(QStringLiteral("event")).toString());
    return names;
}

TEST(VulkanViewport, ConstructionDefaults)
{
    VulkanViewport viewport;
    EXPECT_TRUE(viewport.demandTimer.isActive());
    EXPECT_EQ(viewport.demandTimer.interval(), 50);
    EXPECT_FALSE(viewport.demandTimer.isSingleShot());
    EXPECT_EQ(viewport.terrainDemand.pool.maxThreadCount(), 1);
    EXPECT_TRUE(viewport.terrainDemand.completionCallback);
    EXPECT_EQ(viewport.terrainDemand.meshRevision, 0u);
    EXPECT_FALSE(viewport.terrainDemand.job);
    EXPECT_EQ(viewport.terrainDemand.view.heightScale, 1.0f);
    EXPECT_EQ(viewport.terrainDemand.view.lodThreshold, 0.75f);
    EXPECT_TRUE(viewport.terrainDemand.view.viewProjection.isIdentity());

    EXPECT_EQ(viewport.scene.revision, 0u);
    EXPECT_EQ(viewport.scene.mesh.revision, 0u);
    EXPECT_EQ(viewport.terrainQueryGrid.readinessIndex, -1);
    EXPECT_EQ(viewport.models.placed.revision, 1u);
    EXPECT_EQ(viewport.models.pointCloud.revision, 1u);
    EXPECT_EQ(viewport.models.analysis.revision, 1u);
    EXPECT_TRUE(viewport.models.analysisVisible);
    EXPECT_FALSE(viewport.presentation.timeFilter.enabled);
    EXPECT_EQ(viewport.presentation.timeFilter.fromField, QStringLiteral("valid_from"));
    EXPECT_EQ(viewport.presentation.timeFilter.toField, QStringLiteral("valid_to"));
    EXPECT_EQ(viewport.presentation.appearanceRevision, 0u);
    EXPECT_EQ(viewport.display.heightScale, 1.0f);
    EXPECT_EQ(viewport.display.terrainDisplayMode, 0);
    EXPECT_FALSE(viewport.display.buildingShadows);
    for (const Vantrel3D::LayerAppearance& layer : viewport.display.layers) {
        EXPECT_TRUE(layer.visible);
        EXPECT_EQ(layer.opacity, 1.0f);
        EXPECT_FALSE(layer.colour.isValid());
    }
    EXPECT_EQ(viewport.camera.state.yaw, 35.0f);
    EXPECT_EQ(viewport.camera.state.pitch, 45.0f);
    EXPECT_EQ(viewport.camera.state.distance, 4.0f);
    EXPECT_EQ(viewport.camera.drag, Vantrel3D::CameraDrag::None);
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(viewport.selection.activeRange, UINT64_MAX);
    EXPECT_TRUE(viewport.imagery.detailComplete);
    EXPECT_TRUE(viewport.imagery.gpuDetail);
    EXPECT_EQ(viewport.imagery.detailRevision, 0u);
    EXPECT_TRUE(viewport.diagnostics.lifecycleLog.isEmpty());
    EXPECT_TRUE(viewport.diagnostics.lifecycleClock.isValid());
    // Qt owns the renderer it asks for.
    std::unique_ptr<QVulkanWindowRenderer> renderer(viewport.createRenderer());
    auto* terrain = dynamic_cast<Vantrel3D::TerrainRenderer*>(renderer.get());
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->viewport, &viewport);
}

TEST(VulkanViewport, ViewerWindowFlagDefaults)
{
    // A viewer window: the three model-preview flags off, the terrain
    // streaming switches on (a model-preview window is the same class with
    // these changed by its factory).
    VulkanViewport viewport;
    EXPECT_FALSE(viewport.preview.modelPreview);
    EXPECT_FALSE(viewport.preview.previewCamera);
    EXPECT_FALSE(viewport.preview.freePreviewDistance);
    EXPECT_TRUE(viewport.streaming.terrainDetailDemand);
    EXPECT_TRUE(viewport.streaming.compactTerrain);
    EXPECT_TRUE(viewport.streaming.compactFallback);
    EXPECT_TRUE(viewport.streaming.terrainHierarchy);
    EXPECT_TRUE(viewport.streaming.terrainChunks);
    EXPECT_TRUE(viewport.streaming.vectorUpload);
}

TEST(VulkanViewport, MemoryDefaults)
{
    VulkanViewport viewport;
    const Vantrel3D::ViewportMemory& memory = viewport.memory;
    EXPECT_EQ(memory.combinedGpuLimit, 805306368u);
    EXPECT_EQ(memory.geometryLimit, 536870912u);
    EXPECT_EQ(memory.imageryLimit, 268435456u);
    EXPECT_EQ(memory.texturePreparationLimit, 268435456u);
    EXPECT_EQ(memory.cpuGeometryLimit, 2147483648u);
    EXPECT_EQ(memory.frameTransferLimit, 8388608u);
    EXPECT_EQ(memory.terrainPacketLimit, 256u);
    EXPECT_EQ(memory.terrainPacketByteLimit, 32u << 20);
    EXPECT_EQ(memory.terrainPacketUploadSteps, 4u);
    EXPECT_EQ(memory.uploadBufferVertexCount, 58254u);
    EXPECT_EQ(memory.geometryBytes + memory.geometryRefusals + memory.imageryRefusals + memory.cpuGeometryRefusals, 0u);
    EXPECT_TRUE(memory.memoryMessage.isEmpty());
}

TEST(VulkanViewport, DestructionRunsTheCloseHookFirst)
{
    auto viewport = std::make_unique<VulkanViewport>();
    bool timerRunningAtHook = false;
    int hookCalls = 0;
    VulkanViewport* raw = viewport.get();
    viewport->imagery.closeHook = [&] {
        ++hookCalls;
        timerRunningAtHook = raw->demandTimer.isActive();
    };
    viewport.reset();
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(timerRunningAtHook);
}

TEST(VulkanViewport, DestructionWaitsForARunningDemandJob)
{
    auto viewport = std::make_unique<VulkanViewport>();
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    viewport->terrainDemand.pool.start([&] {
        started = true;
        QThread::msleep(200);
        finished = true;
    });
    while (!started)
        QThread::msleep(1);
    viewport.reset();
    EXPECT_TRUE(finished);
}

TEST(VulkanViewport, DestructionDeletesLiveStreamControllersOnce)
{
    auto viewport = std::make_unique<VulkanViewport>();
    QPointer<QObject> tiles = new QObject;
    QPointer<QObject> copc = new QObject;
    viewport->streams.tiles = tiles.data();
    viewport->streams.copc = copc.data();
    // The front stopped the point stream already.
    delete copc.data();
    viewport.reset();
    EXPECT_TRUE(tiles.isNull());
    EXPECT_TRUE(copc.isNull());
}

TEST(VulkanViewport, WindowAndSurfaceEventsAreRecorded)
{
    VulkanViewport viewport;
    QShowEvent show;
    QHideEvent hide;
    QWindowStateChangeEvent state(Qt::WindowNoState);
    QExposeEvent expose{QRegion()};
    QPlatformSurfaceEvent created(QPlatformSurfaceEvent::SurfaceCreated);
    QPlatformSurfaceEvent destroying(QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed);
    QEvent other(QEvent::User);
    const struct {
        QEvent* event;
        const char* name;
    } cases[] = {
        {&show, "window.show"},
        {&hide, "window.hide"},
        {&state, "window.stateChange"},
        {&expose, "window.expose"},
        {&created, "surface.created"},
        {&destroying, "surface.aboutToDestroy"},
        {&other, nullptr},
    };
    qsizetype expected = 0;
    for (const auto& c : cases) {
        QCoreApplication::sendEvent(&viewport, c.event);
        if (c.name)
            ++expected;
        ASSERT_EQ(viewport.diagnostics.lifecycleLog.size(), expected) << (c.name ? c.name : "other");
        if (c.name)
            EXPECT_EQ(vulkanViewportEventNames(viewport).last(), QString::fromLatin1(c.name));
    }
}

TEST(VulkanViewport, LifecycleEntriesHaveTheFifteenKeys)
{
    VulkanViewport viewport;
    viewport.resize(320, 200);
    viewport.scene.revision = 7;
    viewport.memory.geometryBytes = 4096;
    viewport.diagnostics.completedFrames = 3;
    viewport.diagnostics.swapchainGeneration = 2;
    viewport.diagnostics.deviceGeneration = 1;
    viewport.diagnostics.releases = 5;
    viewport.recordResourceLifecycle("resources.init.begin");
    ASSERT_EQ(viewport.diagnostics.lifecycleLog.size(), 1);
    const QJsonObject entry = viewport.diagnostics.lifecycleLog.first().toObject();
    QStringList keys = entry.keys();
    keys.sort();
    QStringList expected{QStringLiteral("sequence"), QStringLiteral("elapsedMs"), QStringLiteral("event"),
                         QStringLiteral("visible"), QStringLiteral("exposed"), QStringLiteral("windowState"),
                         QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("frame"),
                         QStringLiteral("swapchainGeneration"), QStringLiteral("generation"),
                         QStringLiteral("releases"), QStringLiteral("geometryBytes"),
                         QStringLiteral("gpuTimingAvailable"), QStringLiteral("terrainRevision")};
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(entry.value(QStringLiteral("sequence")).toInt(), 1);
    EXPECT_GE(entry.value(QStringLiteral("elapsedMs")).toDouble(), 0.0);
    EXPECT_EQ(entry.value(QStringLiteral("event")).toString(), QStringLiteral("resources.init.begin"));
    EXPECT_FALSE(entry.value(QStringLiteral("visible")).toBool(true));
    EXPECT_FALSE(entry.value(QStringLiteral("exposed")).toBool(true));
    EXPECT_EQ(entry.value(QStringLiteral("windowState")).toInt(-1), 0);
    EXPECT_EQ(entry.value(QStringLiteral("width")).toInt(), 320);
    EXPECT_EQ(entry.value(QStringLiteral("height")).toInt(), 200);
    EXPECT_EQ(entry.value(QStringLiteral("frame")).toInt(), 3);
    EXPECT_EQ(entry.value(QStringLiteral("swapchainGeneration")).toInt(), 2);
    EXPECT_EQ(entry.value(QStringLiteral("generation")).toInt(), 1);
    EXPECT_EQ(entry.value(QStringLiteral("releases")).toInt(), 5);
    EXPECT_EQ(entry.value(QStringLiteral("geometryBytes")).toInt(), 4096);
    EXPECT_FALSE(entry.value(QStringLiteral("gpuTimingAvailable")).toBool(true));
    EXPECT_EQ(entry.value(QStringLiteral("terrainRevision")).toInt(), 7);
}

TEST(VulkanViewport, LifecycleLogKeepsTheLast256)
{
    VulkanViewport viewport;
    for (int i = 0; i < 300; ++i)
        viewport.recordResourceLifecycle("swapchain.init");
    const QJsonArray& log = viewport.diagnostics.lifecycleLog;
    ASSERT_EQ(log.size(), 256);
    EXPECT_EQ(log.first().toObject().value(QStringLiteral("sequence")).toInt(), 45);
    EXPECT_EQ(log.last().toObject().value(QStringLiteral("sequence")).toInt(), 300);
}

TEST(VulkanViewport, SceneUploadErrorSetsBothTexts)
{
    VulkanViewport viewport;
    viewport.reportSceneUploadError(QStringLiteral("x"));
    EXPECT_EQ(viewport.diagnostics.sceneUploadError, QStringLiteral("x"));
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("x"));
}

TEST(VulkanViewport, ResizeAndFocusLossEndACameraDrag)
{
    VulkanViewport viewport;
    QResizeEvent resize(QSize(200, 100), QSize(100, 50));
    QFocusEvent focusOut(QEvent::FocusOut);
    for (QEvent* event : {static_cast<QEvent*>(&resize), static_cast<QEvent*>(&focusOut)}) {
        viewport.camera.drag = Vantrel3D::CameraDrag::Orbit;
        viewport.camera.dragging = true;
        QCoreApplication::sendEvent(&viewport, event);
        EXPECT_EQ(viewport.camera.drag, Vantrel3D::CameraDrag::None);
        EXPECT_FALSE(viewport.camera.dragging);
    }
}

TEST(VulkanViewport, DetailAndReservationBytes)
{
    VulkanViewport viewport;
    EXPECT_EQ(viewport.detailCpuBytes(), 0u);
    EXPECT_EQ(viewport.imageryCpuReservationBytes(), 0u);
    viewport.imagery.detailImage = QImage(10, 10, QImage::Format_RGBA8888);
    Vantrel3D::ImageryGpuTile tile;
    tile.atlas = QImage(4, 2, QImage::Format_RGBA8888);
    viewport.imagery.detailTiles = {tile, tile};
    EXPECT_EQ(viewport.detailCpuBytes(), 400u + 2 * 32u);
    viewport.imagery.reservationCallback = [](std::uint64_t) -> std::uint64_t { return 1234; };
    EXPECT_EQ(viewport.imageryCpuReservationBytes(), 1234u);
}

} // namespace
