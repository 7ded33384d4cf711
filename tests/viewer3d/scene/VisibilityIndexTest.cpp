#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

// Terrain of `terrain` vertices on a diagonal strip with texture coordinates,
// followed by `roads` road vertices.
TerrainMesh visibilityMesh(std::uint32_t terrain, std::uint32_t roads)
{
    TerrainMesh mesh;
    mesh.revision = 5;
    for (std::uint32_t i = 0; i < terrain + roads; ++i) {
        TerrainVertex vertex;
        vertex.position[0] = float(i % 7);
        vertex.position[1] = float(i % 3) * 0.5f;
        vertex.position[2] = -float(i / 7);
        vertex.texcoord[0] = float(i % 7) / 7.0f;
        vertex.texcoord[1] = float(i) / float(terrain + roads);
        mesh.vertices.push_back(vertex);
    }
    mesh.firstVectorVertex = roads != 0 ? terrain : 0;
    mesh.roadVertexCount = roads;
    return mesh;
}

std::string visibilityPrepareError(TerrainMesh& mesh, const std::function<void()>& step = {})
{
    try {
        prepareVisibilityIndex(mesh, step);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(VisibilityIndex, ObjectSizeAndByteFormula)
{
    EXPECT_EQ(sizeof(VisibilityIndex), 176u);
    EXPECT_EQ(visibilityIndexBytes(0, 0, 0, 0, 0, 0), 176u);
    EXPECT_EQ(visibilityIndexBytes(1, 2, 3, 4, 5, 6), 176u + 36 + 88 + 288 + 144 + 180 + 192);
    constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max() / 36;
    EXPECT_THROW(visibilityIndexBytes(huge + 1, 0, 0, 0, 0, 0), std::runtime_error);
    EXPECT_THROW(visibilityIndexBytes(huge, 0, 0, 0, 0, 0), std::runtime_error); // the object's size on top
    try {
        visibilityIndexBytes(0, 0, 0, 0, huge, huge);
        FAIL() << "no overflow";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Visibility index size overflow.");
    }
}

TEST(VisibilityIndex, BuildsRecordsForTerrainLodAndFeatures)
{
    TerrainMesh mesh = visibilityMesh(1536 + 300, 60);
    mesh.lodVertices.resize(200);
    mesh.lodVertices[5].morphHeightUv[1] = 3.0f;
    mesh.lodVertices[199].texcoord[0] = std::numeric_limits<float>::quiet_NaN();
    mesh.featureRanges = {{QStringLiteral("roads"), QStringLiteral("a"), 1836, 30},
                          {QStringLiteral("roads"), QStringLiteral("b"), 1866, 0},
                          {QStringLiteral("roads"), QStringLiteral("c"), 1890, 30}};
    int steps = 0;
    VisibilityIndex index;
    buildVisibilityIndex(index, mesh, [&steps] { ++steps; });

    EXPECT_EQ(index.chunks.size(), 3u); // 1896 vertices
    EXPECT_EQ(index.nodes.size(), 5u);
    EXPECT_EQ(index.texcoordRanges.size(), 10u + 2u); // ceil(1836 / 192) + ceil(200 / 192)
    EXPECT_EQ(index.texcoordRanges[9].first, 1728u);
    EXPECT_EQ(index.texcoordRanges[9].count, 108u);
    EXPECT_EQ(index.texcoordRanges[10].first, 1896u);
    EXPECT_EQ(index.texcoordRanges[11].first, 1896u + 192);
    EXPECT_EQ(index.texcoordRanges[11].count, 8u);
    EXPECT_DOUBLE_EQ(index.texcoordRanges[10].maxU, 0.0);
    EXPECT_DOUBLE_EQ(index.texcoordRanges[10].allMaxU, 3.0);
    EXPECT_TRUE(index.texcoordRanges[10].texcoordValid);
    EXPECT_FALSE(index.texcoordRanges[11].texcoordValid);
    EXPECT_FALSE(index.texcoordRanges[11].allValid);
    EXPECT_EQ(index.lodVertexCount, 200u);
    EXPECT_EQ(index.terrainChunks.size(), 3u);
    EXPECT_EQ(index.terrainChunks[2].count, 300u);
    ASSERT_EQ(index.terrainTexcoordRects.size(), 3u);
    EXPECT_DOUBLE_EQ(index.terrainTexcoordRects[0].left(), 0.0);
    EXPECT_DOUBLE_EQ(index.terrainTexcoordRects[0].right(), double(6.0f / 7.0f));
    ASSERT_EQ(index.featureBounds.size(), 3u);
    EXPECT_TRUE(index.featureBounds[0].valid);
    EXPECT_FALSE(index.featureBounds[1].valid); // empty range
    EXPECT_FALSE(index.featureBounds[2].valid); // leaves the array
    EXPECT_EQ(index.vertexCount, 1896u);
    EXPECT_EQ(index.revision, 5u);
    EXPECT_EQ(index.firstVectorVertex, 1836u);
    // A step per chunk, node, texture range, terrain chunk and feature.
    EXPECT_EQ(steps, 3 + 5 + 12 + 3 + 3);
}

TEST(VisibilityIndex, NonFiniteTexcoordGivesTheUnitRect)
{
    TerrainMesh mesh = visibilityMesh(30, 0);
    mesh.vertices[4].texcoord[1] = std::numeric_limits<float>::infinity();
    VisibilityIndex index;
    buildVisibilityIndex(index, mesh, {});
    ASSERT_EQ(index.terrainTexcoordRects.size(), 1u);
    EXPECT_EQ(index.terrainTexcoordRects[0], QRectF(0.0, 0.0, 1.0, 1.0));
    // Without roads every vertex is terrain.
    EXPECT_EQ(index.terrainChunks[0].count, 30u);
}

TEST(VisibilityIndex, IncompleteResidentGeometryIsRefused)
{
    TerrainMesh released = visibilityMesh(30, 0);
    released.residentCount = 60;
    TerrainMesh beyond = visibilityMesh(30, 6);
    beyond.firstVectorVertex = 40;
    for (TerrainMesh* mesh : {&released, &beyond}) {
        VisibilityIndex index;
        try {
            buildVisibilityIndex(index, *mesh, {});
            ADD_FAILURE() << "built";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Visibility preparation requires complete resident geometry.");
        }
    }
}

TEST(VisibilityIndex, PreparedIndexIsCurrentUntilTheMeshChanges)
{
    TerrainMesh mesh = visibilityMesh(900, 30);
    mesh.featureRanges = {{QStringLiteral("roads"), QStringLiteral("a"), 900, 30}};
    EXPECT_FALSE(currentVisibilityIndex(mesh));
    ASSERT_EQ(visibilityPrepareError(mesh), "");
    const auto index = currentVisibilityIndex(mesh);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->cpuBytes(),
              visibilityIndexBytes(index->chunks.capacity(), index->nodes.capacity(), index->texcoordRanges.capacity(),
                                   index->terrainChunks.capacity(), index->featureBounds.capacity(),
                                   index->terrainTexcoordRects.capacity()));
    EXPECT_EQ(index->cpuBytes(), 176u + 2 * 36 + 4 * 44 + 5 * 96 + 2 * 36 + 1 * 36 + 2 * 32);

    mesh.featureRanges.push_back({QStringLiteral("roads"), QStringLiteral("b"), 900, 3});
    EXPECT_FALSE(currentVisibilityIndex(mesh));
    mesh.featureRanges.pop_back();
    ASSERT_TRUE(currentVisibilityIndex(mesh));
    mesh.revision = 6;
    EXPECT_FALSE(currentVisibilityIndex(mesh));
    mesh.revision = 5;
    mesh.lodResidentCount = 12;
    EXPECT_FALSE(currentVisibilityIndex(mesh));
    mesh.lodResidentCount.reset();
    mesh.residentCount = 930; // released CPU copy of the same vertices
    EXPECT_TRUE(currentVisibilityIndex(mesh));
    mesh.residentCount = 931;
    EXPECT_FALSE(currentVisibilityIndex(mesh));
}

TEST(VisibilityIndex, LimitFailuresKeepTheOldIndex)
{
    TerrainMesh mesh = visibilityMesh(900, 30);
    ASSERT_EQ(visibilityPrepareError(mesh), "");
    const auto old = mesh.visibilityIndex;
    const std::uint64_t estimate = old->cpuBytes();

    // Counted with the old index still in place.
    mesh.cpuGeometryLimitBytes = terrainGeometryCpuBytes(mesh) + estimate - 1;
    EXPECT_EQ(visibilityPrepareError(mesh), "CPU geometry memory limit reached while preparing visibility index. "
                                            "Reduce terrain resolution or load fewer features.");
    EXPECT_EQ(mesh.visibilityIndex, old);
    mesh.cpuGeometryLimitBytes = terrainGeometryCpuBytes(mesh) - 1;
    EXPECT_NE(visibilityPrepareError(mesh), "");
    EXPECT_EQ(mesh.visibilityIndex, old);

    // LOD vertices that appear while the index is built make it larger than
    // its estimate: the measured size is checked again.
    mesh.cpuGeometryLimitBytes = terrainGeometryCpuBytes(mesh) + estimate;
    bool grown = false;
    const auto grow = [&] {
        if (!grown) {
            grown = true;
            mesh.lodVertices.resize(192);
        }
    };
    EXPECT_EQ(visibilityPrepareError(mesh, grow), "CPU geometry memory limit reached while preparing visibility index.");
    EXPECT_EQ(mesh.visibilityIndex, old);

    // A step that throws aborts the build the same way.
    mesh.lodVertices.clear();
    mesh.cpuGeometryLimitBytes = 1ull << 40;
    EXPECT_THROW(prepareVisibilityIndex(mesh, [] { throw std::runtime_error("Loading cancelled"); }),
                 std::runtime_error);
    EXPECT_EQ(mesh.visibilityIndex, old);
    EXPECT_EQ(visibilityPrepareError(mesh), "");
    EXPECT_NE(mesh.visibilityIndex, old);
}
