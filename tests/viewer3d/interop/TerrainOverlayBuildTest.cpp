#include "viewer3d/interop/TerrainOverlayBuild.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"

#include <gtest/gtest.h>

#include <QColor>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::Vec3d;
using Vantrel3D::Interop::TerrainOverlayBuild;

// A 3 x 3 grid of 10 m cells around the origin: cell edges at -15, -5, 5
// and 15 m east and north.
Vantrel3D::Viewshed overlayBuildJob(std::vector<std::uint8_t> cells)
{
    Vantrel3D::Viewshed job;
    job.observer = {0.0, 0.0, 101.7};
    job.radius = 10.0;
    job.cellSize = 10.0;
    job.cellsPerSide = 3;
    job.cells = std::move(cells);
    job.nextCell = job.cells.size();
    return job;
}

std::shared_ptr<const Vantrel3D::SceneReference> overlayBuildReference()
{
    return std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{13.4, 52.5, 40.0});
}

double overlayBuildPolygonArea(const std::vector<Vec3d>& polygon)
{
    double twice = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec3d& p = polygon[i];
        const Vec3d& q = polygon[(i + 1) % polygon.size()];
        twice += p.x * q.y - q.x * p.y;
    }
    return std::fabs(twice) / 2.0;
}

float overlayBuildLinear(int value)
{
    const float v = static_cast<float>(value) / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

std::array<float, 3> overlayBuildColour(const char* name)
{
    const QColor colour(QString::fromLatin1(name));
    return {overlayBuildLinear(colour.red()), overlayBuildLinear(colour.green()), overlayBuildLinear(colour.blue())};
}

TEST(TerrainOverlayBuildTest, PiecesCoverTheTrianglePartInClassifiedCells)
{
    // The centre cell is pending; the hypotenuse x + y = 0 halves it.
    TerrainOverlayBuild build(overlayBuildJob({2, 3, 4, 2, 1, 4, 3, 2, 2}), overlayBuildReference(), 1);
    const Vec3d a{-10.0, -10.0, 3.0};
    const Vec3d b{10.0, -10.0, 5.0};
    const Vec3d c{-10.0, 10.0, 7.0};
    double covered = 0.0;
    int pieces = 0;
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t column = 0; column < 3; ++column) {
            if (build.job.cells[row * 3 + column] <= 1)
                continue;
            const std::vector<Vec3d> piece = build.clipToCell(a, b, c, row, column);
            if (piece.size() >= 3) {
                covered += overlayBuildPolygonArea(piece);
                ++pieces;
            }
        }
    }
    EXPECT_NEAR(covered, 150.0, 150.0 * 1e-9);
    EXPECT_GE(pieces, 5);

    // Up is interpolated along the cut edges: the plane through the corners.
    for (const Vec3d& p : build.clipToCell(a, b, c, 1, 0))
        EXPECT_NEAR(p.z, 3.0 + (p.x + 10.0) * 0.1 + (p.y + 10.0) * 0.2, 1e-9);

    build.addTriangle(a, b, c);
    const std::shared_ptr<const Vantrel3D::PlacedModel> model = build.finish();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->vertices.size() % 3, 0u);
    // The fans, taken back to the scene frame, cover the same area.
    const Vantrel3D::SceneReference& reference = *model->reference;
    double drawn = 0.0;
    for (std::size_t i = 0; i < model->vertices.size(); i += 3) {
        std::vector<Vec3d> corners;
        for (std::size_t k = 0; k < 3; ++k) {
            const float* p = model->vertices[i + k].position;
            corners.push_back(reference.fromRender({p[0], p[1], p[2]}, 1.0));
        }
        drawn += overlayBuildPolygonArea(corners);
        // Lifted 0.15 m above the terrain plane.
        for (const Vec3d& corner : corners)
            EXPECT_NEAR(corner.z, 3.15 + (corner.x + 10.0) * 0.1 + (corner.y + 10.0) * 0.2, 1e-3);
    }
    EXPECT_NEAR(drawn, 150.0, 1e-2);
}

TEST(TerrainOverlayBuildTest, CellCodesDecideColourOrNothing)
{
    struct Case {
        std::uint8_t code;
        const char* colour;
    };
    const Case cases[] = {{0, nullptr}, {1, nullptr}, {2, "#239b56"}, {3, "#d35445"}, {4, "#858585"}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(int(entry.code));
        std::vector<std::uint8_t> cells(9, 2);
        cells[4] = entry.code;
        TerrainOverlayBuild build(overlayBuildJob(cells), overlayBuildReference(), 1);
        // Inside the centre cell only.
        build.addTriangle({-2.0, -2.0, 1.0}, {3.0, -2.0, 1.0}, {0.0, 4.0, 1.0});
        if (!entry.colour) {
            EXPECT_TRUE(build.model->vertices.empty());
            EXPECT_FALSE(build.finish());
            continue;
        }
        ASSERT_EQ(build.model->vertices.size(), 3u);
        const std::array<float, 3> expected = overlayBuildColour(entry.colour);
        for (const Vantrel3D::TerrainVertex& vertex : build.model->vertices) {
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(vertex.baseColor[k], expected[k]);
            EXPECT_EQ(vertex.texcoord[0], 0.0f);
            EXPECT_EQ(vertex.texcoord[1], 0.0f);
            EXPECT_EQ(vertex.material, 2.0f);
            EXPECT_EQ(vertex.morphHeightUv[0], 1.0f);
            EXPECT_EQ(vertex.morphHeightUv[1], 0.0f);
            EXPECT_EQ(vertex.morphHeightUv[2], 0.0f);
            EXPECT_EQ(vertex.morphNormal[0], 0.0f);
            EXPECT_EQ(vertex.morphNormal[1], 1.0f);
            EXPECT_EQ(vertex.morphNormal[2], 0.0f);
            // A flat triangle faces straight up or down, with a unit normal.
            EXPECT_NEAR(std::fabs(vertex.normal[1]), 1.0f, 1e-4f);
        }
    }
}

TEST(TerrainOverlayBuildTest, TrianglesOffTheGridOrDegenerateGiveNothing)
{
    TerrainOverlayBuild build(overlayBuildJob(std::vector<std::uint8_t>(9, 2)), overlayBuildReference(), 3);
    build.addTriangle({20.0, 20.0, 0.0}, {30.0, 20.0, 0.0}, {25.0, 28.0, 0.0});
    build.addTriangle({-40.0, -2.0, 0.0}, {-16.0, -2.0, 0.0}, {-20.0, 3.0, 0.0});
    // No area, and not finite.
    build.addTriangle({1.0, 1.0, 0.0}, {2.0, 2.0, 0.0}, {3.0, 3.0, 0.0});
    build.addTriangle({NAN, 1.0, 0.0}, {2.0, 2.0, 0.0}, {3.0, 1.0, 0.0});
    EXPECT_TRUE(build.model->vertices.empty());
    EXPECT_FALSE(build.finish());
}

TEST(TerrainOverlayBuildTest, FinishedModelCarriesTheOverlayMaterialAndBounds)
{
    const auto reference = overlayBuildReference();
    TerrainOverlayBuild build(overlayBuildJob(std::vector<std::uint8_t>(9, 3)), reference, 1);
    build.addTriangle({-12.0, -12.0, 0.0}, {12.0, -12.0, 0.0}, {0.0, 12.0, 10.0});
    const std::shared_ptr<const Vantrel3D::PlacedModel> model = build.finish();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->reference, reference);
    ASSERT_TRUE(model->materials);
    const Vantrel3D::ModelMaterials& materials = *model->materials;
    EXPECT_EQ(materials.atlas.size(), QSize(32, 1));
    EXPECT_EQ(materials.atlas.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(materials.atlas.pixel(0, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(materials.atlas.pixel(31, 0), qRgba(255, 255, 255, 255));
    ASSERT_EQ(materials.instances.size(), 1u);
    const Vantrel3D::ModelMaterialInstance& material = materials.instances[0];
    EXPECT_EQ(material.baseColorFactor, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.55f}));
    EXPECT_EQ(material.metallicFactor, 0.0f);
    EXPECT_EQ(material.roughnessFactor, 1.0f);
    EXPECT_EQ(material.flags, 8720.0f);
    ASSERT_EQ(materials.ranges.size(), 1u);
    EXPECT_EQ(materials.ranges[0].firstVertex, 0u);
    EXPECT_EQ(materials.ranges[0].vertexCount, model->vertices.size());
    EXPECT_EQ(materials.ranges[0].materialIndex, 0u);

    std::array<float, 3> low = {1e30f, 1e30f, 1e30f};
    std::array<float, 3> high = {-1e30f, -1e30f, -1e30f};
    for (const Vantrel3D::TerrainVertex& vertex : model->vertices) {
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], vertex.position[k]);
            high[k] = std::max(high[k], vertex.position[k]);
        }
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(model->boundsCentre[k], (low[k] + high[k]) / 2.0f);
    EXPECT_NEAR(model->boundsRadius,
                std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]) / 2.0f, 1e-4f);
}

TEST(TerrainOverlayBuildTest, VertexCapStopsBeforeSixtyFourMebibytes)
{
    TerrainOverlayBuild build(overlayBuildJob(std::vector<std::uint8_t>(9, 2)), overlayBuildReference(), 0);
    // One small triangle inside a cell gives three vertices.
    const std::uint64_t fitting = TerrainOverlayBuild::maxVertices / 3;
    ASSERT_EQ(fitting * 3, 932067u);
    build.model->vertices.reserve(TerrainOverlayBuild::maxVertices);
    for (std::uint64_t i = 0; i < fitting; ++i)
        build.addTriangle({-2.0, -2.0, 0.0}, {2.0, -2.0, 0.0}, {0.0, 2.0, 0.0});
    ASSERT_EQ(build.model->vertices.size(), 932067u);
    try {
        build.addTriangle({-2.0, -2.0, 0.0}, {2.0, -2.0, 0.0}, {0.0, 2.0, 0.0});
        FAIL() << "no limit";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Terrain overlay exceeds 64 MiB. Reduce analysis radius.");
    }
    EXPECT_EQ(build.model->vertices.size(), 932067u);
}

} // namespace
