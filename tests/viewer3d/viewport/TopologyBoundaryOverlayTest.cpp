#include "VectorLayerTestScene.h"

#include "tests/support/ExceptionMessage.h"

#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/TopologyBoundaryOverlay.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel3D::BoundaryBatch;
using Vantrel3D::BoundaryLineInstance;
using Vantrel3D::BoundaryStaging;
using Vantrel3D::PlacedModel;
using Vantrel3D::Vec3f;
using Vantrel3D::VulkanViewport;

using BoundaryEdges = std::vector<std::array<Vec3f, 2>>;

BoundaryEdges boundaryOverlayEdges(std::size_t count)
{
    BoundaryEdges edges(count);
    for (std::size_t i = 0; i < count; ++i)
        edges[i] = {Vec3f{float(i) * 1e-5f, 0.0f, 0.0f}, Vec3f{float(i) * 1e-5f, 0.1f, 0.0f}};
    return edges;
}

std::shared_ptr<const PlacedModel> boundaryOverlayModel(VulkanViewport& viewport)
{
    viewport.scene.mesh = Vantrel3D::Testing::vectorSceneMesh({}, {});
    auto model = std::make_shared<PlacedModel>();
    model->reference = viewport.scene.mesh.reference;
    viewport.models.placed.model = model;
    viewport.models.placed.revision = 4;
    return model;
}

// The refusal of showing these edges, or "no exception".
std::string boundaryOverlayRefusal(VulkanViewport& viewport, std::shared_ptr<const PlacedModel> model,
                                   BoundaryEdges edges)
{
    return Vantrel::Testing::exceptionMessage<std::runtime_error>(
        [&] { viewport.showTopologyBoundaryLines(std::move(model), std::move(edges)); });
}

TEST(TopologyBoundaryOverlay, EdgeCountAndCoordinatesAreChecked)
{
    VulkanViewport viewport;
    const auto model = boundaryOverlayModel(viewport);
    viewport.showTopologyBoundaryLines(model, boundaryOverlayEdges(50000));
    EXPECT_EQ(viewport.overlays.boundaryEdges.size(), 50000u);
    EXPECT_EQ(viewport.overlays.boundaryModel.lock(), model);
    EXPECT_EQ(viewport.overlays.boundaryModelRevision, 4u);

    EXPECT_EQ(boundaryOverlayRefusal(viewport, model, boundaryOverlayEdges(50001)),
              "Boundary overlay supports up to 50000 edges. Use GeoJSON export for this inspection.");
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (const float value : bad) {
        BoundaryEdges edges = boundaryOverlayEdges(3);
        edges[2][1].z = value;
        EXPECT_EQ(boundaryOverlayRefusal(viewport, model, edges), "Invalid boundary display coordinate");
    }
    // Refusals leave the shown edges as they were.
    EXPECT_EQ(viewport.overlays.boundaryEdges.size(), 50000u);
}

TEST(TopologyBoundaryOverlay, OnlyTheCurrentCityModelOfThisSceneIsShown)
{
    const std::string changed = "Topology scene changed. Inspect the current city model.";
    VulkanViewport viewport;
    const auto model = boundaryOverlayModel(viewport);
    EXPECT_EQ(boundaryOverlayRefusal(viewport, nullptr, boundaryOverlayEdges(1)), changed);
    auto stranger = std::make_shared<PlacedModel>(*model);
    EXPECT_EQ(boundaryOverlayRefusal(viewport, stranger, boundaryOverlayEdges(1)), changed);
    auto otherScene = std::make_shared<PlacedModel>(*model);
    otherScene->reference = std::make_shared<Vantrel3D::SceneReference>();
    viewport.models.placed.model = otherScene;
    EXPECT_EQ(boundaryOverlayRefusal(viewport, otherScene, boundaryOverlayEdges(1)), changed);
    viewport.models.placed.model = model;
    viewport.preview.previewCamera = true;
    EXPECT_EQ(boundaryOverlayRefusal(viewport, model, boundaryOverlayEdges(1)), changed);
    EXPECT_TRUE(viewport.overlays.boundaryEdges.empty());
}

TEST(TopologyBoundaryOverlay, ClearingDropsEdgesModelMessageAndDrawnFigures)
{
    VulkanViewport viewport;
    const auto model = boundaryOverlayModel(viewport);
    viewport.showTopologyBoundaryLines(model, boundaryOverlayEdges(10));
    viewport.overlays.boundaryMessage = QStringLiteral("deferred");
    viewport.overlays.boundaryDrawn = true;
    viewport.overlays.boundaryDrawnInstances = 10;
    viewport.overlays.boundaryFrameBytes = 160;
    viewport.clearTopologyBoundaryLines();
    EXPECT_TRUE(viewport.overlays.boundaryEdges.empty());
    EXPECT_TRUE(viewport.overlays.boundaryModel.expired());
    EXPECT_TRUE(viewport.overlays.boundaryMessage.isEmpty());
    EXPECT_FALSE(viewport.overlays.boundaryDrawn);
    EXPECT_EQ(viewport.overlays.boundaryDrawnInstances, 0u);
    EXPECT_EQ(viewport.overlays.boundaryFrameBytes, 0u);
}

std::vector<BoundaryLineInstance> boundaryOverlayInstances(std::size_t count, float offset)
{
    std::vector<BoundaryLineInstance> instances(count);
    for (std::size_t i = 0; i < count; ++i)
        instances[i] = {offset + float(i), 1.0f, 2.0f, 3.0f};
    return instances;
}

TEST(TopologyBoundaryOverlay, StagingContinuesAcrossFramesRestartsAndReuses)
{
    std::vector<char> memory(160, 0);
    BoundaryBatch batch;
    batch.mapped = memory.data();
    batch.size = memory.size();
    const auto first = boundaryOverlayInstances(10, 0.0f);

    // 100 bytes, then the remaining 60.
    auto result = Vantrel3D::stageBoundaryInstances(batch, first, 100);
    EXPECT_EQ(result.state, BoundaryStaging::Partial);
    EXPECT_EQ(result.bytesCopied, 100u);
    EXPECT_TRUE(batch.copied.empty());
    result = Vantrel3D::stageBoundaryInstances(batch, first, 100);
    EXPECT_EQ(result.state, BoundaryStaging::Complete);
    EXPECT_EQ(result.bytesCopied, 60u);
    EXPECT_FALSE(result.restarted);
    EXPECT_EQ(std::memcmp(memory.data(), first.data(), 160), 0);
    EXPECT_TRUE(Vantrel3D::boundaryInstancesEqual(batch.copied, first));

    // The same instances again: nothing moves.
    result = Vantrel3D::stageBoundaryInstances(batch, first, 0);
    EXPECT_EQ(result.state, BoundaryStaging::Reused);
    EXPECT_EQ(result.bytesCopied, 0u);

    // New instances part-staged, then others: a restart from byte 0, and the
    // old copy is no longer claimed once its bytes were overwritten.
    const auto second = boundaryOverlayInstances(10, 50.0f);
    result = Vantrel3D::stageBoundaryInstances(batch, second, 16);
    EXPECT_EQ(result.state, BoundaryStaging::Partial);
    EXPECT_TRUE(batch.copied.empty());
    const auto third = boundaryOverlayInstances(5, 90.0f);
    result = Vantrel3D::stageBoundaryInstances(batch, third, 1000);
    EXPECT_TRUE(result.restarted);
    EXPECT_EQ(result.state, BoundaryStaging::Complete);
    EXPECT_EQ(result.bytesCopied, 80u);
    EXPECT_EQ(std::memcmp(memory.data(), third.data(), 80), 0);

    // One byte per frame still completes.
    const auto fourth = boundaryOverlayInstances(1, 7.0f);
    int frames = 0;
    do {
        result = Vantrel3D::stageBoundaryInstances(batch, fourth, 1);
        ++frames;
    } while (result.state == BoundaryStaging::Partial && frames < 100);
    EXPECT_EQ(frames, 16);
    EXPECT_EQ(std::memcmp(memory.data(), fourth.data(), 16), 0);

    // Instances larger than the buffer are a caller error.
    EXPECT_THROW(Vantrel3D::stageBoundaryInstances(batch, boundaryOverlayInstances(11, 0.0f), 1000), std::logic_error);
}

TEST(TopologyBoundaryOverlay, ANewPlacedModelOrRevisionClearsTheOverlay)
{
    VulkanViewport viewport;
    EXPECT_FALSE(Vantrel3D::topologyBoundaryOverlayCurrent(viewport));
    const auto model = boundaryOverlayModel(viewport);
    viewport.showTopologyBoundaryLines(model, boundaryOverlayEdges(4));
    EXPECT_TRUE(Vantrel3D::topologyBoundaryOverlayCurrent(viewport));

    // The same model at a new revision.
    viewport.models.placed.revision = 5;
    EXPECT_FALSE(Vantrel3D::topologyBoundaryOverlayCurrent(viewport));
    EXPECT_TRUE(viewport.overlays.boundaryEdges.empty());
    EXPECT_TRUE(viewport.overlays.boundaryModel.expired());

    // Another model installed.
    viewport.showTopologyBoundaryLines(model, boundaryOverlayEdges(4));
    viewport.overlays.boundaryMessage = QStringLiteral("deferred");
    viewport.models.placed.model = std::make_shared<PlacedModel>(*model);
    EXPECT_FALSE(Vantrel3D::topologyBoundaryOverlayCurrent(viewport));
    EXPECT_TRUE(viewport.overlays.boundaryEdges.empty());
    EXPECT_TRUE(viewport.overlays.boundaryMessage.isEmpty());

    // The model released by everyone else: the overlay does not keep it.
    std::weak_ptr<const PlacedModel> watch;
    {
        auto temporary = std::make_shared<PlacedModel>(*model);
        viewport.models.placed.model = temporary;
        viewport.showTopologyBoundaryLines(temporary, boundaryOverlayEdges(4));
        watch = temporary;
        viewport.models.placed.model.reset();
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(Vantrel3D::topologyBoundaryOverlayCurrent(viewport));
    EXPECT_TRUE(viewport.overlays.boundaryEdges.empty());
}

TEST(TopologyBoundaryOverlay, InstancesAreProjectedClippedEdges)
{
    // An orthographic-like identity view: clip space equals render space
    // with w = 1, heights scaled by 2.
    const QMatrix4x4 identity;
    const BoundaryEdges edges = {{Vec3f{-0.5f, 0.1f, 0.5f}, Vec3f{0.5f, 0.1f, 0.5f}},
                                 // Wholly outside (x beyond 1).
                                 {Vec3f{2.0f, 0.0f, 0.5f}, Vec3f{3.0f, 0.0f, 0.5f}},
                                 // Crosses the right edge: cut at x = 1.
                                 {Vec3f{0.0f, 0.0f, 0.5f}, Vec3f{2.0f, 0.0f, 0.5f}}};
    const auto instances = Vantrel3D::boundaryInstances(edges, identity, 2.0f);
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_FLOAT_EQ(instances[0].x0, -0.5f);
    EXPECT_FLOAT_EQ(instances[0].y0, 0.2f);
    EXPECT_FLOAT_EQ(instances[0].x1, 0.5f);
    EXPECT_FLOAT_EQ(instances[1].x0, 0.0f);
    EXPECT_FLOAT_EQ(instances[1].x1, 1.0f);

    const BoundaryEdges many(50001, {Vec3f{0.0f, 0.0f, 0.5f}, Vec3f{0.1f, 0.0f, 0.5f}});
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>(
                  [&] { Vantrel3D::boundaryInstances(many, identity, 1.0f); }),
              "Boundary instance buffer capacity exceeded");
    const BoundaryEdges limit(50000, {Vec3f{0.0f, 0.0f, 0.5f}, Vec3f{0.1f, 0.0f, 0.5f}});
    EXPECT_EQ(Vantrel3D::boundaryInstances(limit, identity, 1.0f).size(), 50000u);
}

} // namespace
