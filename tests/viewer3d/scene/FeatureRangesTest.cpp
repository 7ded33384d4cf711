#include "viewer3d/scene/FeatureRanges.h"

#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

Vantrel3D::Layer featureRangesLayer(int features)
{
    Vantrel3D::Layer layer;
    layer.id = QStringLiteral("roads");
    for (int i = 0; i < features; ++i) {
        Vantrel3D::Feature feature;
        feature.id = QStringLiteral("roads/fid/%1").arg(i);
        layer.features.push_back(feature);
    }
    return layer;
}

std::string featureRangesError(Vantrel3D::TerrainMesh& mesh, std::uint64_t count)
{
    try {
        Vantrel3D::reserveFeatureRanges(mesh, count);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

const char* const kFeatureRangesBudgetMessage = "CPU geometry memory limit reached while preparing feature draw "
                                                "records. Load fewer features or increase the CPU geometry budget.";

} // namespace

TEST(FeatureRangesTest, RecordsRangesOnlyForFeaturesWithVertices)
{
    Vantrel3D::TerrainMesh mesh;
    Vantrel3D::Layer layer = featureRangesLayer(3);
    mesh.vertices.resize(10);

    // Nothing appended: the reason stays, no range.
    Vantrel3D::recordFeatureResult(mesh, layer, 0, 10, QStringLiteral("Tunnel omitted from surface"));
    EXPECT_EQ(layer.features[0].status, QStringLiteral("Tunnel omitted from surface"));
    EXPECT_TRUE(mesh.featureRanges.empty());

    mesh.vertices.resize(16);
    Vantrel3D::recordFeatureResult(mesh, layer, 1, 10, QStringLiteral("Unsupported road geometry"));
    mesh.vertices.resize(25);
    Vantrel3D::recordFeatureResult(mesh, layer, 2, 16, QStringLiteral("Unsupported road geometry"));

    EXPECT_EQ(layer.features[1].status, QStringLiteral("Rendered"));
    EXPECT_EQ(layer.features[2].status, QStringLiteral("Rendered"));
    ASSERT_EQ(mesh.featureRanges.size(), 2u);
    EXPECT_EQ(mesh.featureRanges[0].layer, QStringLiteral("roads"));
    EXPECT_EQ(mesh.featureRanges[0].featureId, QStringLiteral("roads/fid/1"));
    EXPECT_EQ(mesh.featureRanges[0].firstVertex, 10u);
    EXPECT_EQ(mesh.featureRanges[0].vertexCount, 6u);
    EXPECT_EQ(mesh.featureRanges[1].featureId, QStringLiteral("roads/fid/2"));
    EXPECT_EQ(mesh.featureRanges[1].firstVertex,
              mesh.featureRanges[0].firstVertex + mesh.featureRanges[0].vertexCount);
    EXPECT_EQ(mesh.featureRanges[1].vertexCount, 9u);
    // The first growth takes room for 64 records at once.
    EXPECT_EQ(mesh.featureRanges.capacity(), 64u);
}

TEST(FeatureRangesTest, GrowsByHalfAndKeepsRangesInOrder)
{
    Vantrel3D::TerrainMesh mesh;
    Vantrel3D::reserveFeatureRanges(mesh, 64);
    for (std::uint64_t i = 0; i < 64; ++i)
        mesh.featureRanges.push_back({QStringLiteral("b"), QString::number(i), i * 3, 3});
    Vantrel3D::reserveFeatureRanges(mesh, 65);
    EXPECT_EQ(mesh.featureRanges.capacity(), 96u);
    ASSERT_EQ(mesh.featureRanges.size(), 64u);
    for (std::uint64_t i = 0; i < 64; ++i)
        EXPECT_EQ(mesh.featureRanges[i].firstVertex, i * 3);
    // Already fits: nothing changes.
    Vantrel3D::reserveFeatureRanges(mesh, 10);
    EXPECT_EQ(mesh.featureRanges.capacity(), 96u);
}

TEST(FeatureRangesTest, FallsBackToTheExactCountOrFailsWithinTheGeometryBudget)
{
    Vantrel3D::TerrainMesh mesh;
    mesh.vertices.reserve(4);
    const std::uint64_t held = Vantrel3D::terrainGeometryCpuBytes(mesh);

    // Room for 10 records but not for 64: exactly the count asked for.
    mesh.cpuGeometryLimitBytes = held + 64 * 10;
    Vantrel3D::reserveFeatureRanges(mesh, 10);
    EXPECT_EQ(mesh.featureRanges.capacity(), 10u);
    EXPECT_EQ(featureRangesError(mesh, 11), kFeatureRangesBudgetMessage);
    EXPECT_EQ(mesh.featureRanges.capacity(), 10u);

    // A mesh already over its budget affords nothing.
    Vantrel3D::TerrainMesh over;
    over.vertices.reserve(100);
    over.cpuGeometryLimitBytes = 72;
    EXPECT_EQ(featureRangesError(over, 1), kFeatureRangesBudgetMessage);

    // A count whose bytes cannot even be counted.
    Vantrel3D::TerrainMesh huge;
    huge.cpuGeometryLimitBytes = ~std::uint64_t(0);
    EXPECT_EQ(featureRangesError(huge, std::uint64_t(1) << 58), kFeatureRangesBudgetMessage);
}
