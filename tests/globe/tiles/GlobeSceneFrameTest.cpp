#include "globe/tiles/GlobeSceneFrame.h"

#include "tests/globe/tiles/GlobeSceneTestMesh.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::CameraState;
using Vantrel3D::GlobeSceneFrame;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;
using Vantrel3D::Vec3d;
using Vantrel3D::transferGlobeScene;
using Vantrel3D::Testing::globeSceneTestMesh;
using Vantrel3D::Testing::globeSceneTestReference;

// Back from the globe frame to ECEF.
Vec3d sceneFrameToEcef(const GlobeSceneFrame& frame, const Vec3d& g)
{
    return {g.x / frame.scale + frame.ecefOrigin.x, -g.z / frame.scale + frame.ecefOrigin.y,
            g.y / frame.scale + frame.ecefOrigin.z};
}

// Eye of a camera in its own frame (y up).
Vec3d sceneFrameEye(const CameraState& camera)
{
    constexpr double toRadians = 3.14159265358979323846 / 180.0;
    const double heading = camera.yaw * toRadians;
    const double pitch = camera.pitch * toRadians;
    return {camera.x + camera.distance * std::sin(heading) * std::cos(pitch),
            camera.y + camera.distance * std::sin(pitch),
            camera.z + camera.distance * std::cos(heading) * std::cos(pitch)};
}

double sceneFrameDistance(const Vec3d& a, const Vec3d& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(GlobeSceneFrameTest, VertexLimitIsCheckedOnCountsBeforeResidency)
{
    static_assert(Vantrel3D::kGlobeSceneVertexLimit == (256ull << 20) / sizeof(TerrainVertex));
    const std::string limit = "Globe scene snapshot exceeds the 256 MiB geometry limit.";
    const std::string resident =
        "Full scene vertices are not resident. Reload a smaller local scene before globe transfer.";
    struct Case {
        std::uint32_t terrain;
        std::uint32_t roads;
        std::uint32_t buildings;
        std::string message;
    };
    const Case cases[] = {
        {3728270, 0, 0, resident},
        {3728271, 0, 0, limit},
        {3728000, 200, 70, resident},
        {3728000, 200, 71, limit},
        {0xffffffffu, 0xffffffffu, 0xffffffffu, limit},
    };
    for (const Case& c : cases) {
        TerrainMesh mesh;
        mesh.reference = globeSceneTestReference();
        mesh.firstVectorVertex = c.terrain;
        mesh.roadVertexCount = c.roads;
        mesh.buildingVertexCount = c.buildings;
        EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { transferGlobeScene(mesh, GlobeSceneFrame{}); }), c.message) << c.terrain;
    }
}

TEST(GlobeSceneFrameTest, RefusesAMeshWithoutReferenceOrWithMissingVertices)
{
    TerrainMesh mesh = globeSceneTestMesh(globeSceneTestReference(), 6, {}, 0);
    mesh.reference.reset();
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { transferGlobeScene(mesh, GlobeSceneFrame{}); }),
              "A georeferenced scene is required.");

    // Vector vertices released without a current retained copy.
    Vantrel3D::Testing::GlobeSceneTestTriangle triangle;
    triangle.enu = {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}};
    TerrainMesh released = globeSceneTestMesh(globeSceneTestReference(), 6, {triangle}, 1);
    released.vertices.resize(8);
    EXPECT_EQ(Vantrel::Testing::exceptionMessage<std::runtime_error>([&] { transferGlobeScene(released, GlobeSceneFrame{}); }),
              "Full scene vertices are not resident. Reload a smaller local scene before globe transfer.");
}

TEST(GlobeSceneFrameTest, TransferKeepsCountsAndFillsEveryField)
{
    const auto reference = globeSceneTestReference(0.01);
    Vantrel3D::Testing::GlobeSceneTestTriangle road;
    road.enu = {{{0, 0, 2}, {8, 0, 2}, {0, 8, 2}}};
    Vantrel3D::Testing::GlobeSceneTestTriangle wall;
    wall.enu = {{{20, 20, 0}, {30, 20, 0}, {20, 20, 12}}};
    TerrainMesh mesh = globeSceneTestMesh(reference, 6, {road, wall}, 1);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        mesh.vertices[i].texcoord[0] = 0.125f * float(i);
        mesh.vertices[i].texcoord[1] = 1.0f - 0.0625f * float(i);
        mesh.vertices[i].baseColor[1] = 0.3f;
        mesh.vertices[i].material = 2.0f;
    }
    // A tilted normal of length 2 and a vanishing one.
    mesh.vertices[1].normal[0] = 2.0f;
    mesh.vertices[1].normal[1] = 0.0f;
    mesh.vertices[2].normal[1] = 1e-6f;
    mesh.imagery = QImage(4, 4, QImage::Format_RGBA8888);
    mesh.imagery.fill(Qt::red);
    mesh.imageryRect = QRect(1, 2, 3, 4);
    mesh.featureRanges.push_back({QStringLiteral("roads"), QStringLiteral("r"), 6, 3});

    GlobeSceneFrame frame;
    frame.ecefOrigin = reference->ecefOrigin;
    frame.ecefOrigin.x += 50.0;
    frame.scale = 2.0;
    const TerrainMesh result = transferGlobeScene(mesh, frame);
    ASSERT_EQ(result.vertices.size(), mesh.vertices.size());
    EXPECT_EQ(result.firstVectorVertex, 6u);
    EXPECT_EQ(result.roadVertexCount, 3u);
    EXPECT_EQ(result.buildingVertexCount, 3u);
    EXPECT_EQ(result.imagery, mesh.imagery);
    EXPECT_EQ(result.imageryRect, mesh.imageryRect);
    EXPECT_FALSE(result.reference);
    EXPECT_TRUE(result.featureRanges.empty());
    EXPECT_FALSE(result.vectorSource);

    const Vec3d up{reference->up.x, reference->up.z, -reference->up.y};
    const Vec3d east{reference->east.x, reference->east.z, -reference->east.y};
    for (std::size_t i = 0; i < result.vertices.size(); ++i) {
        const TerrainVertex& in = mesh.vertices[i];
        const TerrainVertex& out = result.vertices[i];
        const Vec3d enu = reference->fromRender(Vec3d{in.position[0], in.position[1], in.position[2]}, 1.0);
        const std::array<double, 3> ecef = Vantrel3D::Testing::globeSceneTestEcef(enu.x, enu.y, enu.z);
        const Vec3d back = sceneFrameToEcef(frame, Vec3d{out.position[0], out.position[1], out.position[2]});
        EXPECT_LT(sceneFrameDistance(back, Vec3d{ecef[0], ecef[1], ecef[2]}), 1e-3) << i;
        EXPECT_EQ(out.texcoord[0], in.texcoord[0]);
        EXPECT_EQ(out.texcoord[1], in.texcoord[1]);
        EXPECT_EQ(out.baseColor[0], in.baseColor[0]);
        EXPECT_EQ(out.baseColor[1], in.baseColor[1]);
        EXPECT_EQ(out.baseColor[2], in.baseColor[2]);
        EXPECT_EQ(out.material, 2.0f);
        EXPECT_EQ(out.morphHeightUv[0], in.position[1]);
        EXPECT_EQ(out.morphHeightUv[1], in.texcoord[0]);
        EXPECT_EQ(out.morphHeightUv[2], in.texcoord[1]);
        EXPECT_EQ(out.morphNormal[0], out.normal[0]);
        EXPECT_EQ(out.morphNormal[1], out.normal[1]);
        EXPECT_EQ(out.morphNormal[2], out.normal[2]);
        const double length = std::sqrt(double(out.normal[0]) * out.normal[0] + double(out.normal[1]) * out.normal[1]
                                        + double(out.normal[2]) * out.normal[2]);
        if (i == 2) {
            EXPECT_EQ(length, 0.0);
            continue;
        }
        EXPECT_NEAR(length, 1.0, 1e-5) << i;
        // Flat ground points up; the tilted one east.
        const Vec3d& axis = i == 1 ? east : up;
        EXPECT_NEAR(out.normal[0] * axis.x + out.normal[1] * axis.y + out.normal[2] * axis.z, 1.0, 1e-5) << i;
    }
}

TEST(GlobeSceneFrameTest, CameraRoundTripKeepsEyeAndTarget)
{
    struct Case {
        double renderScale;
        double frameScale;
        CameraState camera;
    };
    const Case cases[] = {
        {0.01, 1.0, {35.0f, 45.0f, 4.0f, 0.5f, 0.02f, -0.75f}},
        {0.002, 1.0, {-120.0f, 10.0f, 12.0f, -3.0f, 0.3f, 2.0f}},
        {0.05, 0.5, {200.0f, -30.0f, 0.5f, 1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        const auto reference = globeSceneTestReference(c.renderScale);
        GlobeSceneFrame frame;
        frame.ecefOrigin = reference->ecefOrigin;
        frame.ecefOrigin.z -= 120.0;
        frame.scale = c.frameScale;
        const CameraState globe = Vantrel3D::globeSceneCamera(*reference, frame, c.camera);

        const auto sceneEcef = [&](const Vec3d& render) {
            const Vec3d enu = reference->fromRender(render, 1.0);
            const std::array<double, 3> ecef = Vantrel3D::Testing::globeSceneTestEcef(enu.x, enu.y, enu.z);
            return Vec3d{ecef[0], ecef[1], ecef[2]};
        };
        const Vec3d sceneTarget = sceneEcef(Vec3d{c.camera.x, c.camera.y, c.camera.z});
        const Vec3d sceneEye = sceneEcef(sceneFrameEye(c.camera));
        const Vec3d globeTarget = sceneFrameToEcef(frame, Vec3d{globe.x, globe.y, globe.z});
        const Vec3d globeEye = sceneFrameToEcef(frame, sceneFrameEye(globe));
        EXPECT_LT(sceneFrameDistance(globeTarget, sceneTarget), 1e-3) << c.camera.yaw;
        EXPECT_LT(sceneFrameDistance(globeEye, sceneEye), 1e-3) << c.camera.yaw;
        EXPECT_NEAR(globe.distance, c.camera.distance / c.renderScale * c.frameScale, 1e-3);
    }
}

} // namespace
