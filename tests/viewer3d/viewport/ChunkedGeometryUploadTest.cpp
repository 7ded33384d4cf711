#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::TerrainFallbackEntry;
using Vantrel3D::TerrainFallbackPlan;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

TerrainVertex chunkTestVertex(float tag)
{
    TerrainVertex vertex;
    vertex.position[0] = tag;
    vertex.texcoord[1] = -tag;
    return vertex;
}

// 12 full-detail vertices tagged 0..11 and 6 coarse ones tagged 100..105;
// the plan covers detail [3, 9) and coarse [0, 3).
TerrainMesh chunkTestMesh(std::vector<TerrainFallbackEntry> entries, std::uint64_t covered)
{
    TerrainMesh mesh;
    mesh.revision = 7;
    for (int i = 0; i < 12; ++i)
        mesh.vertices.push_back(chunkTestVertex(float(i)));
    for (int i = 0; i < 6; ++i)
        mesh.lodVertices.push_back(chunkTestVertex(100.0f + float(i)));
    mesh.firstVectorVertex = 12;
    auto plan = std::make_shared<TerrainFallbackPlan>();
    plan->revision = 7;
    plan->vertexCount = 12;
    plan->coveredVertices = covered;
    plan->entries = std::move(entries);
    mesh.fallbackPlan = plan;
    return mesh;
}

std::vector<float> chunkTestTags(const std::vector<unsigned char>& bytes)
{
    std::vector<float> tags;
    for (std::size_t offset = 0; offset + sizeof(TerrainVertex) <= bytes.size(); offset += sizeof(TerrainVertex)) {
        TerrainVertex vertex;
        std::memcpy(&vertex, bytes.data() + offset, sizeof vertex);
        tags.push_back(vertex.position[0]);
    }
    return tags;
}

std::string chunkTestFailure(const TerrainMesh& mesh, std::uint64_t offset, std::uint64_t length)
{
    std::vector<unsigned char> bytes(length + 1);
    try {
        Vantrel3D::copyFallbackRange(mesh, bytes.data(), offset, length);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(ChunkedGeometryUpload, ChunkCapacityHoldsWholeTriangles)
{
    EXPECT_EQ(Vantrel3D::geometryChunkCapacity(58254), 19418u * 216u);
    EXPECT_LT(Vantrel3D::geometryChunkCapacity(58254), 4ull * 1024 * 1024);
    EXPECT_EQ(Vantrel3D::geometryChunkCapacity(0), 216u);
    EXPECT_EQ(Vantrel3D::geometryChunkCapacity(5), 216u);
    EXPECT_EQ(Vantrel3D::geometryChunkCapacity(UINT32_MAX), 155344u * 216u);
    EXPECT_LE(Vantrel3D::geometryChunkCapacity(UINT32_MAX), 32ull * 1024 * 1024);
}

TEST(ChunkedGeometryUpload, FallbackRangesAreCopiedInPlanOrder)
{
    const TerrainMesh mesh = chunkTestMesh({{-1, 3, 6, 0}, {-1, 0, 3, 1}}, 9);
    std::vector<unsigned char> bytes(9 * sizeof(TerrainVertex));
    Vantrel3D::copyFallbackRange(mesh, bytes.data(), 0, bytes.size());
    EXPECT_EQ(chunkTestTags(bytes), (std::vector<float>{3, 4, 5, 6, 7, 8, 100, 101, 102}));

    // A window that starts inside a vertex of the first range and ends inside
    // the second.
    const std::uint64_t offset = 5 * sizeof(TerrainVertex) + 10;
    std::vector<unsigned char> part(2 * sizeof(TerrainVertex));
    Vantrel3D::copyFallbackRange(mesh, part.data(), offset, part.size());
    EXPECT_EQ(0, std::memcmp(part.data(), bytes.data() + offset, part.size()));

    // Nothing to copy is no error.
    EXPECT_EQ(chunkTestFailure(mesh, bytes.size(), 0), "");
}

TEST(ChunkedGeometryUpload, RetainedSourceIsCopiedStraight)
{
    TerrainMesh mesh = chunkTestMesh({{-1, 3, 6, 0}, {-1, 0, 3, 1}}, 9);
    auto retained = std::make_shared<std::vector<TerrainVertex>>();
    for (int i = 0; i < 9; ++i)
        retained->push_back(chunkTestVertex(50.0f + float(i)));
    mesh.fallbackVertices = retained;
    mesh.fallbackVerticesPlan = mesh.fallbackPlan;
    mesh.vertices.clear();
    std::vector<unsigned char> bytes(9 * sizeof(TerrainVertex));
    Vantrel3D::copyFallbackRange(mesh, bytes.data(), 0, bytes.size());
    EXPECT_EQ(chunkTestTags(bytes), (std::vector<float>{50, 51, 52, 53, 54, 55, 56, 57, 58}));
}

TEST(ChunkedGeometryUpload, FallbackCopyFailures)
{
    constexpr std::uint64_t v = sizeof(TerrainVertex);
    struct Case {
        const char* name;
        std::vector<TerrainFallbackEntry> entries;
        std::uint64_t covered;
        std::uint64_t offset;
        std::uint64_t length;
        bool foreignPlan;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"past the end", {{-1, 0, 6, 0}}, 6, 0, 6 * v + 1, false, "Invalid fallback upload range"},
        {"offset past the end", {{-1, 0, 6, 0}}, 6, 6 * v + 1, 0, false, "Invalid fallback upload range"},
        {"plan of another revision", {{-1, 0, 6, 0}}, 6, 0, v, true, "Invalid fallback upload range"},
        {"range beyond its array", {{-1, 9, 6, 0}}, 6, 0, 6 * v, false, "Missing fallback source range"},
        {"coarse range beyond its array", {{-1, 0, 3, 0}, {-1, 3, 6, 1}}, 9, 0, 9 * v, false,
         "Missing fallback source range"},
        {"last range ends early", {{-1, 0, 3, 0}, {-1, 0, 3, 1}}, 9, 0, 9 * v, false,
         "Incomplete fallback upload source"},
        {"no ranges", {}, 3, 0, v, false, "Incomplete fallback upload source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainMesh mesh = chunkTestMesh(c.entries, c.covered);
        if (c.foreignPlan)
            mesh.revision = 8;
        EXPECT_EQ(chunkTestFailure(mesh, c.offset, c.length), c.error);
    }
}
