// Scene triangles converted to globe payloads, checked against the geodetic
// conversion they stand for, and the focus that frames a layer.

#include "globe/vector/VectorMeshInstances.h"
#include "globe/scene/GlobeSceneLayer.h"
#include "globe/scene/ScenePayloadConversion.h"

#include "tests/globe/tiles/GlobeSceneTestMesh.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ScenePayloadConversionTest {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;
using Vantrel::Testing::exceptionMessage;
using Vantrel3D::Testing::globeSceneTestReference;
using Vantrel3D::Testing::globeSceneTestVertex;

constexpr double kRadius = 6378137.0;
constexpr double kDegrees = 0.017453292519943295;

std::array<double, 3> unitSphere(const Geodetic& position)
{
    const double lon = position.longitude * kDegrees;
    const double lat = position.latitude * kDegrees;
    const double scale = 1.0 + position.height / kRadius;
    return {std::cos(lat) * std::cos(lon) * scale, std::cos(lat) * std::sin(lon) * scale, std::sin(lat) * scale};
}

std::vector<TerrainVertex> triangle(const SceneReference& reference, const std::array<std::array<double, 3>, 3>& enu)
{
    std::vector<TerrainVertex> vertices;
    for (const auto& corner : enu)
        vertices.push_back(globeSceneTestVertex(reference, corner[0], corner[1], corner[2]));
    return vertices;
}

std::string conversionError(const SceneReference& reference, const std::vector<TerrainVertex>& vertices,
                            std::size_t count, bool cancelled = false)
{
    const std::atomic<bool> cancel{cancelled};
    return exceptionMessage<std::runtime_error>(
        [&] { buildScenePayload(reference, vertices.data(), count, &cancel); });
}

TEST(ScenePayloadConversion, OneTriangleOnTheUnitSphere)
{
    const auto reference = globeSceneTestReference(0.001);
    std::vector<TerrainVertex> vertices = triangle(*reference, {{{0, 0, 0}, {40, 0, 5}, {0, 30, 10}}});
    const float colours[3][3] = {{0.5f, 1.2f, -0.1f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f},
                                 {0.25f, 0.75f, 0.002f}};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c)
            vertices[k].baseColor[c] = colours[k][c];
        vertices[k].texcoord[0] = 0.1f * float(k);
        vertices[k].texcoord[1] = 1.0f - 0.2f * float(k);
        vertices[k].morphHeightUv[0] = 0.3f; // model opacity is applied later, not here
    }
    const std::atomic<bool> cancel{false};
    const auto payload = buildScenePayload(*reference, vertices.data(), 3, &cancel);
    ASSERT_TRUE(payload);

    const std::array<double, 3> origin = unitSphere(reference->origin);
    EXPECT_DOUBLE_EQ(payload->mesh.origin.x, origin[0]);
    EXPECT_DOUBLE_EQ(payload->mesh.origin.y, origin[1]);
    EXPECT_DOUBLE_EQ(payload->mesh.origin.z, origin[2]);
    ASSERT_EQ(payload->mesh.vertices.vertexCount, 3u);
    EXPECT_TRUE(payload->key.isEmpty());
    EXPECT_FALSE(payload->extruded);
    EXPECT_FALSE(payload->classColors);
    EXPECT_TRUE(payload->drawRanges.empty());
    EXPECT_EQ(payload->mesh.style.lineWidth, 2.0f);
    EXPECT_EQ(payload->mesh.style.pointSize, 8.0f);

    const std::uint8_t bytes[3][3] = {{128, 255, 0}, {0, 0, 255}, {64, 191, 1}};
    std::array<std::array<double, 3>, 3> positions{};
    for (std::uint64_t k = 0; k < 3; ++k) {
        const auto vertex = payload->mesh.vertices.vertexAt(k);
        const Vec3d render{vertices[k].position[0], vertices[k].position[1], vertices[k].position[2]};
        const std::array<double, 3> expected
            = unitSphere(reference->fromEnu(reference->fromRender(render, 1.0)));
        for (int axis = 0; axis < 3; ++axis) {
            positions[k][axis] = vertex.position[axis];
            EXPECT_NEAR(vertex.position[axis], expected[axis] - origin[axis], 1e-12) << k;
            EXPECT_EQ(vertex.color[axis], bytes[k][axis]) << k << " " << axis;
        }
        EXPECT_EQ(vertex.color[3], 255);
        EXPECT_EQ(vertex.alpha, 1.0f);
        EXPECT_EQ(vertex.uv[0], vertices[k].texcoord[0]);
        EXPECT_EQ(vertex.uv[1], vertices[k].texcoord[1]);
    }
    // The face normal is shared, unit length and perpendicular to the edges.
    const auto first = payload->mesh.vertices.vertexAt(0);
    for (std::uint64_t k = 1; k < 3; ++k)
        EXPECT_EQ(payload->mesh.vertices.vertexAt(k).normal, first.normal);
    const auto& n = first.normal;
    EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6);
    for (int k = 1; k < 3; ++k) {
        double dot = 0.0;
        for (int axis = 0; axis < 3; ++axis)
            dot += n[axis] * (positions[k][axis] - positions[0][axis]) * kRadius;
        EXPECT_NEAR(dot, 0.0, 1e-3);
    }
}

TEST(ScenePayloadConversion, VertexCountsAreTriangularAndBounded)
{
    const auto reference = globeSceneTestReference();
    std::vector<TerrainVertex> vertices(500000);
    const std::string message = "3D geometry is empty or exceeds 500,000 vertices.";
    for (std::size_t count : {std::size_t(0), std::size_t(4), std::size_t(500000), std::size_t(500001)})
        EXPECT_EQ(conversionError(*reference, vertices, count), message) << count;
}

TEST(ScenePayloadConversion, RefusesDegenerateTrianglesHeightsBeyondTheDisplayAndCancels)
{
    const auto reference = globeSceneTestReference();
    EXPECT_EQ(conversionError(*reference, triangle(*reference, {{{0, 0, 0}, {0, 0, 0}, {20, 20, 0}}}), 3),
              "Degenerate globe triangle.");
    EXPECT_EQ(conversionError(*reference, triangle(*reference, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}), 3, true),
              "Cancelled.");

    // At the equator on the prime meridian "up" is the x axis, so heights
    // there are exact.
    auto equator = std::make_shared<SceneReference>(Geodetic{0.0, 0.0, 0.0});
    equator->terrainHeight.datum = HeightDatum::Ellipsoidal;
    const auto at = [&](double up) {
        return triangle(*equator, {{{0, 0, up}, {1, 0, up - 0.5}, {0, 1, up - 0.5}}});
    };
    EXPECT_EQ(conversionError(*equator, at(100000.0), 3), "no exception");
    EXPECT_EQ(conversionError(*equator, at(100001.0), 3), "Model height is outside the globe display range.");
    EXPECT_EQ(conversionError(*equator, at(-100001.0), 3), "Model height is outside the globe display range.");
}

GlobeSceneLayer layerWithCorners(const std::vector<std::array<float, 3>>& corners, Vec3 origin)
{
    GlobeSceneLayer layer;
    layer.focus.heading = 0.7;
    layer.focus.clearance = 0.01;
    auto payload = std::make_shared<GlobeScenePayload<Vec3>>();
    payload->mesh.origin = origin;
    for (const auto& corner : corners) {
        GlobeRenderVertex<GlobeSceneVertexTag> vertex;
        vertex.position = corner;
        payload->mesh.vertices.appendVertex(vertex);
    }
    layer.payload = payload;
    return layer;
}

TEST(ScenePayloadConversion, FocusFramesTheBoundingBox)
{
    GlobeSceneLayer small = layerWithCorners({{0, 0, 0}, {float(0.1 / kRadius), 0, 0}, {0, float(0.2 / kRadius), 0}},
                                             Vec3{0.0, 0.0, 1.0});
    focusSceneLayer(small);
    EXPECT_EQ(small.focus.distance, 1.0 / kRadius);
    EXPECT_NEAR(small.focus.target.z, 1.0, 1e-12);
    EXPECT_NEAR(small.focus.targetHeight, 0.0, 1e-6);
    EXPECT_EQ(small.focus.pitch, 0.6);
    EXPECT_EQ(small.focus.heading, 0.7);
    EXPECT_EQ(small.focus.clearance, 0.01);

    GlobeSceneLayer large = layerWithCorners({{-2, 0, 0}, {2, 0, 0}, {0, 0, 0}}, Vec3{1.5, 0.0, 0.0});
    focusSceneLayer(large);
    EXPECT_EQ(large.focus.distance, 9.0);
    EXPECT_DOUBLE_EQ(large.focus.target.x, 1.0);
    EXPECT_DOUBLE_EQ(large.focus.targetHeight, 0.5 * kRadius);

    const auto reference = globeSceneTestReference();
    const std::vector<TerrainVertex> vertices = triangle(*reference, {{{0, 0, 0}, {30, 0, 0}, {0, 40, 0}}});
    const std::atomic<bool> cancel{false};
    GlobeSceneLayer converted;
    converted.payload = buildScenePayload(*reference, vertices.data(), 3, &cancel);
    focusSceneLayer(converted);
    // The box of a 30 x 40 m triangle has a diagonal of at least its 50 m side.
    EXPECT_GE(converted.focus.distance * kRadius, 2.5 * 50.0 - 0.01);
    EXPECT_LE(converted.focus.distance * kRadius, 2.5 * 71.0);
    EXPECT_NEAR(converted.focus.targetHeight, reference->origin.height, 20.0);

    GlobeSceneLayer empty;
    focusSceneLayer(empty);
    EXPECT_EQ(empty.focus.distance, 2.5);
}

} // namespace ScenePayloadConversionTest
