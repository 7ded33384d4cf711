#include "tests/viewer3d/viewport/PickingTestScene.h"
#include "viewer3d/models/TileFeatureStyle.h"
#include "viewer3d/viewport/ViewportPicking.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel3D::PointPickCandidate;
using Vantrel3D::TerrainMesh;
using Vantrel3D::VulkanViewport;
namespace T = Vantrel3D::Testing;

TEST(ViewportPicking, DrawRangeAtVertexFindsTheRangeHoldingTheVertex)
{
    TerrainMesh mesh;
    mesh.featureRanges = {{"roads", "a", 6, 6}, {"roads", "b", 12, 3}, {"buildings", "c", 18, 6}};
    struct Case {
        std::uint64_t vertex;
        std::optional<std::uint64_t> range;
    };
    const std::vector<Case> cases{{0, std::nullopt}, {5, std::nullopt}, {6, 0},  {11, 0},
                                  {12, 1},           {14, 1},           {15, std::nullopt},
                                  {18, 2},           {23, 2},           {24, std::nullopt},
                                  {UINT64_MAX, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(Vantrel3D::drawRangeAtVertex(mesh, c.vertex), c.range) << c.vertex;
    EXPECT_EQ(Vantrel3D::drawRangeAtVertex(TerrainMesh(), 0), std::nullopt);
}

class ViewportPickingCandidatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewport.resize(200, 100);
        T::installPickScene(viewport, {}, {});
        T::pickLookDown(viewport, {0.0f, 0.0f, 0.0f}, 1.0f);
    }

    // Points along x from the centre, `spacing` apart, then `extra` more
    // stacked on the first one at lower heights.
    std::shared_ptr<Vantrel3D::PlacedModel> cloud(std::size_t count, float spacing, std::size_t stacked = 0)
    {
        std::vector<Vantrel3D::TerrainVertex> vertices(count + stacked);
        for (std::size_t i = 0; i < count; ++i)
            vertices[i].position[0] = spacing * float(i);
        for (std::size_t i = 0; i < stacked; ++i)
            vertices[count + i].position[1] = -0.01f * float(i + 1);
        auto model = T::pickModel(viewport, std::move(vertices));
        model->pointAttributes = std::make_shared<Vantrel3D::PointAttributes>();
        model->pointAttributes->points.resize(count + stacked);
        return model;
    }

    std::vector<PointPickCandidate> candidates(const Vantrel3D::PlacedModel& model, double radius = 6.0) const
    {
        return Vantrel3D::pointPickCandidates(model, viewport.viewProjection(), viewport.width(), viewport.height(),
                                              viewport.display.heightScale,
                                              T::pickWindowPosition(viewport, {0.0f, 0.0f, 0.0f}), radius);
    }

    VulkanViewport viewport;
};

TEST_F(ViewportPickingCandidatesTest, FortyNearPointsGiveTheThirtyTwoNearestInOrder)
{
    const auto model = cloud(40, 0.001f);
    const std::vector<PointPickCandidate> found = candidates(*model);
    ASSERT_EQ(found.size(), 32u);
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].vertex, i);
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_LE(found[i - 1].squaredDistance, found[i].squaredDistance);
    EXPECT_LE(found.back().squaredDistance, 36.0);
    // A smaller radius keeps fewer.
    EXPECT_LT(candidates(*model, 1.0).size(), 32u);
}

TEST_F(ViewportPickingCandidatesTest, EqualDistancesGoByDepthThenIndex)
{
    // Vertex 0 and the stacked ones share x and z: straight below each other
    // they land on (almost) the same pixel; only exactly equal distances fall
    // back to depth.
    const auto model = cloud(1, 0.0f, 3);
    auto copy = std::make_shared<Vantrel3D::PlacedModel>(*model);
    for (Vantrel3D::TerrainVertex& v : copy->vertices)
        v.position[1] = 0.0f;
    copy->vertices[2].position[1] = -0.02f;
    const std::vector<PointPickCandidate> found = candidates(*copy);
    ASSERT_EQ(found.size(), 4u);
    for (std::size_t i = 1; i < found.size(); ++i) {
        const PointPickCandidate& a = found[i - 1];
        const PointPickCandidate& b = found[i];
        EXPECT_TRUE(a.squaredDistance < b.squaredDistance
                    || (a.squaredDistance == b.squaredDistance
                        && (a.depth < b.depth || (a.depth == b.depth && a.vertex < b.vertex))));
    }
}

TEST_F(ViewportPickingCandidatesTest, CandidatesNeedAMatchingPointListAndAClickInside)
{
    auto model = cloud(4, 0.001f);
    EXPECT_EQ(candidates(*model).size(), 4u);
    model->pointAttributes->points.pop_back();
    EXPECT_TRUE(candidates(*model).empty()) << "list and vertices differ";
    model->pointAttributes.reset();
    EXPECT_TRUE(candidates(*model).empty()) << "no list";
    const auto big = cloud(Vantrel3D::pointPickPointLimit + 1, 0.0f);
    EXPECT_TRUE(candidates(*big).empty());
    const auto fine = cloud(4, 0.001f);
    for (const QPointF outside : {QPointF(-0.5, 10.0), QPointF(200.0, 10.0), QPointF(10.0, 100.0)})
        EXPECT_TRUE(Vantrel3D::pointPickCandidates(*fine, viewport.viewProjection(), 200, 100, 1.0f, outside, 1e6)
                        .empty());
    EXPECT_TRUE(Vantrel3D::pointPickCandidates(*fine, viewport.viewProjection(), 0, 100, 1.0f, {0.0, 0.0}, 1e6)
                    .empty());
}

TEST_F(ViewportPickingCandidatesTest, TileOccludesSegmentFollowsMaterialsAndFilters)
{
    // A square at 0.5 over the origin between the eye and the terrain.
    std::vector<Vantrel3D::TerrainVertex> square;
    T::pickQuad(square, {-0.1f, -0.1f, 0.1f, 0.1f, 0.5f});
    const QVector3D above(0.0f, 1.0f, 0.0f);
    const QVector3D below(0.02f, 0.0f, 0.01f);
    const Vantrel3D::TileFeatureStyle style;
    const Vantrel3D::PickPixelProjection view;
    struct Case {
        const char* name;
        float alphaCutoff;
        int flags;
        float opacity;
        bool tileTable;
        std::optional<std::uint64_t> filter;
        bool occludes;
    };
    const std::vector<Case> cases{
        {"opaque", -1.0f, 0, 1.0f, true, std::nullopt, true},
        {"alpha cut away", 0.5f, 0, 0.0f, true, std::nullopt, false},
        {"alpha kept", 0.5f, 0, 1.0f, true, std::nullopt, true},
        {"filter ignores alpha", 0.5f, 0, 0.0f, true, 1, true},
        {"filter on another triangle", -1.0f, 0, 1.0f, true, 0, false},
        {"point material", -1.0f, 0x400, 1.0f, true, std::nullopt, false},
        {"blended without table", -1.0f, 0x200, 1.0f, false, std::nullopt, false},
        {"blended with table", -1.0f, 0x200, 1.0f, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        std::vector<Vantrel3D::TerrainVertex> vertices = square;
        for (Vantrel3D::TerrainVertex& v : vertices)
            v.morphHeightUv[0] = c.opacity;
        auto model = T::pickTileModel(viewport, vertices, {{0, 6, c.alphaCutoff, c.flags}});
        if (!c.tileTable)
            model->tileContents.clear();
        EXPECT_EQ(Vantrel3D::tileOccludesSegment(*model, above, below, 1.0f, 0.0, style, view, c.filter), c.occludes)
            << c.name;
    }
    auto opaque = T::pickTileModel(viewport, square, {{0, 6, -1.0f, 0}});
    // Facing: from below the square faces away.
    EXPECT_FALSE(Vantrel3D::tileOccludesSegment(*opaque, below, above, 1.0f, 0.0, style, view, std::nullopt));
    // The segment must pass the square: ending above it or starting beyond
    // the minimum distance is no block; a height scale lifts it above the
    // end.
    EXPECT_FALSE(Vantrel3D::tileOccludesSegment(*opaque, above, {0.0f, 0.6f, 0.0f}, 1.0f, 0.0, style, view, {}));
    EXPECT_FALSE(Vantrel3D::tileOccludesSegment(*opaque, above, below, 1.0f, 0.6, style, view, std::nullopt));
    EXPECT_FALSE(Vantrel3D::tileOccludesSegment(*opaque, above, below, 2.1f, 0.0, style, view, std::nullopt));
    EXPECT_FALSE(Vantrel3D::tileOccludesSegment(*opaque, above, above, 1.0f, 0.0, style, view, std::nullopt));
    // A batch naming a missing material is an error.
    auto broken = T::pickTileModel(viewport, square, {{0, 6, -1.0f, 0}});
    broken->materials->ranges[0].materialIndex = 5;
    EXPECT_THROW(Vantrel3D::tileOccludesSegment(*broken, above, below, 1.0f, 0.0, style, view, std::nullopt),
                 std::out_of_range);
}

TEST(ViewportTilePickImage, IdsDecodeFromRedGreenBlueAndClampToTheImage)
{
    VulkanViewport viewport;
    viewport.resize(100, 50);
    EXPECT_FALSE(viewport.tilePickTriangleAt({10.0, 10.0})) << "no image";
    QImage image(200, 100, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    image.setPixelColor(0, 0, QColor(1, 0, 0));
    image.setPixelColor(2, 0, QColor(0, 1, 0));
    image.setPixelColor(4, 0, QColor(0, 0, 1));
    image.setPixelColor(199, 99, QColor(7, 0, 0));
    viewport.tilePick.image = image;
    struct Case {
        QPointF at;
        std::optional<std::uint64_t> triangle;
    };
    const std::vector<Case> cases{{{0.0, 0.0}, 0},
                                  {{1.0, 0.2}, 255},
                                  {{2.0, 0.2}, 65535},
                                  {{3.0, 0.2}, std::nullopt},
                                  // The right and bottom edges read the last column and row.
                                  {{99.99, 49.99}, 6},
                                  {{100.0, 50.0}, 6},
                                  {{1e9, 1e9}, 6},
                                  {{-5.0, -5.0}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(viewport.tilePickTriangleAt(c.at), c.triangle) << c.at.x() << "," << c.at.y();
    viewport.resize(0, 50);
    EXPECT_FALSE(viewport.tilePickTriangleAt({0.0, 0.0}));
}

} // namespace
