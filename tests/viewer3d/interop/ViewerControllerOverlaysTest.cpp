#include "tests/viewer3d/interop/InteropTestScene.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::AnalysisLine;
using Vantrel3D::SceneReference;
using Vantrel3D::Vec3d;
using Vantrel3D::ViewerController;
using Vantrel3D::VulkanViewport;

using ViewerControllerOverlaysTest = Vantrel3D::Testing::InteropSceneTest;

constexpr double overlaysTestNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Vec3d> overlaysTestPoints(std::size_t count)
{
    std::vector<Vec3d> points;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back({10.0 * double(i), -5.0 * double(i), 100.0 + double(i)});
    return points;
}

TEST_F(ViewerControllerOverlaysTest, AnalysisLinesAreConvertedAndLimited)
{
    const std::shared_ptr<const SceneReference> reference = showScene();
    auto& lines = viewport().overlays.analysisLines;

    // Without the current reference nothing is installed.
    EXPECT_FALSE(controller.setAnalysisLines(nullptr, {AnalysisLine{overlaysTestPoints(2), false}}));
    EXPECT_FALSE(controller.setAnalysisLines(std::make_shared<const SceneReference>(*reference),
                                             {AnalysisLine{overlaysTestPoints(2), false}}));
    EXPECT_TRUE(lines.empty());

    // 64 points pass; an empty line is skipped.
    ASSERT_TRUE(controller.setAnalysisLines(
        reference, {AnalysisLine{overlaysTestPoints(64), true}, AnalysisLine{{}, true},
                    AnalysisLine{overlaysTestPoints(3), false}}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].count, 64u);
    EXPECT_TRUE(lines[0].closed);
    EXPECT_EQ(lines[1].count, 3u);
    EXPECT_FALSE(lines[1].closed);
    const Vec3d render = reference->toRender(overlaysTestPoints(64)[63], 1.0);
    EXPECT_EQ(lines[0].points[3 * 63], float(render.x));
    EXPECT_EQ(lines[0].points[3 * 63 + 1], float(render.y));
    EXPECT_EQ(lines[0].points[3 * 63 + 2], float(render.z));
    EXPECT_EQ(lines[1].points[3 * 3], 0.0f);

    // Any refusal keeps the old list.
    std::vector<Vec3d> withNaN = overlaysTestPoints(4);
    withNaN[2].y = overlaysTestNaN;
    std::vector<Vec3d> overflowing = overlaysTestPoints(4);
    overflowing[1].z = 1e300;
    const std::vector<std::vector<AnalysisLine>> refused = {
        {AnalysisLine{overlaysTestPoints(65), false}},
        {AnalysisLine{overlaysTestPoints(2), false}, AnalysisLine{withNaN, false}},
        {AnalysisLine{overflowing, false}},
    };
    for (const std::vector<AnalysisLine>& input : refused) {
        EXPECT_FALSE(controller.setAnalysisLines(reference, input));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].count, 64u);
    }

    // An empty list clears, as clearAnalysisLines does.
    EXPECT_TRUE(controller.setAnalysisLines(reference, {}));
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(controller.setAnalysisLines(reference, {AnalysisLine{overlaysTestPoints(2), false}}));
    controller.clearAnalysisLines();
    EXPECT_TRUE(lines.empty());
}

TEST_F(ViewerControllerOverlaysTest, MeasurementLineRoundTrips)
{
    // Without a scene the snapshot is empty.
    Vantrel3D::MeasurementLineSnapshot snapshot = controller.measurementLine();
    EXPECT_FALSE(snapshot.reference);
    EXPECT_TRUE(snapshot.points.empty());

    const std::shared_ptr<const SceneReference> reference = showScene();
    const std::vector<Vec3d> two = overlaysTestPoints(2);
    EXPECT_FALSE(controller.setMeasurementLine(reference, two, true));
    EXPECT_TRUE(controller.setMeasurementLine(reference, two, false));
    for (std::size_t count : {0u, 1u})
        EXPECT_TRUE(controller.setMeasurementLine(reference, overlaysTestPoints(count), false));
    EXPECT_FALSE(controller.setMeasurementLine(reference, overlaysTestPoints(65), false));

    const std::vector<Vec3d> ring = overlaysTestPoints(64);
    ASSERT_TRUE(controller.setMeasurementLine(reference, ring, true));
    snapshot = controller.measurementLine();
    EXPECT_EQ(snapshot.reference, reference);
    EXPECT_TRUE(snapshot.closed);
    ASSERT_EQ(snapshot.points.size(), ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        // Render floats keep about seven digits of each coordinate.
        const double tolerance = 1e-6 * (1.0 + std::abs(ring[i].x) + std::abs(ring[i].y) + std::abs(ring[i].z));
        EXPECT_NEAR(snapshot.points[i].x, ring[i].x, tolerance);
        EXPECT_NEAR(snapshot.points[i].y, ring[i].y, tolerance);
        EXPECT_NEAR(snapshot.points[i].z, ring[i].z, tolerance);
    }

    // A NaN anywhere keeps the previous line.
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<Vec3d> bad = overlaysTestPoints(5);
        (axis == 0 ? bad[4].x : axis == 1 ? bad[4].y : bad[4].z) = overlaysTestNaN;
        EXPECT_FALSE(controller.setMeasurementLine(reference, bad, false));
        EXPECT_EQ(controller.measurementLine().points.size(), 64u);
    }
    EXPECT_FALSE(controller.setMeasurementLine(std::make_shared<const SceneReference>(*reference), two, false));

    controller.clearMeasurementLine();
    snapshot = controller.measurementLine();
    EXPECT_EQ(snapshot.reference, reference);
    EXPECT_TRUE(snapshot.points.empty());
    EXPECT_FALSE(snapshot.closed);
}

TEST_F(ViewerControllerOverlaysTest, TopologyBoundaryEdges)
{
    const std::shared_ptr<const SceneReference> reference = showScene();
    auto model = std::make_shared<Vantrel3D::PlacedModel>();
    model->reference = reference;
    const std::vector<std::array<Vec3d, 2>> one = {{Vec3d{0, 0, 100}, Vec3d{10, 20, 110}}};

    // Not the placed model yet.
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.setTopologyBoundaryLines(model, one); }),
              "Topology scene changed. Inspect the current city model.");
    viewport().setPlacedModel(model, false);

    std::vector<std::array<Vec3d, 2>> edges(50000, one[0]);
    controller.setTopologyBoundaryLines(model, edges);
    EXPECT_EQ(viewport().overlays.boundaryEdges.size(), 50000u);
    EXPECT_EQ(viewport().overlays.boundaryModel.lock(), model);
    const Vec3d render = reference->toRender(one[0][1], 1.0);
    EXPECT_EQ(viewport().overlays.boundaryEdges[0][1].y, float(render.y));
    Vantrel3D::BoundaryOverlayDiagnostics diagnostics = controller.boundaryOverlayDiagnostics();
    EXPECT_EQ(diagnostics.edgeLimit, 50000u);
    EXPECT_EQ(diagnostics.instanceLimit, 800000u);
    EXPECT_EQ(diagnostics.counters[0], 50000u);

    struct Case {
        std::vector<std::array<Vec3d, 2>> edges;
        const char* message;
    };
    edges.push_back(one[0]);
    const Case cases[] = {
        {edges, "Boundary overlay supports up to 50000 edges."},
        {{{Vec3d{0, overlaysTestNaN, 0}, Vec3d{}}}, "Invalid boundary coordinate"},
        {{{Vec3d{}, Vec3d{1e300, 0, 0}}}, "Invalid boundary display coordinate"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.setTopologyBoundaryLines(model, c.edges); }), c.message);
        EXPECT_THROW(controller.setTopologyBoundaryLines(model, c.edges), std::runtime_error);
        EXPECT_EQ(viewport().overlays.boundaryEdges.size(), 50000u);
    }

    controller.clearTopologyBoundaryLines();
    EXPECT_TRUE(viewport().overlays.boundaryEdges.empty());
    EXPECT_EQ(controller.boundaryOverlayDiagnostics().counters[0], 0u);

    // After a new scene the model belongs to another reference.
    showScene();
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.setTopologyBoundaryLines(model, one); }),
              "Topology scene changed. Inspect the current city model.");
}

TEST(ViewerControllerOverlaysPreview, PreviewWindowRefusesTopologyEdges)
{
    std::unique_ptr<QWindow> window{Vantrel3D::createModelPreviewWindow(nullptr)};
    ViewerController controller(window.get());
    auto& viewport = *dynamic_cast<VulkanViewport*>(window.get());
    // Even a model of the window's own reference.
    auto reference = std::make_shared<const SceneReference>(Vantrel3D::Geodetic{15.0, 45.0, 0.0});
    viewport.scene.mesh.reference = reference;
    auto model = std::make_shared<Vantrel3D::PlacedModel>();
    model->reference = reference;
    viewport.setPlacedModel(model, false);
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.setTopologyBoundaryLines(model, {}); }),
              "Topology scene changed. Inspect the current city model.");
}

} // namespace
