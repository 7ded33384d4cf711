#include "globe/tiles/QuantizedGlobeMesh.h"

#include "support/globe/tiles/LocalLayerTestFixtures.h"
#include "support/QuantizedMeshTestWriter.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include <GeographicLib/Geocentric.hpp>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Vantrel3D::QuantizedMesh;
using Vantrel3D::QuantizedMeshGeodeticTile;

const std::atomic<bool> quantizedGlobeMeshIdle{false};
constexpr QuantizedMeshGeodeticTile kQuantizedGlobeMeshTile{15, 34406, 25122};

Vantrel3D::HeightReference quantizedGlobeMeshHeights()
{
    Vantrel3D::HeightReference heights;
    heights.unit = QStringLiteral("m");
    heights.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    heights.unitAssumed = false;
    return heights;
}

// Four corners, two triangles, every edge holding its two corners.
QuantizedMesh quantizedGlobeMeshSquare()
{
    return Vantrel3D::decodeQuantizedMesh(QuantizedMeshTestWriter::write(QuantizedMeshTestWriter::square()),
                                          quantizedGlobeMeshIdle);
}

// A west edge of `westCount` vertices (given out of order) and nothing else.
QuantizedMesh quantizedGlobeMeshWestEdge(std::size_t westCount)
{
    QuantizedMesh mesh;
    mesh.maximumHeight = 100.0;
    const std::uint16_t vs[5] = {16000, 0, 32767, 8000, 24000};
    for (std::size_t i = 0; i < 5; ++i)
        mesh.vertices.push_back({0, vs[i], 100});
    mesh.vertices.push_back({32767, 0, 100});
    mesh.indices = {1, 5, 0, 0, 5, 2};
    mesh.edges[0].assign({0, 1, 2, 3, 4});
    mesh.edges[0].resize(westCount);
    return mesh;
}

std::string quantizedGlobeMeshFailure(GlobeVectorMesh& target, const QuantizedMesh& tile,
                                      std::uint64_t budget, double skirt,
                                      const std::atomic<bool>& cancelled = quantizedGlobeMeshIdle)
{
    try {
        Vantrel3D::appendQuantizedGlobe(target, tile, kQuantizedGlobeMeshTile, quantizedGlobeMeshHeights(), cancelled,
                                        budget, skirt);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(QuantizedGlobeMesh, SkirtDepthMustLieWithinZeroAndOneHundredKilometres)
{
    const struct {
        double depth;
        const char* failure;
    } cases[] = {{0.0, ""},
                 {100000.0, ""},
                 {100000.5, "Invalid terrain skirt depth"},
                 {-1.0, "Invalid terrain skirt depth"},
                 {std::numeric_limits<double>::quiet_NaN(), "Invalid terrain skirt depth"},
                 {std::numeric_limits<double>::infinity(), "Invalid terrain skirt depth"}};
    for (const auto& c : cases) {
        GlobeVectorMesh mesh;
        EXPECT_EQ(quantizedGlobeMeshFailure(mesh, quantizedGlobeMeshSquare(), 1000, c.depth), c.failure) << c.depth;
        const std::size_t expected = std::string(c.failure).empty() ? (c.depth > 0.0 ? 30u : 6u) : 0u;
        EXPECT_EQ(mesh.vertices.size(), expected) << c.depth;
    }
}

TEST(QuantizedGlobeMesh, SkirtsAddSixVerticesPerEdgeSegmentWalkedAroundTheBorder)
{
    GlobeVectorMesh five;
    Vantrel3D::appendQuantizedGlobe(five, quantizedGlobeMeshWestEdge(5), kQuantizedGlobeMeshTile,
                                    quantizedGlobeMeshHeights(), quantizedGlobeMeshIdle, 1000, 50.0);
    ASSERT_EQ(five.vertices.size(), 6u + 24u);
    // The west edge runs from north to south: the first segment starts at the north corner.
    const GlobeVectorVertex& topA = five.vertices[6];
    const GlobeVectorVertex& bottomA = five.vertices[7];
    const GlobeVectorVertex& topB = five.vertices[8];
    EXPECT_FLOAT_EQ(topA.v, 0.0f);
    EXPECT_NEAR(topB.v, 1.0f - 24000.0f / 32767.0f, 1e-6);
    EXPECT_NEAR(topA.height - bottomA.height, 50.0f, 1e-3);
    EXPECT_FLOAT_EQ(five.vertices.back().v, 1.0f);

    GlobeVectorMesh one;
    Vantrel3D::appendQuantizedGlobe(one, quantizedGlobeMeshWestEdge(1), kQuantizedGlobeMeshTile,
                                    quantizedGlobeMeshHeights(), quantizedGlobeMeshIdle, 1000, 50.0);
    EXPECT_EQ(one.vertices.size(), 6u);

    QuantizedMesh bad = quantizedGlobeMeshWestEdge(5);
    bad.edges[2] = {6};
    GlobeVectorMesh refused;
    EXPECT_EQ(quantizedGlobeMeshFailure(refused, bad, 1000, 50.0), "Invalid skirt edge index");
}

TEST(QuantizedGlobeMesh, BudgetIsCheckedBeforeAnyVertex)
{
    // The square costs 6 triangle vertices and 24 skirt vertices.
    GlobeVectorMesh mesh;
    ASSERT_EQ(quantizedGlobeMeshFailure(mesh, quantizedGlobeMeshSquare(), 30, 10.0), "");
    ASSERT_EQ(mesh.vertices.size(), 30u);
    EXPECT_EQ(quantizedGlobeMeshFailure(mesh, quantizedGlobeMeshSquare(), 59, 10.0),
              "Globe terrain vertex budget exceeded");
    EXPECT_EQ(mesh.vertices.size(), 30u);
    EXPECT_EQ(quantizedGlobeMeshFailure(mesh, quantizedGlobeMeshSquare(), 60, 10.0), "");
    EXPECT_EQ(mesh.vertices.size(), 60u);

    for (const std::uint64_t budget : {23u, 29u}) {
        GlobeVectorMesh empty;
        EXPECT_EQ(quantizedGlobeMeshFailure(empty, quantizedGlobeMeshSquare(), budget, 10.0),
                  "Terrain skirts exceed vertex budget")
            << budget;
        EXPECT_TRUE(empty.vertices.empty());
    }
    GlobeVectorMesh huge;
    EXPECT_EQ(quantizedGlobeMeshFailure(huge, quantizedGlobeMeshSquare(), std::numeric_limits<std::uint64_t>::max(),
                                        10.0),
              "");
}

TEST(QuantizedGlobeMesh, TrianglesAreCheckedAndDegenerateOnesGetTheRadialNormal)
{
    QuantizedMesh incomplete = quantizedGlobeMeshSquare();
    incomplete.indices.push_back(0);
    GlobeVectorMesh mesh;
    EXPECT_EQ(quantizedGlobeMeshFailure(mesh, incomplete, 1000, 0.0), "Incomplete terrain triangle");

    QuantizedMesh outOfRange = quantizedGlobeMeshSquare();
    outOfRange.indices[4] = 4;
    GlobeVectorMesh second;
    EXPECT_EQ(quantizedGlobeMeshFailure(second, outOfRange, 1000, 0.0), "Terrain vertex index out of range");

    QuantizedMesh degenerate = quantizedGlobeMeshSquare();
    degenerate.indices = {1, 1, 2};
    GlobeVectorMesh flat;
    ASSERT_EQ(quantizedGlobeMeshFailure(flat, degenerate, 1000, 0.0), "");
    ASSERT_EQ(flat.vertices.size(), 3u);
    const GlobeVectorVertex& v = flat.vertices[0];
    const double px = flat.origin[0] + v.px;
    const double py = flat.origin[1] + v.py;
    const double pz = flat.origin[2] + v.pz;
    const double l = std::sqrt(px * px + py * py + pz * pz);
    EXPECT_NEAR(v.nx, px / l, 1e-6);
    EXPECT_NEAR(v.ny, py / l, 1e-6);
    EXPECT_NEAR(v.nz, pz / l, 1e-6);
    EXPECT_FLOAT_EQ(v.r, 0.72f);
    EXPECT_FLOAT_EQ(v.g, 0.58f);
    EXPECT_FLOAT_EQ(v.b, 0.32f);

    std::atomic<bool> cancelled{true};
    GlobeVectorMesh stopped;
    EXPECT_EQ(quantizedGlobeMeshFailure(stopped, quantizedGlobeMeshSquare(), 1000, 0.0, cancelled),
              "Quantized-mesh decode cancelled");
}

TEST(QuantizedGlobeMesh, PositionsMatchGeographicLibAndTheFirstTileSetsTheOrigin)
{
    const QuantizedMesh tile = quantizedGlobeMeshSquare();
    GlobeVectorMesh mesh;
    Vantrel3D::appendQuantizedGlobe(mesh, tile, kQuantizedGlobeMeshTile, quantizedGlobeMeshHeights(),
                                    quantizedGlobeMeshIdle, 1000, 0.0);
    const std::vector<Vantrel3D::Vec3d> ecef = Vantrel3D::quantizedMeshEcef(
        tile, kQuantizedGlobeMeshTile, quantizedGlobeMeshHeights(), quantizedGlobeMeshIdle);
    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    const auto expected = [&](std::uint32_t i) {
        double latitude = 0;
        double longitude = 0;
        double height = 0;
        earth.Reverse(ecef[i].x, ecef[i].y, ecef[i].z, latitude, longitude, height);
        const double r = 1.0 + height / 6378137.0;
        const double phi = latitude * M_PI / 180.0;
        const double lambda = longitude * M_PI / 180.0;
        return std::array<double, 3>{std::cos(phi) * std::cos(lambda) * r, std::cos(phi) * std::sin(lambda) * r,
                                     std::sin(phi) * r};
    };
    const std::array<double, 3> first = expected(0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(mesh.origin[k], first[k], 1e-9);
    for (std::size_t n = 0; n < tile.indices.size(); ++n) {
        const std::array<double, 3> want = expected(tile.indices[n]);
        const GlobeVectorVertex& v = mesh.vertices[n];
        EXPECT_NEAR(mesh.origin[0] + v.px, want[0], 1e-9);
        EXPECT_NEAR(mesh.origin[1] + v.py, want[1], 1e-9);
        EXPECT_NEAR(mesh.origin[2] + v.pz, want[2], 1e-9);
    }

    const std::array<double, 3> origin = mesh.origin;
    Vantrel3D::appendQuantizedGlobe(mesh, tile, QuantizedMeshGeodeticTile{15, 34407, 25122},
                                    quantizedGlobeMeshHeights(), quantizedGlobeMeshIdle, 1000, 0.0);
    EXPECT_EQ(mesh.origin, origin);
    EXPECT_EQ(mesh.vertices.size(), 12u);
}

TEST(QuantizedGlobeMesh, DisplaySpherePointValidatesWgs84AndTheSphereCentre)
{
    const std::array<double, 3> east = Vantrel3D::displaySpherePoint(90.0, 0.0, 6378137.0);
    EXPECT_NEAR(east[0], 0.0, 1e-15);
    EXPECT_NEAR(east[1], 2.0, 1e-15);
    EXPECT_NEAR(east[2], 0.0, 1e-15);
    const struct {
        double longitude, latitude, height;
        const char* failure;
    } cases[] = {{0.0, 91.0, 0.0, "Invalid WGS84 longitude/latitude/height."},
                 {181.0, 0.0, 0.0, "Invalid WGS84 longitude/latitude/height."},
                 {0.0, std::numeric_limits<double>::quiet_NaN(), 0.0, "Invalid WGS84 longitude/latitude/height."},
                 {0.0, 0.0, -6378137.0, "Height lies at or below the display sphere centre."}};
    for (const auto& c : cases) {
        try {
            (void)Vantrel3D::displaySpherePoint(c.longitude, c.latitude, c.height);
            ADD_FAILURE() << c.failure;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.failure);
        }
    }
}

TEST(QuantizedGlobeMesh, RasterImageryDrapesAUtmOrthophotoOverTheTile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LocalLayerTest::GridSpec grid;
    grid.width = 400;
    grid.height = 400;
    grid.bands = 3;
    grid.type = GDT_Byte;
    grid.projection = QStringLiteral("EPSG:32632");
    grid.geoTransform = std::array<double, 6>{498000.0, 10.0, 0.0, 5319000.0, 0.0, -10.0};
    const QString file = folder.filePath(QStringLiteral("ortho.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(file, grid, [](int band, int, int) { return band == 1 ? 200 : band * 40; }));

    const Vantrel3D::QuantizedImageryFunction imagery = Vantrel3D::quantizedRasterImagery(file);
    const QImage image = imagery(kQuantizedGlobeMeshTile, quantizedGlobeMeshIdle);
    ASSERT_EQ(image.size(), QSize(256, 256));
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(image.bytesPerLine(), 1024);
    const QColor centre = image.pixelColor(128, 128);
    EXPECT_EQ(centre.red(), 200);
    EXPECT_EQ(centre.green(), 80);
    EXPECT_EQ(centre.blue(), 120);

    std::atomic<bool> cancelled{true};
    try {
        (void)imagery(kQuantizedGlobeMeshTile, cancelled);
        ADD_FAILURE();
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Quantized-mesh decode cancelled");
    }
    try {
        (void)Vantrel3D::quantizedRasterImagery(folder.filePath(QStringLiteral("missing.tif")))(
            kQuantizedGlobeMeshTile, quantizedGlobeMeshIdle);
        ADD_FAILURE();
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()), "");
    }
}
