#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace Vantrel3D;

// The globe library compiles these records with its own inline code: a
// reordered member has to fail this build, not the globe at run time.
static_assert(offsetof(TerrainVertex, position) == 0);
static_assert(offsetof(TerrainVertex, normal) == 12);
static_assert(offsetof(TerrainVertex, texcoord) == 24);
static_assert(offsetof(TerrainVertex, baseColor) == 32);
static_assert(offsetof(TerrainVertex, material) == 44);
static_assert(offsetof(TerrainVertex, morphHeightUv) == 48);
static_assert(offsetof(TerrainVertex, morphNormal) == 60);

// QImage makes the mesh non-standard-layout; GCC and Clang still give plain
// offsets for it. The figures are those of 64-bit libstdc++ and Qt 6.
#if defined(__LP64__) && defined(__GLIBCXX__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TerrainMesh, revision) == 0);
static_assert(offsetof(TerrainMesh, cpuBudgetBytes) == 256);
static_assert(offsetof(TerrainMesh, skippedBuildingCount) == 548);
static_assert(sizeof(TerrainMesh) == 552);
// Scene options cross by value too.
static_assert(offsetof(SceneOptions, buildingHeight) == 0);
static_assert(offsetof(SceneOptions, height) == 56);
static_assert(offsetof(SceneOptions, heightFromProject) == 424);
#pragma GCC diagnostic pop
#endif

TEST(TerrainVertex, DefaultIsGreyWithUpMorphNormal)
{
    const TerrainVertex v;
    float floats[18];
    std::memcpy(floats, &v, sizeof floats);
    for (int i = 0; i < 18; ++i) {
        const float expected = (i >= 8 && i <= 10) ? 0.7f : (i == 16 ? 1.0f : 0.0f);
        EXPECT_EQ(floats[i], expected) << "float " << i;
    }
    EXPECT_EQ(sizeof(TerrainVertex), 72u);
}

TEST(TerrainMesh, DefaultsHoldTheBudgetsAndNothingElse)
{
    const TerrainMesh mesh;
    EXPECT_EQ(terrainVertexCount(mesh), 0u);
    EXPECT_EQ(mesh.cpuBudgetBytes, 1152ull << 20);
    EXPECT_EQ(mesh.cpuGeometryLimitBytes, 1024ull << 20);
    EXPECT_EQ(mesh.lodVertexLimitBytes, 192ull << 20);
    EXPECT_EQ(mesh.imageryLevel, -1);
    EXPECT_TRUE(mesh.imagery.isNull());
    EXPECT_FALSE(mesh.clearance || mesh.visibilityIndex || mesh.vectorSource || mesh.reference);
    EXPECT_FALSE(mesh.residentCount.has_value());
}

TEST(TerrainMesh, MoveTransfersContainersAndPointers)
{
    TerrainMesh mesh;
    mesh.revision = 7;
    mesh.vertices.resize(6);
    mesh.lodVertices.resize(3);
    mesh.residentCount = 6;
    mesh.vectorSource = std::make_shared<TerrainVectorSource>();
    mesh.imagery = QImage(4, 4, QImage::Format_RGB888);
    mesh.rasterExtents[0].resize(2);
    mesh.roadCount = 3;
    TerrainMesh moved(std::move(mesh));
    EXPECT_EQ(moved.vertices.size(), 6u);
    EXPECT_EQ(moved.lodVertices.size(), 3u);
    EXPECT_EQ(terrainVertexCount(moved), 6u);
    EXPECT_TRUE(moved.vectorSource);
    EXPECT_EQ(moved.imagery.width(), 4);
    EXPECT_EQ(moved.rasterExtents[0].size(), 2u);
    EXPECT_EQ(moved.revision, 7u);
    EXPECT_EQ(moved.roadCount, 3);
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_FALSE(mesh.vectorSource);
}

TEST(TerrainMesh, ResidentCountWinsOverTheVector)
{
    TerrainMesh mesh;
    mesh.vertices.resize(3);
    mesh.residentCount = 900;
    EXPECT_EQ(terrainVertexCount(mesh), 900u);
}
