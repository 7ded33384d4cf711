#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Vantrel3D::TerrainRenderer;
using Vantrel3D::VulkanViewport;

TEST(TerrainRenderer, ConstructionDefaults)
{
    VulkanViewport viewport;
    TerrainRenderer renderer(&viewport);
    EXPECT_EQ(renderer.viewport, &viewport);
    EXPECT_EQ(renderer.device, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.deviceFunctions, nullptr);
    EXPECT_TRUE(renderer.uploadFencePoll.isSingleShot());
    EXPECT_EQ(renderer.uploadFencePoll.interval(), 1);
    EXPECT_FALSE(renderer.uploadFencePoll.isActive());
    EXPECT_EQ(renderer.uploadFence, VK_NULL_HANDLE);
    EXPECT_FALSE(renderer.finishingUpload);
    EXPECT_EQ(renderer.frameTransferBudget, 0u);
    EXPECT_EQ(renderer.frameTransferBytes, 0u);
    EXPECT_EQ(renderer.frameTransferDeferrals, 0u);
    EXPECT_FALSE(renderer.frameParity);
    EXPECT_EQ(renderer.frameCounter, 0u);
    EXPECT_FALSE(renderer.lastTimingViewKeyValid);
    EXPECT_EQ(renderer.gpuTimer.queryPool, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.gpuTimer.lastSlot, -1);
    EXPECT_EQ(renderer.pipelines.pipelineLayout, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.pipelines.terrain, VK_NULL_HANDLE);
    EXPECT_TRUE(renderer.boundaryBatches.empty());
    EXPECT_FALSE(renderer.presentationBridge.active());
}

TEST(TerrainRenderer, CheckVulkanResultWritesTheRenderError)
{
    VulkanViewport viewport;
    TerrainRenderer renderer(&viewport);
    EXPECT_TRUE(renderer.checkVulkanResult(VK_SUCCESS, "Create upload fence"));
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty());
    EXPECT_FALSE(renderer.checkVulkanResult(VK_ERROR_DEVICE_LOST, "Check upload fence"));
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Check upload fence failed (VkResult -4)"));
    // Not-ready is no success either.
    EXPECT_FALSE(renderer.checkVulkanResult(VK_NOT_READY, "Queue upload fence"));
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Queue upload fence failed (VkResult 1)"));
}

TEST(TerrainRenderer, UploadWorkPendingFollowsTheUploadState)
{
    struct Case {
        const char* name;
        std::uint32_t sceneRevision;
        std::uint32_t uploaded;
        std::uint32_t uploading;
        bool inProgress;
        bool streamed;
        bool chunked;
        bool allReady;
        std::size_t terrainVertices;
        bool pending;
    };
    const Case cases[] = {
        {"empty scene", 0, 0, 0, false, false, false, false, 0, false},
        {"new revision", 2, 1, 0, false, false, false, false, 0, true},
        {"resident mesh not uploaded", 0, 0, 0, false, false, false, false, 3, true},
        {"chunks not ready", 0, 0, 0, false, false, true, false, 3, true},
        {"chunks ready", 0, 0, 0, false, false, true, true, 3, false},
        {"upload of the current revision", 4, 1, 4, true, false, false, false, 3, false},
        {"upload of a stale revision", 4, 1, 3, true, false, false, false, 3, true},
        {"streamed upload of a stale revision", 4, 4, 3, false, true, false, false, 0, true},
    };
    for (const Case& c : cases) {
        VulkanViewport viewport;
        TerrainRenderer renderer(&viewport);
        viewport.scene.revision = c.sceneRevision;
        viewport.scene.mesh.vertices.resize(c.terrainVertices);
        viewport.imagery.sceneUploadInProgress = c.inProgress;
        viewport.imagery.streamedUploadPending = c.streamed;
        viewport.imagery.terrainReadiness.fill(c.allReady);
        renderer.sceneUpload.uploadedRevision = c.uploaded;
        renderer.sceneUpload.uploadingRevision = c.uploading;
        renderer.sceneUpload.chunked = c.chunked;
        EXPECT_EQ(renderer.uploadWorkPending(), c.pending) << c.name;
    }

    VulkanViewport viewport;
    TerrainRenderer renderer(&viewport);
    renderer.uploadWorkOverride = [] { return true; };
    EXPECT_TRUE(renderer.uploadWorkPending());
}

TEST(TerrainRenderer, StageAttributionResetsOnEachSwitch)
{
    VulkanViewport viewport;
    TerrainRenderer renderer(&viewport);
    auto& d = viewport.diagnostics;

    // Without attribution nothing is listed.
    renderer.updateFrameStages(true);
    EXPECT_TRUE(d.frameStages.isEmpty());
    EXPECT_FALSE(d.frameContaminated);
    EXPECT_EQ(d.timingResetCount, 0u);

    d.stageAttribution = true;
    Vantrel3D::addTimingSample(d.cpuFrameTimes, 3.0);
    renderer.frameTransferBytes = 64;
    renderer.updateFrameStages(true);
    EXPECT_EQ(d.frameStages, (QStringList{QStringLiteral("Scene upload"), QStringLiteral("Frame transfer")}));
    EXPECT_TRUE(d.frameContaminated);
    EXPECT_EQ(d.contaminatedFrames, 1u);
    EXPECT_EQ(d.timingResetCount, 1u);
    EXPECT_EQ(d.cpuFrameTimes.count, 0u);

    // Staying contaminated resets nothing more but counts the frame.
    renderer.updateFrameStages(true);
    EXPECT_EQ(d.timingResetCount, 1u);
    EXPECT_EQ(d.contaminatedFrames, 2u);

    renderer.frameTransferBytes = 0;
    renderer.updateFrameStages(false);
    EXPECT_TRUE(d.frameStages.isEmpty());
    EXPECT_FALSE(d.frameContaminated);
    EXPECT_EQ(d.timingResetCount, 2u);
    EXPECT_EQ(d.contaminatedFrames, 2u);

    // Terrain demand work is attributed too.
    viewport.terrainDemand.ready.emplace_back();
    renderer.updateFrameStages(false);
    EXPECT_EQ(d.frameStages, QStringList{QStringLiteral("Terrain ready queue")});
    viewport.terrainDemand.ready.clear();
}

TEST(TerrainRenderer, TimingViewKeyFollowsTheView)
{
    VulkanViewport viewport;
    const QByteArray key = viewport.timingViewKey();
    EXPECT_EQ(viewport.timingViewKey(), key);
    const struct {
        const char* name;
        std::function<void(VulkanViewport&)> change;
    } changes[] = {
        {"camera", [](VulkanViewport& v) { v.camera.state.yaw += 1.0f; }},
        {"height scale", [](VulkanViewport& v) { v.display.heightScale = 2.0f; }},
        {"terrain revision", [](VulkanViewport& v) { v.scene.revision = 5; }},
        {"display mode", [](VulkanViewport& v) { v.display.terrainDisplayMode = 1; }},
        {"ramp", [](VulkanViewport& v) { v.display.terrainColourRamp = 1; }},
        {"layer opacity", [](VulkanViewport& v) { v.display.layers[1].opacity = 0.5f; }},
        {"building colour", [](VulkanViewport& v) { v.display.layers[2].colour = Qt::red; }},
        {"transfer budget", [](VulkanViewport& v) { v.memory.frameTransferLimit = 1; }},
        {"time filter", [](VulkanViewport& v) { v.presentation.timeFilter.enabled = true; }},
        {"daylight", [](VulkanViewport& v) { v.setProperty("vantrel.daylightExposure", 1.5f); }},
    };
    for (const auto& c : changes) {
        VulkanViewport changed;
        c.change(changed);
        EXPECT_NE(changed.timingViewKey(), key) << c.name;
    }
}

TEST(TerrainRenderer, ResetTimingSamplesEmptiesBothRings)
{
    VulkanViewport viewport;
    auto& d = viewport.diagnostics;
    Vantrel3D::addTimingSample(d.cpuFrameTimes, 1.0);
    Vantrel3D::addTimingSample(d.gpuFrameTimes, 2.0);
    d.lastGpuSampleClock.start();
    viewport.resetTimingSamples();
    EXPECT_EQ(d.cpuFrameTimes.count, 0u);
    EXPECT_EQ(d.gpuFrameTimes.count, 0u);
    EXPECT_EQ(d.gpuFrameTimes.last, 0.0);
    EXPECT_FALSE(d.lastGpuSampleClock.isValid());
    EXPECT_EQ(d.timingResetCount, 1u);
}

} // namespace
