#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

constexpr std::uint64_t kCpuBytesMax = std::numeric_limits<std::uint64_t>::max();

template <typename Count>
std::string cpuBytesError(const Count& count)
{
    try {
        count();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

TerrainMesh cpuBytesTerrain()
{
    TerrainMesh mesh;
    mesh.revision = 3;
    for (int i = 0; i < 300; ++i) {
        TerrainVertex vertex;
        vertex.position[0] = float(i % 10);
        vertex.position[2] = float(i / 10);
        vertex.position[1] = float(i % 4);
        mesh.vertices.push_back(vertex);
    }
    mesh.vertices.shrink_to_fit();
    mesh.firstVectorVertex = 300;
    return mesh;
}

} // namespace

TEST(TerrainCpuBytes, EmptyMeshCountsOnlyRetainedBytes)
{
    TerrainMesh mesh;
    EXPECT_EQ(terrainGeometryCpuBytes(mesh), 0u);
    EXPECT_EQ(terrainHierarchyCpuBytes(mesh), 0u);
    EXPECT_EQ(terrainCpuBytes(mesh), 0u);
    mesh.retainedCpuBytes = 4096;
    EXPECT_EQ(terrainCpuBytes(mesh), 4096u);
}

TEST(TerrainCpuBytes, CapacitiesCountBeforeTheyAreFilled)
{
    TerrainMesh mesh;
    mesh.vertices.reserve(10);
    mesh.lodVertices.reserve(5);
    EXPECT_EQ(terrainGeometryCpuBytes(mesh), 15u * 72);
    mesh.lodNodes.reserve(2);
    mesh.lodIndices.reserve(3);
    mesh.featureRanges.reserve(4);
    mesh.lodSourceCpuBytes = 1000;
    const std::uint64_t hierarchy = 2 * 92 + 3 * 4 + 4 * 64 + 1000;
    EXPECT_EQ(sizeof(TerrainLodNode), 92u);
    EXPECT_EQ(sizeof(FeatureDrawRange), 64u);
    EXPECT_EQ(terrainHierarchyCpuBytes(mesh), hierarchy);
    EXPECT_EQ(terrainGeometryCpuBytes(mesh), 15u * 72 + hierarchy);

    auto fallback = std::make_shared<std::vector<TerrainVertex>>();
    fallback->reserve(7);
    mesh.fallbackVertices = fallback;
    mesh.vectorSource = std::make_shared<TerrainVectorSource>();
    mesh.vectorSource->vertices.reserve(9);
    mesh.lodSourceVertexBytes = 1u << 30; // reported, not counted
    EXPECT_EQ(terrainGeometryCpuBytes(mesh), (15u + 7 + 9) * 72 + hierarchy);

    mesh.retainedCpuBytes = 11;
    mesh.imagery = QImage(8, 4, QImage::Format_RGB32);
    EXPECT_EQ(terrainCpuBytes(mesh), terrainGeometryCpuBytes(mesh) + 11 + 8 * 4 * 4);
}

TEST(TerrainCpuBytes, CachesCountExactlyTheirOwnBytes)
{
    TerrainMesh mesh = cpuBytesTerrain();
    const std::uint64_t bare = terrainGeometryCpuBytes(mesh);

    auto empty = std::make_shared<TerrainClearance>();
    EXPECT_EQ(empty->cpuBytes(), sizeof(TerrainClearance));
    mesh.clearance = empty;
    EXPECT_EQ(terrainGeometryCpuBytes(mesh), bare + sizeof(TerrainClearance));

    auto clearance = std::make_shared<TerrainClearance>();
    buildTerrainClearance(*clearance, mesh, kCpuBytesMax, 4u << 20, kCpuBytesMax);
    EXPECT_GT(clearance->cpuBytes(), sizeof(TerrainClearance) + 300 * 12);
    mesh.clearance = clearance;
    prepareVisibilityIndex(mesh, {});
    const std::uint64_t full = terrainGeometryCpuBytes(mesh);
    EXPECT_EQ(full, bare + clearance->cpuBytes() + mesh.visibilityIndex->cpuBytes());

    const std::uint64_t indexBytes = mesh.visibilityIndex->cpuBytes();
    mesh.visibilityIndex.reset();
    EXPECT_EQ(terrainGeometryCpuBytes(mesh), full - indexBytes);
    mesh.clearance.reset();
    EXPECT_EQ(terrainGeometryCpuBytes(mesh), bare);
}

TEST(TerrainCpuBytes, OverflowsNameTheirTerm)
{
    TerrainMesh lodSource;
    lodSource.lodIndices.reserve(1);
    lodSource.lodSourceCpuBytes = kCpuBytesMax - 3;
    EXPECT_EQ(cpuBytesError([&] { terrainHierarchyCpuBytes(lodSource); }), "CPU LOD source size overflow.");
    EXPECT_EQ(cpuBytesError([&] { terrainGeometryCpuBytes(lodSource); }), "CPU LOD source size overflow.");

    TerrainMesh metadata;
    metadata.vertices.reserve(1);
    metadata.lodSourceCpuBytes = kCpuBytesMax - 71;
    EXPECT_EQ(terrainHierarchyCpuBytes(metadata), kCpuBytesMax - 71);
    EXPECT_EQ(cpuBytesError([&] { terrainGeometryCpuBytes(metadata); }), "CPU scene metadata size overflow.");

    TerrainMesh retained;
    retained.vertices.reserve(1);
    retained.retainedCpuBytes = kCpuBytesMax - 71;
    EXPECT_EQ(cpuBytesError([&] { terrainCpuBytes(retained); }), "CPU scene accounting overflow.");
    retained.retainedCpuBytes = kCpuBytesMax - 72 - 15;
    retained.imagery = QImage(4, 4, QImage::Format_Grayscale8);
    EXPECT_EQ(cpuBytesError([&] { terrainCpuBytes(retained); }), "CPU scene accounting overflow.");
    retained.retainedCpuBytes -= 1;
    EXPECT_EQ(terrainCpuBytes(retained), kCpuBytesMax);
}

TEST(TerrainCpuBytes, EveryTermChecksItsAddition)
{
    constexpr std::uint64_t m = kCpuBytesMax;
    struct TermCase {
        const char* message;
        TerrainGeometryTerms terms;
    };
    const TermCase geometryCases[] = {
        {"CPU geometry size overflow.", {m / 72 + 1, 0, 0, 0, 0, 0, 0}},
        {"CPU geometry size overflow.", {m, 1, 0, 0, 0, 0, 0}},
        {"CPU fallback size overflow.", {1, 0, m / 72, 0, 0, 0, 0}},
        {"CPU fallback size overflow.", {0, 0, m / 72 + 1, 0, 0, 0, 0}},
        {"CPU vector source size overflow.", {1, 0, 0, m / 72, 0, 0, 0}},
        {"CPU query size overflow.", {1, 0, 0, 0, m - 71, 0, 0}},
        {"CPU visibility size overflow.", {0, 0, 0, 0, 5, m - 4, 0}},
        {"CPU scene metadata size overflow.", {0, 0, 0, 0, 0, 5, m - 4}},
        {"", {1, 1, 1, 1, 1, 1, 1}},
    };
    for (const TermCase& c : geometryCases)
        EXPECT_EQ(cpuBytesError([&] { terrainGeometryCpuBytes(c.terms); }), c.message) << c.message;
    EXPECT_EQ(terrainGeometryCpuBytes(TerrainGeometryTerms{1, 1, 1, 1, 1, 1, 1}), 4u * 72 + 3);

    struct HierarchyCase {
        const char* message;
        TerrainHierarchyTerms terms;
    };
    const HierarchyCase hierarchyCases[] = {
        {"CPU terrain hierarchy size overflow.", {m / 92 + 1, 0, 0, 0}},
        {"CPU terrain hierarchy size overflow.", {m / 92, m / 4, 0, 0}},
        {"CPU scene metadata size overflow.", {0, 0, m / 64 + 1, 0}},
        {"CPU scene metadata size overflow.", {1, 0, m / 64, 0}},
        {"CPU LOD source size overflow.", {0, 1, 0, m - 3}},
        {"", {0, 1, 0, m - 4}},
    };
    for (const HierarchyCase& c : hierarchyCases)
        EXPECT_EQ(cpuBytesError([&] { terrainHierarchyCpuBytes(c.terms); }), c.message) << c.message;
}
