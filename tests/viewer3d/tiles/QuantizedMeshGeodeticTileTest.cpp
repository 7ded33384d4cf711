#include "viewer3d/tiles/QuantizedMeshGeodeticTile.h"

#include "tests/viewer3d/NotCancelled.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include "support/QuantizedMeshTestWriter.h"

#include <GeographicLib/Geocentric.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Vantrel3D;
namespace W = QuantizedMeshTestWriter;

namespace {

using Vantrel3DTest::notCancelled;

HeightReference ellipsoidalMetres()
{
    HeightReference heights;
    heights.unit = QStringLiteral("m");
    heights.datum = HeightDatum::Ellipsoidal;
    return heights;
}

std::string ecefError(const QuantizedMesh& mesh, QuantizedMeshGeodeticTile tile, const HeightReference& heights)
{
    try {
        (void)quantizedMeshEcef(mesh, tile, heights, notCancelled);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

std::string boundsError(QuantizedMeshGeodeticTile tile)
{
    try {
        (void)tile.bounds();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(QuantizedMeshGeodeticTile, Bounds)
{
    EXPECT_EQ((QuantizedMeshGeodeticTile{0, 0, 0}.bounds()), (std::array<double, 4>{-180, -90, 0, 90}));
    EXPECT_EQ((QuantizedMeshGeodeticTile{0, 1, 0}.bounds()), (std::array<double, 4>{0, -90, 180, 90}));
    EXPECT_EQ((QuantizedMeshGeodeticTile{1, 3, 1}.bounds()), (std::array<double, 4>{90, 0, 180, 90}));
    const auto deepest = QuantizedMeshGeodeticTile{24, (1 << 25) - 1, (1 << 24) - 1}.bounds();
    EXPECT_DOUBLE_EQ(deepest[2], 180.0);
    EXPECT_DOUBLE_EQ(deepest[3], 90.0);
    EXPECT_NEAR(deepest[3] - deepest[1], 180.0 / 16777216.0, 1e-15);

    const struct {
        QuantizedMeshGeodeticTile tile;
        const char* message;
    } cases[] = {
        {{25, 0, 0}, "Quantized-mesh zoom out of range"},
        {{-1, 0, 0}, "Quantized-mesh zoom out of range"},
        {{1, 4, 0}, "Quantized-mesh TMS tile out of range"},
        {{1, 0, 2}, "Quantized-mesh TMS tile out of range"},
        {{1, -1, 0}, "Quantized-mesh TMS tile out of range"},
        {{0, 0, -1}, "Quantized-mesh TMS tile out of range"},
        {{24, 1 << 25, 0}, "Quantized-mesh TMS tile out of range"},
        {{24, 0, 0}, "no error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boundsError(c.tile), c.message) << c.tile.z << "/" << c.tile.x << "/" << c.tile.y;
}

TEST(QuantizedMeshGeodeticTile, CornersAndGeographicLibPositions)
{
    QuantizedMeshTestTile written = W::random(3, 300, 300);
    written.minimumHeight = -120.0f;
    written.maximumHeight = 4500.0f;
    const QuantizedMesh mesh = decodeQuantizedMesh(W::write(written), notCancelled);
    const QuantizedMeshGeodeticTile tile{5, 37, 11};
    const auto box = tile.bounds();
    const std::vector<Vec3d> positions = quantizedMeshEcef(mesh, tile, ellipsoidalMetres(), notCancelled);
    ASSERT_EQ(positions.size(), mesh.vertices.size());

    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const QuantizedMeshVertex& v = mesh.vertices[i];
        const double lon = box[0] + (box[2] - box[0]) * v.u / 32767.0;
        const double lat = box[1] + (box[3] - box[1]) * v.v / 32767.0;
        const double h = -120.0 + 4620.0 * v.height / 32767.0;
        double x, y, z;
        earth.Forward(lat, lon, h, x, y, z);
        EXPECT_NEAR(positions[i].x, x, 1e-6);
        EXPECT_NEAR(positions[i].y, y, 1e-6);
        EXPECT_NEAR(positions[i].z, z, 1e-6);
    }

    // Corner vertices: (0, 0, 0) south-west at the minimum, (32767, 32767, 32767) north-east at the maximum.
    QuantizedMesh corners;
    corners.minimumHeight = 10.0;
    corners.maximumHeight = 20.0;
    corners.vertices = {{0, 0, 0}, {32767, 32767, 32767}};
    const auto ends = quantizedMeshEcef(corners, tile, ellipsoidalMetres(), notCancelled);
    double x, y, z;
    earth.Forward(box[1], box[0], 10.0, x, y, z);
    EXPECT_NEAR(ends[0].x, x, 1e-6);
    EXPECT_NEAR(ends[0].z, z, 1e-6);
    earth.Forward(box[3], box[2], 20.0, x, y, z);
    EXPECT_NEAR(ends[1].x, x, 1e-6);
    EXPECT_NEAR(ends[1].y, y, 1e-6);
    EXPECT_NEAR(ends[1].z, z, 1e-6);
}

TEST(QuantizedMeshGeodeticTile, HeightReferenceChecksRunBeforeAnyVertex)
{
    const QuantizedMesh empty;
    HeightReference upper = ellipsoidalMetres();
    upper.unit = QStringLiteral("M");
    HeightReference offset = ellipsoidalMetres();
    offset.offset = 0.5;
    HeightReference scaled = ellipsoidalMetres();
    scaled.scale = 2.0;
    HeightReference feet = ellipsoidalMetres();
    feet.unit = QStringLiteral("ft");
    HeightReference unknown; // unit "m", datum unspecified
    HeightReference orthometric = ellipsoidalMetres();
    orthometric.datum = HeightDatum::Orthometric;

    const struct {
        const HeightReference* heights;
        QuantizedMeshGeodeticTile tile;
        const char* message;
    } cases[] = {
        {&upper, {0, 0, 0}, "Quantized-mesh heights are already metres"},
        {&offset, {0, 0, 0}, "Quantized-mesh heights are already metres"},
        {&scaled, {0, 0, 0}, "Quantized-mesh heights are already metres"},
        {&feet, {0, 0, 0}, "Quantized-mesh heights are already metres"},
        {&unknown, {0, 0, 0}, "Quantized-mesh height datum must be explicit"},
        {&orthometric, {0, 0, 0}, "Quantized-mesh orthometric heights require a geoid"},
        {&upper, {25, 0, 0}, "Quantized-mesh zoom out of range"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ecefError(empty, c.tile, *c.heights), c.message) << c.message;

    const std::atomic<bool> stop{true};
    try {
        (void)quantizedMeshEcef(empty, {0, 0, 0}, unknown, stop);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Quantized-mesh decode cancelled");
    }
}

TEST(QuantizedMeshGeodeticTile, OrthometricHeightsRaisedByTheirOwnUndulation)
{
    QuantizedMesh mesh;
    mesh.minimumHeight = 0.0;
    mesh.maximumHeight = 1000.0;
    mesh.vertices = {{0, 0, 100}, {32767, 0, 200}, {16000, 32767, 300}, {5, 7, 32767}};
    const QuantizedMeshGeodeticTile tile{3, 9, 5};
    HeightReference orthometric = ellipsoidalMetres();
    orthometric.datum = HeightDatum::Orthometric;
    orthometric.geoid = [](double lon, double lat) { return 10.0 + lon * 0.25 - lat * 0.5; };
    const auto raised = quantizedMeshEcef(mesh, tile, orthometric, notCancelled);
    const auto plain = quantizedMeshEcef(mesh, tile, ellipsoidalMetres(), notCancelled);
    const auto box = tile.bounds();
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const double lon = box[0] + (box[2] - box[0]) * mesh.vertices[i].u / 32767.0;
        const double lat = box[1] + (box[3] - box[1]) * mesh.vertices[i].v / 32767.0;
        const double n = 10.0 + lon * 0.25 - lat * 0.5;
        const Vec3d up = raised[i];
        const Vec3d base = plain[i];
        const double lift = std::sqrt((up.x - base.x) * (up.x - base.x) + (up.y - base.y) * (up.y - base.y) +
                                      (up.z - base.z) * (up.z - base.z));
        EXPECT_NEAR(lift, std::abs(n), 1e-6) << i;
    }

    orthometric.geoid = [](double, double) { return std::nan(""); };
    EXPECT_EQ(ecefError(mesh, tile, orthometric), "Invalid geoid undulation.");
}

TEST(QuantizedMeshGeodeticTile, CancelledConversion)
{
    QuantizedMesh mesh;
    mesh.vertices.assign(5000, {1, 1, 1});
    const std::atomic<bool> stop{true};
    EXPECT_THROW((void)quantizedMeshEcef(mesh, {2, 1, 1}, ellipsoidalMetres(), stop), std::runtime_error);
}
