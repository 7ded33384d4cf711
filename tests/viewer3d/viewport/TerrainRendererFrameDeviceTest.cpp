#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/BoundaryOverlayDeferral.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QImage>
#include <QVulkanDeviceFunctions>

#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Vantrel3D::FrameUploadBudget;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainRenderer;
using Vantrel3D::TerrainVertex;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

// A renderer whose not yet built frame parts count their calls and run what
// the test installs.
class FrameProbeRenderer : public TerrainRenderer {
public:
    using TerrainRenderer::TerrainRenderer;

    void startNextFrame() override
    {
        ++framesStarted;
        TerrainRenderer::startNextFrame();
    }
    void housekeepTextures(int) override { ++housekeepingRuns; }
    void updateBaseImageryTexture(VkCommandBuffer, int, FrameUploadBudget& imageryBudget) override
    {
        imageryLimit = imageryBudget.limitBytes;
        if (imageryLimit == 0)
            ++starvedImageryFrames;
        // What the imagery moved is charged to the frame.
        imageryBudget.consume(imageryUse);
    }
    void drawTerrainPass(VkCommandBuffer, int) override { ++terrainPasses; }
    void drawModel(VkCommandBuffer, bool, bool) override { ++modelDraws; }
    void drawBoundaryOverlay(VkCommandBuffer, int) override
    {
        ++boundaryDraws;
        if (boundary)
            std::exchange(boundary, nullptr)();
    }
    void recordTilePickPass(VkCommandBuffer commands, int slot, bool& renderPassOpen) override
    {
        if (tilePick)
            tilePick(commands, slot, renderPassOpen);
    }
    bool textureWorkOutstanding() const override { return outstanding; }

    int framesStarted = 0;
    int housekeepingRuns = 0;
    int terrainPasses = 0;
    int modelDraws = 0;
    int boundaryDraws = 0;
    bool outstanding = false;
    std::uint64_t imageryLimit = 0;
    int starvedImageryFrames = 0;
    std::uint64_t imageryUse = 0;
    // Runs once, in the next frame's boundary step.
    std::function<void()> boundary;
    std::function<void(VkCommandBuffer, int, bool&)> tilePick;
};

class FrameProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = new FrameProbeRenderer(this);
        return renderer;
    }
    FrameProbeRenderer* renderer = nullptr;
};

// A small resident terrain-only mesh: one triangle.
TerrainMesh frameProbeMesh()
{
    TerrainMesh mesh;
    mesh.revision = 7;
    mesh.vertices.resize(3);
    mesh.firstVectorVertex = 3;
    return mesh;
}

// Render-space point that the window's camera projects to the given
// normalised device position, at depth 0.5.
std::array<float, 3> frameProbeUnproject(const VulkanViewport& viewport, float x, float y)
{
    const QVector4D world = viewport.viewProjection().inverted() * QVector4D(x, y, 0.5f, 1.0f);
    return {world.x() / world.w(), world.y() / world.w(), world.z() / world.w()};
}

class TerrainRendererFrameDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    FrameProbeViewport& shownViewport(int width = 160, int height = 120)
    {
        FrameProbeViewport& viewport = makeWindow<FrameProbeViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport, width, height)) << "no Vulkan device for the window";
        EXPECT_TRUE(waitFor([&viewport] { return viewport.diagnostics.recordedFrames > 0; }))
            << "the first frame never came";
        return viewport;
    }

    // Waits until the scene geometry of the current revision is on the GPU.
    static bool uploaded(FrameProbeViewport& viewport)
    {
        return waitFor([&viewport] {
            viewport.requestUpdate();
            return viewport.geometryUpload.uploadedRevision == viewport.scene.revision
                && viewport.renderer->sceneUpload.meshBuffer != VK_NULL_HANDLE
                && !viewport.diagnostics.waitingForUpload;
        });
    }

    static QColor grabbedPixel(VulkanViewport& viewport, int x, int y)
    {
        // Qt 6.4 hands lavapipe's BGRA swap chain back with red and blue swapped.
        const QImage image = viewport.grab().rgbSwapped();
        EXPECT_FALSE(image.isNull());
        return image.isNull() ? QColor() : image.pixelColor(x, y);
    }

    static void expectColour(const QColor& colour, float r, float g, float b, int tolerance = 1)
    {
        EXPECT_NEAR(colour.red(), std::lround(r * 255.0f), tolerance);
        EXPECT_NEAR(colour.green(), std::lround(g * 255.0f), tolerance);
        EXPECT_NEAR(colour.blue(), std::lround(b * 255.0f), tolerance);
    }
};

TEST_F(TerrainRendererFrameDeviceTest, BackgroundIsNightUnlessDaylightExposureIsPositive)
{
    FrameProbeViewport& viewport = shownViewport();
    struct Case {
        QVariant exposure;
        std::array<float, 3> colour;
    };
    for (const Case& c : {Case{QVariant(0.0f), {0.035f, 0.055f, 0.085f}}, Case{QVariant(1.5f), {0.93f, 0.95f, 0.98f}},
                          Case{QVariant(-1.0f), {0.035f, 0.055f, 0.085f}}}) {
        viewport.setProperty("vantrel.daylightExposure", c.exposure);
        expectColour(grabbedPixel(viewport, 80, 60), c.colour[0], c.colour[1], c.colour[2]);
    }
}

TEST_F(TerrainRendererFrameDeviceTest, MeasurementLineAcrossTheWindowIsCyanWithDarkOutlines)
{
    FrameProbeViewport& viewport = shownViewport(320, 240);
    ASSERT_EQ(viewport.swapChainImageSize(), QSize(320, 240));
    // From x = -0.9 to 0.9 at y = 0.5 in device coordinates: row 180.
    Vantrel3D::OverlayLine& line = viewport.overlays.measurementLine;
    const std::array<float, 3> left = frameProbeUnproject(viewport, -0.9f, 0.5f);
    const std::array<float, 3> right = frameProbeUnproject(viewport, 0.9f, 0.5f);
    std::copy(left.begin(), left.end(), line.points.begin());
    std::copy(right.begin(), right.end(), line.points.begin() + 3);
    line.count = 2;
    viewport.requestUpdate();

    const QImage image = viewport.grab().rgbSwapped();
    ASSERT_FALSE(image.isNull());
    // One segment and the two end markers.
    EXPECT_EQ(viewport.overlays.measurementLineDraws, 3u);
    const int x = 160;
    const int row = 180;
    // The line centre lies between rows 179 and 180: two cyan rows each
    // side, then one dark outline row.
    for (int dy : {-2, -1, 0, 1})
        expectColour(image.pixelColor(x, row + dy), 0.0f, 0.9f, 1.0f, 2);
    for (int dy : {-3, 2})
        expectColour(image.pixelColor(x, row + dy), 0.02f, 0.02f, 0.02f, 2);
    for (int dy : {-20, 20})
        expectColour(image.pixelColor(x, row + dy), 0.035f, 0.055f, 0.085f);
    EXPECT_EQ(viewport.renderer->pickMode, false);
}

TEST_F(TerrainRendererFrameDeviceTest, SelectedPointAndAnalysisLinesCountTheirDraws)
{
    FrameProbeViewport& viewport = shownViewport();
    Vantrel3D::OverlayLine ring;
    for (int i = 0; i < 3; ++i) {
        const std::array<float, 3> p = frameProbeUnproject(viewport, i == 1 ? 0.5f : -0.5f, i == 2 ? 0.5f : -0.5f);
        std::copy(p.begin(), p.end(), ring.points.begin() + 3 * i);
    }
    ring.count = 3;
    ring.closed = true;
    viewport.overlays.analysisLines = {ring, ring};
    viewport.selection.pointPosition = Vantrel3D::Vec3f{0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(renderFrames(viewport, 2));
    // Two rings of three segments and three markers each.
    EXPECT_EQ(viewport.overlays.analysisLineDraws, 12u);
    EXPECT_EQ(viewport.overlays.measurementLineDraws, 0u);
    EXPECT_EQ(viewport.overlays.selectedPointDraws, 1u);

    viewport.overlays.analysisLines.clear();
    viewport.selection.pointPosition.reset();
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_EQ(viewport.overlays.analysisLineDraws, 0u);
    EXPECT_EQ(viewport.overlays.selectedPointDraws, 0u);
}

TEST_F(TerrainRendererFrameDeviceTest, RenderErrorStopsTheSceneButModelsAndOverlaysStillRun)
{
    FrameProbeViewport& viewport = shownViewport();
    ASSERT_TRUE(viewport.setTerrain(frameProbeMesh()));
    ASSERT_TRUE(uploaded(viewport));
    ASSERT_TRUE(renderFrames(viewport, 1));
    FrameProbeRenderer& renderer = *viewport.renderer;
    EXPECT_GT(renderer.terrainPasses, 0);

    viewport.diagnostics.renderError = QStringLiteral("Draw failed (VkResult -2)");
    ASSERT_TRUE(renderFrames(viewport, 1));
    const int passes = renderer.terrainPasses;
    const int models = renderer.modelDraws;
    const int boundaries = renderer.boundaryDraws;
    const std::uint64_t recorded = viewport.diagnostics.recordedFrames;
    ASSERT_TRUE(renderFrames(viewport, 3));
    EXPECT_EQ(renderer.terrainPasses, passes);
    EXPECT_EQ(renderer.modelDraws, models + 3 * int(viewport.diagnostics.recordedFrames - recorded));
    EXPECT_GT(renderer.boundaryDraws, boundaries);
    viewport.diagnostics.renderError.clear();
}

TEST_F(TerrainRendererFrameDeviceTest, ImageryWaitsWhileGeometryStillStreams)
{
    FrameProbeViewport& viewport = shownViewport();
    FrameProbeRenderer& renderer = *viewport.renderer;
    ASSERT_TRUE(viewport.setTerrain(frameProbeMesh()));
    ASSERT_TRUE(uploaded(viewport));
    ASSERT_TRUE(renderFrames(viewport, 1));
    // Nothing streams: imagery gets what the frame has left.
    EXPECT_EQ(renderer.imageryLimit, viewport.memory.frameTransferLimit);
    const std::uint64_t deferrals = viewport.imagery.imageryDeferrals;

    // A collected terrain packet still waits for its upload. The packet
    // channel and the demand timer may take it before a frame sees it, so
    // one is put back whenever the list is empty.
    for (int packet = 0; packet < 2; ++packet) {
        const int starved = renderer.starvedImageryFrames;
        ASSERT_TRUE(waitFor([&] {
            if (viewport.terrainDemand.ready.empty())
                viewport.terrainDemand.ready.emplace_back();
            viewport.requestUpdate();
            return renderer.starvedImageryFrames > starved;
        }));
    }
    EXPECT_GE(viewport.imagery.imageryDeferrals, deferrals + 2);

    renderer.geometryFirst = false;
    renderer.imageryUse = 1000;
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_EQ(renderer.imageryLimit, viewport.memory.frameTransferLimit);
    EXPECT_EQ(viewport.memory.frameTransferBytes, 1000u);
    viewport.terrainDemand.ready.clear();
}

TEST_F(TerrainRendererFrameDeviceTest, WhileGeometryUploadsOnlyUploadFramesAreShown)
{
    FrameProbeViewport& viewport = shownViewport();
    FrameProbeRenderer& renderer = *viewport.renderer;
    viewport.imagery.streamedUploadPending = true;
    ASSERT_TRUE(renderFrames(viewport, 1));
    const std::uint64_t recorded = viewport.diagnostics.recordedFrames;
    const int models = renderer.modelDraws;
    ASSERT_TRUE(renderFrames(viewport, 3));
    EXPECT_EQ(viewport.diagnostics.recordedFrames, recorded);
    EXPECT_EQ(renderer.modelDraws, models);
    EXPECT_TRUE(viewport.diagnostics.waitingForUpload);

    viewport.imagery.streamedUploadPending = false;
    ASSERT_TRUE(renderFrames(viewport, 2));
    EXPECT_GT(viewport.diagnostics.recordedFrames, recorded);
    EXPECT_FALSE(viewport.diagnostics.waitingForUpload);
}

TEST_F(TerrainRendererFrameDeviceTest, FramesBehindAnUploadFenceRunSlotHousekeepingOnce)
{
    FrameProbeViewport& viewport = shownViewport();
    FrameProbeRenderer& renderer = *viewport.renderer;
    int polls = 0;
    renderer.uploadWorkOverride = [] { return true; };
    renderer.fenceStatusHook = [&polls](VkResult status) { return ++polls % 3 == 0 ? status : VK_NOT_READY; };
    const std::uint64_t fenced = viewport.diagnostics.fencedFrames;
    ASSERT_TRUE(renderFrames(viewport, 4));
    EXPECT_GE(viewport.diagnostics.fencedFrames, fenced + 4);
    // A frame asked for last may still wait behind its fence.
    ASSERT_TRUE(waitFor([&viewport] { return !viewport.diagnostics.frameInProgress; }));
    EXPECT_EQ(renderer.housekeepingRuns, renderer.framesStarted);

    // Releasing the swap chain drains a pending fence and records its frame,
    // still with one housekeeping.
    renderer.fenceStatusHook = [](VkResult) { return VK_NOT_READY; };
    viewport.requestUpdate();
    ASSERT_TRUE(waitFor([&viewport] { return viewport.diagnostics.waitingForUploadFence; }));
    viewport.hide();
    ASSERT_TRUE(waitFor([&viewport] { return viewport.device() == VK_NULL_HANDLE; }));
    EXPECT_FALSE(viewport.diagnostics.frameInProgress);
    EXPECT_EQ(renderer.housekeepingRuns, renderer.framesStarted);
    renderer.uploadWorkOverride = nullptr;
    renderer.fenceStatusHook = nullptr;
}

TEST_F(TerrainRendererFrameDeviceTest, BoundaryDeferralsCountByKindAndLeaveTheFrameIntact)
{
    FrameProbeViewport& viewport = shownViewport();
    FrameProbeRenderer& renderer = *viewport.renderer;
    struct Case {
        std::function<void()> raise;
        std::array<std::uint64_t, 3> counters;
        QString message;
        bool renderError;
    };
    const std::vector<Case> cases{
        {[] { throw Vantrel3D::BoundaryTransferDeferred(); }, {1, 0, 0},
         QStringLiteral("Boundary lines deferred: staged frame transfer is pending. Keep the view still or increase "
                        "the frame upload budget."),
         false},
        {[] { throw Vantrel3D::BoundaryBudgetDeferred(); }, {1, 1, 0},
         QStringLiteral("Boundary lines deferred: shared GPU memory budget is full. Increase the GPU budget or "
                        "remove layers."),
         false},
        {[] { throw Vantrel3D::BoundaryCpuBudgetDeferred(); }, {1, 1, 1},
         QStringLiteral("Boundary lines deferred: shared CPU preparation budget is full. Increase the CPU budget or "
                        "remove layers."),
         false},
        {[] { throw std::runtime_error("Cannot allocate boundary instance buffer"); }, {1, 1, 1},
         QStringLiteral("Boundary lines deferred: shared CPU preparation budget is full. Increase the CPU budget or "
                        "remove layers."),
         true},
    };
    for (const Case& c : cases) {
        const std::uint64_t recorded = viewport.diagnostics.recordedFrames;
        renderer.boundary = c.raise;
        ASSERT_TRUE(waitFor([&] {
            viewport.requestUpdate();
            return !renderer.boundary && viewport.diagnostics.recordedFrames > recorded;
        }));
        const Vantrel3D::ViewportOverlays& overlays = viewport.overlays;
        EXPECT_EQ((std::array<std::uint64_t, 3>{overlays.boundaryTransferDeferrals, overlays.boundaryGpuDeferrals,
                                                overlays.boundaryCpuDeferrals}),
                  c.counters);
        EXPECT_EQ(overlays.boundaryMessage, c.message);
        EXPECT_EQ(viewport.diagnostics.renderError.isEmpty(), !c.renderError);
        EXPECT_FALSE(viewport.diagnostics.frameInProgress);
    }
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Cannot allocate boundary instance buffer"));
    viewport.diagnostics.renderError.clear();
}

TEST_F(TerrainRendererFrameDeviceTest, FailingTilePickPassLeavesNoRenderPassOpen)
{
    FrameProbeViewport& viewport = shownViewport();
    FrameProbeRenderer& renderer = *viewport.renderer;
    int pickPasses = 0;
    renderer.tilePick = [&](VkCommandBuffer commands, int, bool& open) {
        ++pickPasses;
        // A pass of its own on the window's framebuffer, then a failure
        // inside it.
        const QSize size = viewport.swapChainImageSize();
        std::array<VkClearValue, 2> clear{};
        clear[1].depthStencil = {1.0f, 0};
        VkRenderPassBeginInfo info{};
        info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        info.renderPass = viewport.defaultRenderPass();
        info.framebuffer = viewport.currentFramebuffer();
        info.renderArea.extent = {std::uint32_t(size.width()), std::uint32_t(size.height())};
        info.clearValueCount = 2;
        info.pClearValues = clear.data();
        renderer.deviceFunctions->vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);
        open = true;
        renderer.pickMode = true;
        throw std::runtime_error("Tile picking Vulkan allocation failed");
    };
    viewport.tilePick.pendingReadBack = [] { return QImage(); };
    viewport.tilePick.requested = true;
    ASSERT_TRUE(renderFrames(viewport, 3));
    EXPECT_EQ(pickPasses, 1);
    EXPECT_FALSE(viewport.tilePick.requested);
    EXPECT_FALSE(viewport.tilePick.pendingReadBack);
    EXPECT_FALSE(renderer.pickMode);
    EXPECT_EQ(viewport.tilePick.errorText, QStringLiteral("Tile picking Vulkan allocation failed"));
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty());
    // TearDown checks that the validation layer saw no open render pass.
}

TEST_F(TerrainRendererFrameDeviceTest, FramesStopOnceNoWorkIsOutstanding)
{
    FrameProbeViewport& viewport = shownViewport();
    FrameProbeRenderer& renderer = *viewport.renderer;
    ASSERT_TRUE(framesStop(viewport));

    // Outstanding texture work keeps frames coming without any request.
    const std::uint64_t frames = viewport.diagnostics.completedFrames;
    renderer.outstanding = true;
    viewport.requestUpdate();
    EXPECT_TRUE(waitFor([&viewport, frames] { return viewport.diagnostics.completedFrames >= frames + 5; }));

    renderer.outstanding = false;
    EXPECT_TRUE(framesStop(viewport));
}

} // namespace

namespace {

TEST_F(TerrainRendererFrameDeviceTest, FacadeTextureGoesUpOverSeveralFramesThatComeByThemselves)
{
    FrameProbeViewport& viewport = makeWindow<FrameProbeViewport>();
    QImage facade(256, 256, QImage::Format_RGBA8888);
    facade.fill(QColor(180, 120, 90));
    viewport.setProperty("vantrel.buildingFacade", facade);
    // 32 KiB per frame: the 256 KiB facade needs at least 8 frames.
    viewport.memory.frameTransferLimit = 32 * 1024;
    ASSERT_TRUE(showAndWaitForDevice(viewport));
    FrameProbeRenderer& renderer = *viewport.renderer;
    // Nobody asks for frames here: until the facade is up, each frame asks
    // for the next.
    ASSERT_TRUE(waitFor([&renderer] { return renderer.facadeTexture.descriptorSet != VK_NULL_HANDLE; }));
    EXPECT_GE(viewport.diagnostics.recordedFrames, 8u);
    EXPECT_EQ(renderer.facadeTexture.mipLevels, 9u);
    EXPECT_LE(viewport.memory.frameTransferPeakBytes, 32u * 1024u);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_TRUE(framesStop(viewport));
}

} // namespace
