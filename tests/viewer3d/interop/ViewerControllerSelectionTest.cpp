#include "tests/viewer3d/interop/ControllerLayersTestScene.h"
#include "tests/viewer3d/interop/InteropTestThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using ViewerControllerSelectionTest = Vantrel3D::Testing::ControllerLayersSceneTest;

TEST_F(ViewerControllerSelectionTest, VectorSelectionWithoutSceneIsEmpty)
{
    const Vantrel3D::VectorSelectionSnapshot snapshot = controller.vectorSelection();
    EXPECT_FALSE(snapshot.scene);
    EXPECT_TRUE(snapshot.selected.empty());
    EXPECT_FALSE(snapshot.hasActive);
}

TEST_F(ViewerControllerSelectionTest, SelectsAndActivatesFeatureRanges)
{
    ASSERT_TRUE(showLayersScene());
    int selectionChanges = 0;
    controller.addSelectionChangedHandler([&selectionChanges] { ++selectionChanges; });
    const std::vector<Vantrel3D::FeatureDrawRange>& ranges = viewport().scene.mesh.featureRanges;
    ASSERT_EQ(ranges.size(), 4u);

    EXPECT_TRUE(controller.selectFeatureRanges({3, 0}));
    EXPECT_EQ(selectionChanges, 1);
    EXPECT_EQ(controller.selectedIndices(), (std::vector<std::uint64_t>{0, 3}));
    Vantrel3D::VectorSelectionSnapshot snapshot = controller.vectorSelection();
    EXPECT_EQ(snapshot.scene, controller.scene());
    ASSERT_EQ(snapshot.selected.size(), 2u);
    for (const Vantrel3D::VectorSelectionRecord& record : snapshot.selected) {
        const Vantrel3D::FeatureDrawRange& range = ranges[std::size_t(record.drawIndex)];
        EXPECT_EQ(record.layer, range.layer);
        EXPECT_EQ(record.featureId, range.featureId);
        EXPECT_EQ(record.firstVertex, range.firstVertex);
        EXPECT_EQ(record.vertexCount, range.vertexCount);
    }
    EXPECT_EQ(snapshot.selected[0].drawIndex, 0u);
    EXPECT_TRUE(snapshot.hasActive);
    EXPECT_EQ(snapshot.activeIndex, 3u);

    controller.activateSelection(0);
    EXPECT_EQ(controller.vectorSelection().activeIndex, 0u);
    EXPECT_FALSE(controller.selectFeatureRanges({99}));
    EXPECT_EQ(controller.selectedIndices().size(), 2u);

    controller.clearSelection();
    EXPECT_TRUE(controller.selectedIndices().empty());
    EXPECT_FALSE(controller.vectorSelection().hasActive);
}

TEST_F(ViewerControllerSelectionTest, LeavesOutFeaturesThatNoLongerExist)
{
    ASSERT_TRUE(showLayersScene());
    ASSERT_TRUE(controller.selectFeatureRanges({3, 0}));
    // A scene copy without the feature of range 0, as an edit would leave it.
    Vantrel3D::TerrainMesh& mesh = viewport().scene.mesh;
    auto edited = std::make_shared<Vantrel3D::Scene>(*mesh.scene);
    for (Vantrel3D::Layer& layer : edited->layers) {
        const QString gone = mesh.featureRanges[0].featureId;
        layer.features.erase(std::remove_if(layer.features.begin(), layer.features.end(),
                                            [&gone](const Vantrel3D::Feature& f) { return f.id == gone; }),
                             layer.features.end());
    }
    mesh.scene = edited;

    const Vantrel3D::VectorSelectionSnapshot snapshot = controller.vectorSelection();
    ASSERT_EQ(snapshot.selected.size(), 1u);
    EXPECT_EQ(snapshot.selected[0].drawIndex, 3u);
    EXPECT_TRUE(snapshot.hasActive);
    EXPECT_EQ(snapshot.activeIndex, 3u);
    EXPECT_EQ(snapshot.scene.get(), edited.get());
}

TEST_F(ViewerControllerSelectionTest, SelectionSwitches)
{
    ASSERT_TRUE(showLayersScene());
    int selectionChanges = 0;
    controller.addSelectionChangedHandler([&selectionChanges] { ++selectionChanges; });
    EXPECT_FALSE(controller.multipleSelectionEnabled());
    controller.setMultipleSelectionEnabled(true);
    EXPECT_TRUE(controller.multipleSelectionEnabled());
    EXPECT_EQ(selectionChanges, 0);

    ASSERT_TRUE(controller.selectFeatureRanges({1}));
    selectionChanges = 0;
    EXPECT_FALSE(controller.pointInspectionEnabled());
    controller.setPointInspectionEnabled(true);
    EXPECT_TRUE(controller.pointInspectionEnabled());
    EXPECT_EQ(selectionChanges, 1);
    EXPECT_TRUE(controller.selectedIndices().empty());
}

TEST_F(ViewerControllerSelectionTest, CopiesPointAndModelSelections)
{
    ASSERT_TRUE(showLayersScene());
    Vantrel3D::PointSelectionSnapshot none = controller.pointSelection();
    EXPECT_FALSE(none.point.has_value());
    EXPECT_EQ(none.reference, controller.reference());

    Vantrel3D::PointSelection picked;
    picked.vertex = 17;
    Vantrel3D::LasPoint point;
    point.x = 1.5;
    point.intensity = 9;
    point.classification = 6;
    picked.attributes.points = {point};
    picked.attributes.crs = QStringLiteral("EPSG:32633");
    picked.attributes.heightNote = QStringLiteral("ellipsoidal");
    picked.attributes.hasRgb = true;
    viewport().selection.point = picked;
    viewport().selection.pointPosition = Vantrel3D::Vec3f{1.0f, 2.0f, 3.0f};
    const Vantrel3D::PointSelectionSnapshot snapshot = controller.pointSelection();
    ASSERT_TRUE(snapshot.point.has_value());
    EXPECT_EQ(snapshot.point->vertex, 17u);
    ASSERT_EQ(snapshot.point->attributes.points.size(), 1u);
    EXPECT_EQ(snapshot.point->attributes.points[0].x, 1.5);
    EXPECT_EQ(snapshot.point->attributes.points[0].classification, 6);
    EXPECT_EQ(snapshot.point->attributes.crs, QStringLiteral("EPSG:32633"));
    EXPECT_EQ(snapshot.point->attributes.heightNote, QStringLiteral("ellipsoidal"));
    EXPECT_TRUE(snapshot.point->attributes.hasRgb);
    EXPECT_EQ(snapshot.point->position.y, 2.0f);

    viewport().selection.citySurface = 5;
    viewport().selection.tileFeatureId = 8;
    const Vantrel3D::ModelSelectionSnapshot model = controller.modelSelection();
    EXPECT_FALSE(model.model);
    EXPECT_EQ(model.reference, controller.reference());
    EXPECT_EQ(model.selection.citySurface, std::optional<std::uint64_t>(5));
    EXPECT_FALSE(model.selection.tileTriangle.has_value());
    EXPECT_EQ(model.selection.tileFeatureId, std::optional<std::uint64_t>(8));
    EXPECT_EQ(model.revision, viewport().models.placed.revision);
}

TEST_F(ViewerControllerSelectionTest, MembersKeepTheThreadRule)
{
    const std::string expected = Vantrel3D::Testing::messageFromWorkerThread([this] { controller.scene(); });
    EXPECT_EQ(Vantrel3D::Testing::messageFromWorkerThread([this] { controller.vectorSelection(); }), expected);
    EXPECT_EQ(Vantrel3D::Testing::messageFromWorkerThread([this] { controller.setPointInspectionEnabled(true); }),
              expected);
}

} // namespace
