#include "viewer3d/scene/TerrainFlatTriangle.h"

#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;
using Vantrel3D::Vec3f;

constexpr std::uint64_t kFlatVertexBytes = sizeof(TerrainVertex);

void flatAppend(TerrainMesh& mesh, Vec3f p0 = {0, 0, 0}, Vec3f p1 = {0, 0, 1}, Vec3f p2 = {1, 0, 0})
{
    Vantrel3D::appendFlatTriangle(mesh, p0, p1, p2, {0.25f, 0.5f, 0.75f}, 2.0f, {0.1, 0.2}, {0.3, 0.4},
                                  {0.5, 0.6});
}

std::string flatAppendError(TerrainMesh& mesh)
{
    try {
        flatAppend(mesh);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

float flatFloatAt(const TerrainVertex& vertex, std::size_t offset)
{
    float value = 0.0f;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&vertex) + offset, sizeof(value));
    return value;
}

} // namespace

TEST(TerrainFlatTriangleTest, VerticesCarryTheFaceAndNoMorph)
{
    TerrainMesh mesh;
    Vantrel3D::appendFlatTriangle(mesh, {1, 2, 3}, {1, 2, 5}, {4, 2, 3}, {0.25f, 0.5f, 0.75f}, 2.0f, {0.1, 0.2},
                                  {0.3, 0.4}, {1e300, -0.5});
    ASSERT_EQ(mesh.vertices.size(), 3u);
    const double uvs[3][2] = {{0.1, 0.2}, {0.3, 0.4}, {1e300, -0.5}};
    const float xs[3] = {1, 1, 4};
    const float zs[3] = {3, 5, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TerrainVertex& v = mesh.vertices[i];
        EXPECT_EQ(flatFloatAt(v, 0), xs[i]);
        EXPECT_EQ(flatFloatAt(v, 4), 2.0f);
        EXPECT_EQ(flatFloatAt(v, 8), zs[i]);
        // (0, 0, 2) x (3, 0, 0) = (0, 6, 0): facing up.
        EXPECT_EQ(flatFloatAt(v, 12), 0.0f);
        EXPECT_EQ(flatFloatAt(v, 16), 1.0f);
        EXPECT_EQ(flatFloatAt(v, 20), 0.0f);
        EXPECT_EQ(flatFloatAt(v, 24), i == 2 ? std::numeric_limits<float>::infinity() : static_cast<float>(uvs[i][0]));
        EXPECT_EQ(flatFloatAt(v, 28), static_cast<float>(uvs[i][1]));
        EXPECT_EQ(flatFloatAt(v, 32), 0.25f);
        EXPECT_EQ(flatFloatAt(v, 36), 0.5f);
        EXPECT_EQ(flatFloatAt(v, 40), 0.75f);
        EXPECT_EQ(flatFloatAt(v, 44), 2.0f);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&v);
        for (std::size_t b = 48; b < 64; ++b)
            EXPECT_EQ(bytes[b], 0) << b;
        EXPECT_EQ(flatFloatAt(v, 64), 1.0f);
        EXPECT_EQ(flatFloatAt(v, 68), 0.0f);
    }

    // A tilted face gets a unit normal.
    Vantrel3D::appendFlatTriangle(mesh, {0, 0, 0}, {0, 3, 4}, {5, 0, 0}, {1, 1, 1}, 0.0f, {0, 0}, {0, 0}, {0, 0});
    const float* n = mesh.vertices[3].normal;
    EXPECT_NEAR(std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]), 1.0, 1e-6);
    EXPECT_FLOAT_EQ(n[1], 0.8f);
    EXPECT_FLOAT_EQ(n[2], -0.6f);
}

TEST(TerrainFlatTriangleTest, DegenerateTrianglesAppendNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        Vec3f p0, p1, p2;
    };
    const Case cases[] = {
        {"two equal points", {1, 1, 1}, {1, 1, 1}, {2, 0, 3}},
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
        {"tiny", {0, 0, 0}, {1e-15f, 0, 0}, {0, 0, 1e-15f}},
        {"not a number", {0, 0, 0}, {nan, 0, 1}, {1, 0, 0}},
        {"cross product overflows", {-big, 0, 0}, {big, 0, -big}, {0, 0, big}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainMesh mesh;
        flatAppend(mesh, c.p0, c.p1, c.p2);
        EXPECT_TRUE(mesh.vertices.empty());
        EXPECT_EQ(mesh.vertices.capacity(), 0u);
    }
}

TEST(TerrainFlatTriangleTest, GrowthStaysUnderTheGeometryLimit)
{
    TerrainMesh first;
    flatAppend(first);
    EXPECT_EQ(first.vertices.capacity(), 4096u);

    TerrainMesh full;
    full.vertices.reserve(10000);
    full.vertices.resize(9999);
    flatAppend(full);
    EXPECT_EQ(full.vertices.capacity(), 15000u);
    EXPECT_EQ(full.vertices.size(), 10002u);

    // Room for 100 vertices beside what the mesh holds: the growth stops there.
    TerrainMesh tight;
    tight.vertices.reserve(90);
    tight.vertices.resize(90);
    tight.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(tight) + 100 * kFlatVertexBytes + 71;
    flatAppend(tight);
    EXPECT_EQ(tight.vertices.capacity(), 100u);
    EXPECT_EQ(tight.vertices.size(), 93u);

    // Room for 92 vertices only: 93 are needed.
    TerrainMesh refused;
    refused.vertices.reserve(90);
    refused.vertices.resize(90);
    refused.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(refused) + 92 * kFlatVertexBytes;
    EXPECT_EQ(flatAppendError(refused),
              "CPU geometry memory limit reached. Reduce terrain resolution or load a smaller area.");
    EXPECT_EQ(refused.vertices.size(), 90u);
    EXPECT_EQ(refused.vertices.capacity(), 90u);

    // Already over the limit.
    TerrainMesh over;
    over.vertices.resize(30);
    over.cpuGeometryLimitBytes = 1;
    EXPECT_EQ(flatAppendError(over),
              "CPU geometry memory limit reached. Reduce terrain resolution or load a smaller area.");

    // Spare capacity needs no headroom at all.
    TerrainMesh spare;
    spare.vertices.reserve(9);
    spare.cpuGeometryLimitBytes = 0;
    flatAppend(spare);
    EXPECT_EQ(spare.vertices.size(), 3u);
    EXPECT_EQ(spare.vertices.capacity(), 9u);
}

TEST(TerrainFlatTriangleTest, ReservedRoomMatchesTheStepwiseGrowth)
{
    struct Case {
        const char* name;
        std::size_t reserved;
        std::size_t size;
        std::uint64_t triangles;
    };
    const Case cases[] = {
        {"empty", 0, 0, 1},
        {"empty, many", 0, 0, 5000},
        {"one growth", 10000, 9999, 1000},
        {"several growths", 10000, 9999, 20000},
        {"spare capacity", 900, 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainMesh stepwise;
        stepwise.vertices.reserve(c.reserved);
        stepwise.vertices.resize(c.size);
        TerrainMesh reserved = stepwise;
        reserved.vertices.reserve(c.reserved);
        for (std::uint64_t t = 0; t < c.triangles; ++t)
            flatAppend(stepwise);

        ASSERT_TRUE(Vantrel3D::reserveFlatTriangles(reserved, 3 * c.triangles));
        const std::size_t capacity = reserved.vertices.capacity();
        EXPECT_EQ(capacity, stepwise.vertices.capacity());
        for (std::uint64_t t = 0; t < c.triangles; ++t)
            flatAppend(reserved);
        EXPECT_EQ(reserved.vertices.capacity(), capacity);
        EXPECT_EQ(reserved.vertices.size(), stepwise.vertices.size());
        EXPECT_EQ(std::memcmp(reserved.vertices.data(), stepwise.vertices.data(),
                              reserved.vertices.size() * kFlatVertexBytes),
                  0);
    }
}

TEST(TerrainFlatTriangleTest, ReservedRoomStaysUnderTheGeometryLimit)
{
    // Room for 150 vertices beside the 90 held: 93 + 60 would grow to 202.
    TerrainMesh capped;
    capped.vertices.reserve(90);
    capped.vertices.resize(90);
    capped.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(capped) + 150 * kFlatVertexBytes;
    EXPECT_TRUE(Vantrel3D::reserveFlatTriangles(capped, 60));
    EXPECT_EQ(capped.vertices.capacity(), 150u);
    EXPECT_EQ(capped.vertices.size(), 90u);

    // 100 more do not fit: the array is left to grow triangle by triangle.
    TerrainMesh refused;
    refused.vertices.reserve(90);
    refused.vertices.resize(90);
    refused.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(refused) + 150 * kFlatVertexBytes;
    EXPECT_FALSE(Vantrel3D::reserveFlatTriangles(refused, 100));
    EXPECT_EQ(refused.vertices.capacity(), 90u);
    flatAppend(refused);
    EXPECT_EQ(refused.vertices.capacity(), 150u);

    TerrainMesh over;
    over.vertices.resize(30);
    over.cpuGeometryLimitBytes = 1;
    EXPECT_FALSE(Vantrel3D::reserveFlatTriangles(over, 3));
    EXPECT_TRUE(Vantrel3D::reserveFlatTriangles(over, 0));
}
