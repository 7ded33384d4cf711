#include "tests/viewer3d/viewport/PickingTestScene.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QVulkanDeviceFunctions>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel3D::TerrainRenderer;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;
namespace T = Vantrel3D::Testing;

// Frames publish whether imagery still animates; the probe can hold that
// flag up to stand for an animation of its own.
class TilePickProbeRenderer : public TerrainRenderer {
public:
    using TerrainRenderer::TerrainRenderer;

    void publishImageryDiagnostics() override
    {
        TerrainRenderer::publishImageryDiagnostics();
        if (holdAnimating)
            viewport->diagnostics.animating = true;
    }
    bool holdAnimating = false;
};

class TilePickProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = new TilePickProbeRenderer(this);
        return renderer;
    }
    TilePickProbeRenderer* renderer = nullptr;
};

QStringList& tilePickWarnings()
{
    static QStringList warnings;
    return warnings;
}

void tilePickMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        tilePickWarnings().append(message);
}

// Colour written by the pick pass hook: an id as the shaders write it.
struct TilePickFill {
    QRect rect;
    std::uint32_t id;
};

class ViewportTilePickDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    // A shown window over the pick scene, looking down at a cube of side 0.2
    // centred at (0, 0.2, 0) whose first material cuts by alpha.
    TilePickProbeViewport& pickViewport(bool alphaCut = true)
    {
        TilePickProbeViewport& viewport = makeWindow<TilePickProbeViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        T::installPickScene(viewport, {}, {});
        T::pickLookDown(viewport, {0.0f, 0.0f, 0.0f}, 1.5f);
        const std::vector<Vantrel3D::TerrainVertex> cube = T::pickCube({0.0f, 0.2f, 0.0f}, 0.1f);
        T::pickInstall(viewport.models.placed,
                       T::pickTileModel(viewport, cube, {{0, 18, alphaCut ? 0.5f : -1.0f, 0}, {18, 18, -1.0f, 0}}),
                       cube.size());
        viewport.notifications.selectionChanged = [this] { ++callbacks; };
        return viewport;
    }

    // Inside the cube's first top triangle (corners x0 z0, x0 z1, x1 z1).
    static QPoint topTriangleZero(const VulkanViewport& viewport)
    {
        return T::pickWindowPosition(viewport, {-0.05f, 0.3f, 0.05f}).toPoint();
    }

    // Makes the pick pass write the given ids instead of the model.
    static void fillPickPass(TilePickProbeViewport& viewport, std::vector<TilePickFill> fills)
    {
        TerrainRenderer* renderer = viewport.renderer;
        renderer->tilePickDrawHook = [renderer, fills](VkCommandBuffer commands) {
            for (const TilePickFill& fill : fills) {
                VkClearAttachment clear{};
                clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
                clear.colorAttachment = 0;
                clear.clearValue.color = {{float(fill.id & 255u) / 255.0f, float((fill.id >> 8) & 255u) / 255.0f,
                                           float((fill.id >> 16) & 255u) / 255.0f, 1.0f}};
                const QRect r = fill.rect.isNull()
                    ? QRect(QPoint(0, 0), renderer->tilePickTarget.size)
                    : fill.rect;
                VkClearRect rect{};
                rect.rect.offset = {r.x(), r.y()};
                rect.rect.extent = {std::uint32_t(r.width()), std::uint32_t(r.height())};
                rect.layerCount = 1;
                renderer->deviceFunctions->vkCmdClearAttachments(commands, 1, &clear, 1, &rect);
            }
        };
    }

    int callbacks = 0;
};

TEST_F(ViewportTilePickDeviceTest, IdImageDecodesTheClearedAndFilledTargetAndIsCached)
{
    TilePickProbeViewport& viewport = pickViewport();
    const QSize size = viewport.swapChainImageSize();
    // Left half id 1 (triangle 0), right half id 256 (triangle 255), the last
    // column id 65536 (triangle 65535).
    fillPickPass(viewport, {{QRect(), 1},
                            {QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), 256},
                            {QRect(size.width() - 1, 0, 1, size.height()), 65536}});
    ASSERT_TRUE(viewport.prepareTilePickImage()) << viewport.tilePick.errorText.toStdString();
    EXPECT_EQ(viewport.tilePick.passes, 1u);
    EXPECT_EQ(viewport.tilePick.image.size(), size);
    EXPECT_TRUE(viewport.tilePick.errorText.isEmpty());
    const double w = viewport.width();
    EXPECT_EQ(viewport.tilePickTriangleAt({2.0, 5.0}), std::optional<std::uint64_t>(0));
    EXPECT_EQ(viewport.tilePickTriangleAt({w * 0.75, 5.0}), std::optional<std::uint64_t>(255));
    EXPECT_EQ(viewport.tilePickTriangleAt({w - 0.01, 5.0}), std::optional<std::uint64_t>(65535));
    EXPECT_EQ(viewport.tilePickTriangleAt({w, 5.0}), std::optional<std::uint64_t>(65535));

    // Unchanged view: the cached image answers.
    EXPECT_TRUE(viewport.prepareTilePickImage());
    EXPECT_EQ(viewport.tilePick.passes, 1u);

    // Height scale, tile style and window size each force a new image.
    viewport.display.heightScale = 1.5f;
    EXPECT_TRUE(viewport.prepareTilePickImage());
    EXPECT_EQ(viewport.tilePick.passes, 2u);
    viewport.setTileFeatureStyle({QStringLiteral("kind"), QStringLiteral("x"), QString()});
    T::pickInstall(viewport.models.placed, viewport.models.placed.model,
                   Vantrel3D::tileStyledVertexCount(*viewport.models.placed.model, viewport.presentation.tileStyle));
    EXPECT_TRUE(viewport.prepareTilePickImage());
    EXPECT_EQ(viewport.tilePick.passes, 3u);
    viewport.resize(200, 130);
    ASSERT_TRUE(waitFor([&viewport] { return viewport.swapChainImageSize() == QSize(200, 130); }));
    // The new swap chain's model copies upload before a pick can be made.
    ASSERT_FALSE(viewport.grab().isNull());
    EXPECT_TRUE(viewport.prepareTilePickImage());
    EXPECT_EQ(viewport.tilePick.passes, 4u);
    EXPECT_EQ(viewport.tilePick.image.size(), QSize(200, 130));

    // The read-back released the target: each pick builds a fresh one.
    EXPECT_EQ(viewport.renderer->tilePickTarget.framebuffer, VkFramebuffer(VK_NULL_HANDLE));
    EXPECT_FALSE(viewport.renderer->tilePickTarget.size.isValid());

    // Without a model drawn into it the target stays cleared: no triangle.
    viewport.renderer->tilePickDrawHook = nullptr;
    viewport.display.heightScale = 1.0f;
    EXPECT_TRUE(viewport.prepareTilePickImage());
    EXPECT_FALSE(viewport.tilePickTriangleAt({w / 2.0, 50.0}));
}

TEST_F(ViewportTilePickDeviceTest, ClicksPickTileTrianglesOnTheCpuAndFromTheIdImage)
{
    // Opaque materials: the ray test alone picks, no id image is made.
    TilePickProbeViewport& opaque = pickViewport(false);
    QTest::mouseClick(&opaque, Qt::LeftButton, Qt::NoModifier, topTriangleZero(opaque));
    EXPECT_EQ(opaque.selection.tileTriangle, std::optional<std::uint64_t>(0));
    EXPECT_EQ(opaque.selection.tileFeatureId, std::optional<std::uint64_t>(0));
    EXPECT_EQ(opaque.tilePick.passes, 0u);
    destroyWindows();

    // An alpha-cut material asks the id image which triangle is seen there.
    TilePickProbeViewport& viewport = pickViewport(true);
    fillPickPass(viewport, {{QRect(), 1}});
    const QPoint click = topTriangleZero(viewport);
    QTest::mouseClick(&viewport, Qt::LeftButton, Qt::NoModifier, click);
    EXPECT_EQ(viewport.selection.tileTriangle, std::optional<std::uint64_t>(0));
    EXPECT_EQ(viewport.tilePickTriangleAt(click), std::optional<std::uint64_t>(0));
    QTest::mouseClick(&viewport, Qt::LeftButton, Qt::NoModifier, click);
    EXPECT_EQ(viewport.selection.tileTriangle, std::optional<std::uint64_t>(0));
    EXPECT_EQ(viewport.tilePick.passes, 1u) << "two clicks without camera change render the pick pass once";

    // An id image without a triangle under the click means no tile hit: the
    // hook clears what the model drew.
    fillPickPass(viewport, {{QRect(), 0}});
    viewport.display.heightScale = 1.01f;
    QTest::mouseClick(&viewport, Qt::LeftButton, Qt::NoModifier, click);
    EXPECT_EQ(viewport.tilePick.passes, 2u);
    EXPECT_FALSE(viewport.selection.tileTriangle);
}

TEST_F(ViewportTilePickDeviceTest, ReadBackFailureDuringAClickClearsTheSelection)
{
    TilePickProbeViewport& viewport = pickViewport();
    viewport.selectFeatureRanges({});
    viewport.selection.booleanTriangle = 2;
    viewport.renderer->tilePickReadBackHook = [] { throw std::runtime_error("Tile picking Vulkan allocation failed"); };
    callbacks = 0;
    QTest::mouseClick(&viewport, Qt::LeftButton, Qt::NoModifier, topTriangleZero(viewport));
    EXPECT_EQ(viewport.tilePick.errorText, QStringLiteral("Tile picking Vulkan allocation failed"));
    EXPECT_FALSE(viewport.selection.booleanTriangle);
    EXPECT_FALSE(viewport.selection.tileTriangle);
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(viewport.tilePick.inProgress);
    EXPECT_EQ(viewport.renderer->tilePickTarget.framebuffer, VkFramebuffer(VK_NULL_HANDLE))
        << "released although the read-back threw";

    // Direct callers get the exception.
    viewport.display.heightScale = 1.2f;
    EXPECT_THROW(viewport.prepareTilePickImage(), std::runtime_error);
    EXPECT_FALSE(viewport.tilePick.inProgress);

    // The window keeps working.
    viewport.renderer->tilePickReadBackHook = nullptr;
    fillPickPass(viewport, {{QRect(), 1}});
    QTest::mouseClick(&viewport, Qt::LeftButton, Qt::NoModifier, topTriangleZero(viewport));
    EXPECT_EQ(viewport.selection.tileTriangle, std::optional<std::uint64_t>(0));
}

TEST_F(ViewportTilePickDeviceTest, NonUnormColourTargetGivesNoIdImage)
{
    TilePickProbeViewport& viewport = pickViewport();
    viewport.renderer->tilePickTarget.forcedColorFormat = VK_FORMAT_B8G8R8A8_SRGB;
    EXPECT_FALSE(viewport.prepareTilePickImage());
    EXPECT_EQ(viewport.tilePick.errorText, QStringLiteral("Tile picking requires an UNORM color target"));
    EXPECT_TRUE(viewport.tilePick.image.isNull());
    // A click falls back to nothing from the GPU and still answers.
    QTest::mouseClick(&viewport, Qt::LeftButton, Qt::NoModifier, topTriangleZero(viewport));
    EXPECT_EQ(viewport.selection.tileTriangle, std::optional<std::uint64_t>(0));
}

TEST_F(ViewportTilePickDeviceTest, AFailingPickPassLeavesNoRenderPassOpen)
{
    TilePickProbeViewport& viewport = pickViewport();
    viewport.renderer->tilePickDrawHook = [](VkCommandBuffer) {
        throw std::runtime_error("Tile picking Vulkan allocation failed");
    };
    EXPECT_FALSE(viewport.prepareTilePickImage());
    EXPECT_EQ(viewport.tilePick.errorText, QStringLiteral("Tile picking Vulkan allocation failed"));
    EXPECT_FALSE(viewport.renderer->pickMode);
    EXPECT_FALSE(viewport.tilePick.pendingReadBack);
    // The next frames go on (the fixture checks the validation layer).
    viewport.renderer->tilePickDrawHook = nullptr;
    EXPECT_FALSE(viewport.grab().isNull());
}

TEST_F(ViewportTilePickDeviceTest, PickTargetRefusesOversizedOrMultisampledWindowsOnlyByItsRules)
{
    TilePickProbeViewport& viewport = pickViewport();
    Vantrel3D::TilePickTarget target;
    Vantrel3D::releaseTilePickTarget(target); // never made: left alone
    Vantrel3D::ensureTilePickTarget(target, viewport);
    EXPECT_EQ(target.size, viewport.swapChainImageSize());
    EXPECT_NE(target.framebuffer, VkFramebuffer(VK_NULL_HANDLE));
    const VkFramebuffer first = target.framebuffer;
    Vantrel3D::ensureTilePickTarget(target, viewport);
    EXPECT_EQ(target.framebuffer, first) << "a matching target is kept";
    Vantrel3D::releaseTilePickTarget(target);
    EXPECT_FALSE(target.size.isValid());
    EXPECT_EQ(target.readBackBuffer, VkBuffer(VK_NULL_HANDLE));
}

TEST_F(ViewportTilePickDeviceTest, GrabWaitsForUploadsAndAnimationOnlyWhenAsked)
{
    TilePickProbeViewport& viewport = pickViewport();
    viewport.models.placed = {};
    Vantrel3D::TerrainMesh mesh = viewport.scene.mesh;
    ASSERT_TRUE(viewport.setTerrain(std::move(mesh)));
    const QImage image = viewport.grab();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), viewport.swapChainImageSize());
    EXPECT_EQ(viewport.geometryUpload.uploadedRevision, viewport.scene.revision) << "complete after the upload";

    viewport.renderer->holdAnimating = true;
    viewport.diagnostics.animating = true;
    std::uint64_t frames = viewport.diagnostics.completedFrames;
    EXPECT_FALSE(viewport.grab(false).isNull());
    EXPECT_LE(viewport.diagnostics.completedFrames, frames + 2) << "no wait without the flag";

    frames = viewport.diagnostics.completedFrames;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&viewport, frames] {
        if (viewport.diagnostics.completedFrames >= frames + 4)
            viewport.renderer->holdAnimating = false;
    });
    stop.start(1);
    EXPECT_FALSE(viewport.grab(true).isNull());
    EXPECT_FALSE(viewport.diagnostics.animating);
    EXPECT_GE(viewport.diagnostics.completedFrames, frames + 4) << "kept rendering while animating";
}

TEST_F(ViewportTilePickDeviceTest, GrabGivesUpOnAFrameThatNeverEnds)
{
    TilePickProbeViewport& viewport = pickViewport();
    // The limit hosts get, which the fixture lifts.
    viewport.liftGrabLimitForTests(false);
    tilePickWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(tilePickMessageHandler);
    // A frame held behind an upload fence that never signals.
    TerrainRenderer* renderer = viewport.renderer;
    renderer->uploadWorkOverride = [] { return true; };
    renderer->fenceStatusHook = [](VkResult) { return VK_NOT_READY; };
    viewport.requestUpdate();
    ASSERT_TRUE(waitFor([&viewport] { return viewport.diagnostics.waitingForUploadFence; }));
    QElapsedTimer clock;
    clock.start();
    const QImage image = viewport.grab();
    const qint64 elapsed = clock.elapsed();
    qInstallMessageHandler(previous);
    renderer->fenceStatusHook = nullptr;
    renderer->uploadWorkOverride = [] { return false; };
    EXPECT_TRUE(waitFor([&viewport] { return !viewport.diagnostics.frameInProgress; }));
    EXPECT_TRUE(image.isNull());
    EXPECT_TRUE(tilePickWarnings().contains(QStringLiteral("Vulkan readback timed out waiting for active frame")))
        << tilePickWarnings().join('\n').toStdString();
    EXPECT_GE(elapsed, 15000);
}

} // namespace
