#include "tests/viewer3d/interop/InteropTestScene.h"
#include "tests/viewer3d/interop/InteropTestThreads.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ViewerControllerQueryMaskTest = Vantrel3D::Testing::InteropSceneTest;

TEST_F(ViewerControllerQueryMaskTest, MasksFilteredAndHiddenFeatures)
{
    EXPECT_TRUE(controller.vectorQueryMask().mask.empty());
    showScene();
    const Vantrel3D::TerrainMesh& mesh = viewport().scene.mesh;
    const std::size_t records = mesh.featureRanges.size();
    ASSERT_GE(records, 2u);
    const std::uint64_t roadEnd = std::uint64_t{mesh.firstVectorVertex} + mesh.roadVertexCount;
    const auto isRoad = [&](std::size_t i) { return mesh.featureRanges[i].firstVertex < roadEnd; };

    viewport().presentation.filterMask.clear();
    Vantrel3D::VectorQueryMask all = controller.vectorQueryMask();
    EXPECT_TRUE(all.filter.empty());
    EXPECT_EQ(all.mask, std::vector<std::uint8_t>(records, 1));

    // Hidden or transparent roads take no part, and neither do filtered
    // features.
    viewport().display.layers[1].visible = false;
    viewport().display.layers[2].opacity = 0.5f;
    std::vector<std::uint8_t> filter(records, 1);
    filter[records - 1] = 0;
    viewport().presentation.filterMask = filter;
    const Vantrel3D::VectorQueryMask masked = controller.vectorQueryMask();
    EXPECT_EQ(masked.filter, filter);
    ASSERT_EQ(masked.mask.size(), records);
    bool sawRoad = false;
    for (std::size_t i = 0; i < records; ++i) {
        sawRoad = sawRoad || isRoad(i);
        const std::uint8_t expected = (i == records - 1 || isRoad(i)) ? 0 : 1;
        EXPECT_EQ(masked.mask[i], expected) << i;
    }
    EXPECT_TRUE(sawRoad);
    viewport().display.layers[1].visible = true;
    viewport().display.layers[2].opacity = 0.0f;
    const Vantrel3D::VectorQueryMask noBuildings = controller.vectorQueryMask();
    for (std::size_t i = 0; i + 1 < records; ++i)
        EXPECT_EQ(noBuildings.mask[i], isRoad(i) ? 1 : 0) << i;

    viewport().presentation.filterMask.pop_back();
    try {
        controller.vectorQueryMask();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Layer filter changed. Retry the query.");
    }
    EXPECT_EQ(Vantrel3D::Testing::messageFromWorkerThread([this] { controller.vectorQueryMask(); }),
              Vantrel3D::Testing::messageFromWorkerThread([this] { controller.scene(); }));
}

} // namespace
