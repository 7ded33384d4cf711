#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QColor>
#include <QImage>
#include <QVector4D>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Vantrel3D::PlacedModel;
using Vantrel3D::TerrainRenderer;
using Vantrel3D::Vec3f;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

class BoundaryOverlayViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = new TerrainRenderer(this);
        return renderer;
    }
    TerrainRenderer* renderer = nullptr;
};

// Render-space point (y unexaggerated at height scale 1) that the camera
// projects to the normalised device position, at depth 0.5.
Vec3f boundaryDeviceUnproject(const VulkanViewport& viewport, float x, float y)
{
    const QVector4D p = viewport.viewProjection().inverted() * QVector4D(x, y, 0.5f, 1.0f);
    return Vec3f{p.x() / p.w(), p.y() / p.w(), p.z() / p.w()};
}

bool boundaryDeviceNear(QRgb pixel, int r, int g, int b)
{
    return std::abs(qRed(pixel) - r) <= 12 && std::abs(qGreen(pixel) - g) <= 12 && std::abs(qBlue(pixel) - b) <= 12;
}

class TopologyBoundaryOverlayDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    // A shown window with an empty scene of its own reference and a placed
    // model of that scene.
    BoundaryOverlayViewport& shownViewport()
    {
        BoundaryOverlayViewport& viewport = makeWindow<BoundaryOverlayViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport, 160, 120)) << "no Vulkan device for the window";
        auto reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 46.0, 0.0});
        viewport.scene.mesh.reference = reference;
        model = std::make_shared<PlacedModel>();
        model->reference = reference;
        viewport.models.placed.model = model;
        return viewport;
    }

    // One horizontal edge across the middle of the window, from x = -0.5 to
    // 0.5 in device coordinates.
    std::vector<std::array<Vec3f, 2>> middleEdge(const VulkanViewport& viewport) const
    {
        return {{boundaryDeviceUnproject(viewport, -0.5f, 0.0f), boundaryDeviceUnproject(viewport, 0.5f, 0.0f)}};
    }

    std::shared_ptr<PlacedModel> model;
};

TEST_F(TopologyBoundaryOverlayDeviceTest, EdgesAppearAsDarkOutlinedCyanQuads)
{
    BoundaryOverlayViewport& viewport = shownViewport();
    viewport.showTopologyBoundaryLines(model, middleEdge(viewport));
    ASSERT_TRUE(renderFrames(viewport, 2));
    EXPECT_TRUE(viewport.overlays.boundaryDrawn);
    EXPECT_EQ(viewport.overlays.boundaryDrawnInstances, 1u);
    EXPECT_TRUE(viewport.overlays.boundaryMessage.isEmpty()) << viewport.overlays.boundaryMessage.toStdString();
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();

    const QImage image = viewport.grab().rgbSwapped().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    const int w = image.width();
    const int h = image.height();
    const int middle = h / 2;
    // The quad is 12 px high: cyan inside, dark near its long edges, and the
    // background outside the edge's extent.
    EXPECT_TRUE(boundaryDeviceNear(image.pixel(w / 2, middle), 0, 230, 255)) << std::hex << image.pixel(w / 2, middle);
    bool darkSeen = false;
    for (int y = middle - 6; y <= middle + 6; ++y)
        darkSeen = darkSeen || boundaryDeviceNear(image.pixel(w / 2, y), 5, 5, 5);
    EXPECT_TRUE(darkSeen);
    EXPECT_FALSE(boundaryDeviceNear(image.pixel(w / 8, middle), 0, 230, 255));
    EXPECT_FALSE(boundaryDeviceNear(image.pixel(w / 2, middle - 20), 0, 230, 255));
}

TEST_F(TopologyBoundaryOverlayDeviceTest, AStillViewReusesTheCopiedInstances)
{
    BoundaryOverlayViewport& viewport = shownViewport();
    viewport.showTopologyBoundaryLines(model, middleEdge(viewport));
    ASSERT_TRUE(renderFrames(viewport, 1));
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return viewport.overlays.boundaryDrawn;
    }));
    const std::uint64_t staged = viewport.overlays.boundaryStagedBytes;
    const std::uint64_t reuses = viewport.overlays.boundaryReuses;
    // Every frame slot holds its own copy; after that nothing is copied.
    ASSERT_TRUE(renderFrames(viewport, 3 * viewport.concurrentFrameCount()));
    const std::uint64_t settled = viewport.overlays.boundaryStagedBytes;
    EXPECT_LE(settled, staged + 16u * std::uint64_t(viewport.concurrentFrameCount()));
    const std::uint64_t reusesBefore = viewport.overlays.boundaryReuses;
    ASSERT_TRUE(renderFrames(viewport, 2));
    EXPECT_EQ(viewport.overlays.boundaryStagedBytes, settled);
    EXPECT_GT(viewport.overlays.boundaryReuses, reusesBefore);
    EXPECT_GT(viewport.overlays.boundaryReuses, reuses);
    EXPECT_EQ(viewport.overlays.boundaryFrameBytes, 0u);
}

TEST_F(TopologyBoundaryOverlayDeviceTest, AOneByteTransferBudgetDefersAndCompletesOverLaterFrames)
{
    BoundaryOverlayViewport& viewport = shownViewport();
    ASSERT_TRUE(viewport.renderer);
    viewport.renderer->boundaryTransferLimit = 1;
    viewport.showTopologyBoundaryLines(model, middleEdge(viewport));
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_GT(viewport.overlays.boundaryTransferDeferrals, 0u);
    EXPECT_EQ(viewport.overlays.boundaryMessage,
              QStringLiteral("Boundary lines deferred: staged frame transfer is pending. Keep the view still or "
                             "increase the frame upload budget."));
    // The overlay asks for the frames it needs; 16 bytes take 16 of them.
    EXPECT_TRUE(waitFor([&] { return viewport.overlays.boundaryDrawn; }));
    EXPECT_TRUE(viewport.overlays.boundaryMessage.isEmpty());
    EXPECT_GE(viewport.overlays.boundaryTransferDeferrals, 15u);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty());
}

TEST_F(TopologyBoundaryOverlayDeviceTest, FullCpuAndGpuBudgetsDeferWithTheirTexts)
{
    BoundaryOverlayViewport& viewport = shownViewport();
    // Every frame slot makes its shadow maps first: a map refused by the cut
    // GPU budget below would stop the scene, not defer the overlay.
    ASSERT_TRUE(renderFrames(viewport, viewport.concurrentFrameCount() + 1));
    viewport.scene.mesh.cpuBudgetBytes = 47;
    viewport.showTopologyBoundaryLines(model, middleEdge(viewport));
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_EQ(viewport.overlays.boundaryMessage,
              QStringLiteral("Boundary lines deferred: shared CPU preparation budget is full. Increase the CPU budget "
                             "or remove layers."));
    EXPECT_GT(viewport.overlays.boundaryCpuDeferrals, 0u);
    EXPECT_FALSE(viewport.overlays.boundaryDrawn);

    viewport.scene.mesh.cpuBudgetBytes = 1ull << 30;
    viewport.memory.combinedGpuLimit = 1;
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_EQ(viewport.overlays.boundaryMessage,
              QStringLiteral("Boundary lines deferred: shared GPU memory budget is full. Increase the GPU budget or "
                             "remove layers."));
    EXPECT_GT(viewport.overlays.boundaryGpuDeferrals, 0u);
    EXPECT_FALSE(viewport.overlays.boundaryDrawn);
    // The edges stay and are drawn once there is room.
    viewport.memory.combinedGpuLimit = 768ull << 20;
    EXPECT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return viewport.overlays.boundaryDrawn;
    }));
    EXPECT_TRUE(viewport.overlays.boundaryMessage.isEmpty());
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty());
}

TEST_F(TopologyBoundaryOverlayDeviceTest, ANewPlacedModelClearsTheOverlayAtTheNextFrame)
{
    BoundaryOverlayViewport& viewport = shownViewport();
    viewport.showTopologyBoundaryLines(model, middleEdge(viewport));
    ASSERT_TRUE(renderFrames(viewport, 1));
    auto replacement = std::make_shared<PlacedModel>(*model);
    viewport.models.placed.model = replacement;
    ++viewport.models.placed.revision;
    EXPECT_FALSE(viewport.overlays.boundaryEdges.empty());
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_TRUE(viewport.overlays.boundaryEdges.empty());
    EXPECT_FALSE(viewport.overlays.boundaryDrawn);
}

} // namespace
