// Path meshes of the analysis overlay and their combination with the
// measurement path.

#include "globe/interop/AnalysisOverlay.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/interop/AnalysisInput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vantrel3D::GlobeRuntime::AnalysisOverlayTesting {

namespace {

Vec3 direction(double longitude, double latitude)
{
    return directionOfGeodetic({longitude, latitude, 0.0});
}

// Degrees of longitude on the equator for `metres` on the sphere.
double degrees(double metres)
{
    return metres / (6378137.0 * M_PI / 180.0);
}

} // namespace

TEST(AnalysisOverlay, PathOfTwoPoints100KilometresApart)
{
    const auto mesh = buildPathMesh({direction(0.0, 0.0), direction(degrees(100000.0), 0.0)}, false);
    ASSERT_TRUE(mesh);
    // 32 pieces of 12 vertices and two markers of 6.
    ASSERT_EQ(mesh->vertices.vertexCount, 396u);
    EXPECT_EQ(mesh->primaryVertexCount, 396u);
    EXPECT_FLOAT_EQ(mesh->style.lineWidth, 3.0f);
    EXPECT_FLOAT_EQ(mesh->style.pointSize, 8.0f);
    EXPECT_FLOAT_EQ(mesh->style.opacity, 1.0f);
    EXPECT_DOUBLE_EQ(mesh->origin.x, 1.0);

    const std::int8_t ribbonKinds[] = {1, -1, 1, 1, -1, -1};
    const std::array<float, 2> corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    const auto first = mesh->vertices.vertexAt(0);
    const auto far = mesh->vertices.vertexAt(2);
    for (int i = 0; i < 6; ++i) {
        const auto v = mesh->vertices.vertexAt(std::uint64_t(i));
        EXPECT_EQ(v.kind, ribbonKinds[i]);
        // The chord b - a of the piece.
        EXPECT_FLOAT_EQ(v.offset[1], far.position[1] - first.position[1]);
        const auto joint = mesh->vertices.vertexAt(std::uint64_t(6 + i));
        EXPECT_EQ(joint.kind, 0);
        EXPECT_EQ(joint.offset, (std::array<float, 3>{corners[i][0], corners[i][1], 0.0f}));
        EXPECT_EQ(joint.position, first.position);
        const auto marker = mesh->vertices.vertexAt(std::uint64_t(390 + i));
        EXPECT_EQ(marker.kind, 2);
        EXPECT_EQ(marker.offset, joint.offset);
        EXPECT_EQ(marker.color, (std::array<std::uint8_t, 3>{255, 191, 13}));
    }
    // Relative to the first point, which is the origin.
    EXPECT_EQ(first.position, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(far.position[1] * 6378137.0, 100000.0 / 32.0, 1.0);
}

TEST(AnalysisOverlay, ClosingEdgesPointsAndLimits)
{
    EXPECT_EQ(buildPathMesh({}, false), nullptr);
    // One point: its marker only.
    EXPECT_EQ(buildPathMesh({direction(3.0, 4.0)}, true)->vertices.vertexCount, 6u);
    const std::vector<Vec3> triangle{direction(0, 0), direction(0.001, 0), direction(0, 0.001)};
    // Three short edges of one piece each when closed, two when open.
    EXPECT_EQ(buildPathMesh(triangle, true)->vertices.vertexCount, 3u * 12u + 18u);
    EXPECT_EQ(buildPathMesh(triangle, false)->vertices.vertexCount, 2u * 12u + 18u);
    // Two points never close; half the globe is capped at 512 pieces.
    EXPECT_EQ(buildPathMesh({direction(0, 0), direction(0.001, 0)}, true)->vertices.vertexCount, 24u);
    EXPECT_EQ(buildPathMesh({direction(0, 0), direction(179, 0)}, false)->vertices.vertexCount, 512u * 12u + 12u);
}

TEST(AnalysisOverlay, CombinationKeepsTheMeasurementAndAppendsThePicture)
{
    std::shared_ptr<const GlobeVectorMesh> measurement =
        buildPathMesh({direction(10.0, 10.0), direction(10.1, 10.0)}, false);
    auto picture = buildPathMesh({direction(10.05, 10.05)}, false);
    picture->style.opacity = 0.65f;
    const std::shared_ptr<const GlobeVectorMesh> pictureConst = picture;

    EXPECT_EQ(combineOverlays(nullptr, pictureConst), pictureConst);
    EXPECT_EQ(combineOverlays(nullptr, nullptr), nullptr);

    const auto combined = combineOverlays(measurement, pictureConst);
    ASSERT_TRUE(combined);
    EXPECT_NE(combined, measurement);
    const std::uint64_t own = measurement->vertices.vertexCount;
    ASSERT_EQ(combined->vertices.vertexCount, own + 6u);
    EXPECT_EQ(combined->primaryVertexCount, own + 6u);
    EXPECT_FLOAT_EQ(combined->style.opacity, 1.0f);
    EXPECT_FLOAT_EQ(combined->style.lineWidth, 3.0f);
    EXPECT_EQ(measurement->vertices.vertexCount, own);
    // The picture's marker lands where it was, now relative to the measurement's origin.
    const auto moved = combined->vertices.vertexAt(own);
    const Vec3 expected{picture->origin.x - measurement->origin.x, picture->origin.y - measurement->origin.y,
                        picture->origin.z - measurement->origin.z};
    EXPECT_FLOAT_EQ(moved.position[0], float(expected.x));
    EXPECT_FLOAT_EQ(moved.position[1], float(expected.y));
    EXPECT_FLOAT_EQ(moved.position[2], float(expected.z));
    EXPECT_EQ(moved.kind, 2);

    const auto alone = combineOverlays(measurement, nullptr);
    EXPECT_EQ(alone->vertices.vertexCount, own);
}

} // namespace Vantrel3D::GlobeRuntime::AnalysisOverlayTesting
