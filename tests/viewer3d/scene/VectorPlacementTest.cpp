#include "viewer3d/scene/VectorPlacement.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/LayerPlacement.h"
#include "viewer3d/scene/SourceVertex.h"
#include "viewer3d/scene/TerrainGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel3D::LayerHeightMode;
using Vantrel3D::LayerPlacement;
using Vantrel3D::SourceVertex;

constexpr double kVectorPlacementNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kVectorPlacementStep = 1.0 / 1024.0;

// A 3 x 3 lattice in EPSG:4326 at 1/1024 degree spacing (exact in binary, so
// points on a cell diagonal stay on it), north up, with its scene origin at
// the centre sample.
Vantrel3D::TerrainGrid vectorPlacementGrid(const Vantrel3D::HeightReference& height = {})
{
    Vantrel3D::TerrainGrid grid;
    grid.width = 3;
    grid.height = 3;
    grid.frame.originX = 10.0;
    grid.frame.originY = 50.0;
    grid.frame.xPerColumn = kVectorPlacementStep;
    grid.frame.xPerRow = 0.0;
    grid.frame.yPerColumn = 0.0;
    grid.frame.yPerRow = -kVectorPlacementStep;
    grid.transform = std::make_shared<Vantrel3D::HorizontalTransform>(QStringLiteral("EPSG:4326"));
    auto reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{10.0 + kVectorPlacementStep, 50.0 - kVectorPlacementStep, 0.0});
    reference->terrainHeight = height;
    grid.reference = reference;
    grid.samples = {100.0f, 110.0f, 120.0f, 130.0f, 140.0f, 150.0f, 160.0f, 170.0f, 180.0f};
    return grid;
}

SourceVertex vectorPlacementVertex(double z)
{
    SourceVertex vertex;
    vertex.z = z;
    vertex.hasZ = std::isfinite(z);
    return vertex;
}

std::string vectorPlacementError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// (east, -north) of a position at height h in the grid's scene frame.
std::array<double, 2> vectorPlacementExpected(const Vantrel3D::TerrainGrid& grid, double lon, double lat, double h)
{
    const Vantrel3D::Vec3d enu = grid.reference->toEnu(Vantrel3D::Geodetic{lon, lat, h});
    return {enu.x, -enu.y};
}

} // namespace

TEST(VectorPlacementTest, PlacementHeightFollowsModeSourceZAndUnit)
{
    struct Case {
        LayerHeightMode mode;
        bool sourceZ;
        const char* unit;
        double offset;
        double z;
        double expected;
    };
    const Case cases[] = {
        // Clamped: source Z (even a missing one) and offset are ignored.
        {LayerHeightMode::Clamp, true, "m", 5.0, kVectorPlacementNaN, 0.0},
        {LayerHeightMode::Clamp, false, "m", 5.0, 12.0, 0.0},
        {LayerHeightMode::Relative, true, "ft", 1.5, 10.0, 4.548},
        {LayerHeightMode::Relative, false, "ft", 1.5, 10.0, 1.5},
        {LayerHeightMode::Absolute, true, "us-ft", 0.0, 3937.0, 1200.0},
        {LayerHeightMode::Absolute, true, "m", -2.0, 12.0, 10.0},
    };
    for (const Case& c : cases) {
        LayerPlacement placement;
        placement.mode = c.mode;
        placement.sourceZ = c.sourceZ;
        placement.zUnit = QString::fromLatin1(c.unit);
        placement.offsetMetres = c.offset;
        EXPECT_NEAR(Vantrel3D::placementHeight(placement, vectorPlacementVertex(c.z)), c.expected, 1e-9)
            << int(c.mode) << " " << c.unit << " " << c.z;
    }
}

TEST(VectorPlacementTest, PlacementHeightRefusals)
{
    LayerPlacement clamp;
    clamp.offsetMetres = kVectorPlacementNaN;
    EXPECT_EQ(vectorPlacementError([&] { Vantrel3D::placementHeight(clamp, {}); }), "Invalid layer height offset.");

    LayerPlacement relative;
    relative.mode = LayerHeightMode::Relative;
    relative.sourceZ = true;
    SourceVertex measuredOnly;
    measuredOnly.m = 4.0;
    measuredOnly.hasM = true;
    EXPECT_EQ(vectorPlacementError([&] { Vantrel3D::placementHeight(relative, measuredOnly); }),
              "Selected height mode requires source Z on every vertex; M is not a height.");
    SourceVertex infinite;
    infinite.z = std::numeric_limits<double>::infinity();
    infinite.hasZ = true;
    EXPECT_EQ(vectorPlacementError([&] { Vantrel3D::placementHeight(relative, infinite); }),
              "Selected height mode requires source Z on every vertex; M is not a height.");
    relative.zUnit = QStringLiteral("yd");
    EXPECT_EQ(vectorPlacementError([&] { Vantrel3D::placementHeight(relative, vectorPlacementVertex(1.0)); }),
              "Unsupported DEM height unit. Use m, ft or us-ft.");
}

TEST(VectorPlacementTest, ClampedAndRelativeVerticesKeepHeightAboveTerrain)
{
    const Vantrel3D::TerrainGrid grid = vectorPlacementGrid();
    const double lon = 10.0 + 0.5 * kVectorPlacementStep;
    const double lat = 50.0 - 0.5 * kVectorPlacementStep;
    LayerPlacement relative;
    relative.mode = LayerHeightMode::Relative;
    relative.offsetMetres = 3.0;
    const Vantrel3D::Vec3d placed =
        Vantrel3D::placeVectorVertex(GisShapePoint(lon, lat), vectorPlacementVertex(7.0), relative, grid);
    // Half way along the first cell's diagonal: (110 + 130) / 2.
    const auto expected = vectorPlacementExpected(grid, lon, lat, 120.0);
    EXPECT_NEAR(placed.x, expected[0], 1e-9);
    EXPECT_NEAR(placed.y, expected[1], 1e-9);
    EXPECT_DOUBLE_EQ(placed.z, 3.0);
    // North of the origin comes out negative.
    EXPECT_LT(placed.y, 0.0);

    const Vantrel3D::Vec3d clamped =
        Vantrel3D::placeVectorVertex(GisShapePoint(lon, lat), vectorPlacementVertex(7.0), LayerPlacement{}, grid);
    EXPECT_DOUBLE_EQ(clamped.z, 0.0);
}

TEST(VectorPlacementTest, TerrainHeightUsesTheCellTriangles)
{
    Vantrel3D::TerrainGrid grid = vectorPlacementGrid();
    // Sample (1, 1) missing: only the second triangle of cell (0, 0) uses it.
    grid.samples[4] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        double px;
        double py;
        double height;
    };
    const Case cases[] = {
        {0.0, 0.0, 100.0},
        {0.25, 0.25, 100.0 * 0.5 + 110.0 * 0.25 + 130.0 * 0.25},
        // On the diagonal: the first triangle, which does not need (1, 1).
        {0.5, 0.5, 120.0},
        {0.25, 0.75, 110.0 * 0.25 + 130.0 * 0.75},
        // Second triangle over the missing sample: height 0.
        {0.75, 0.75, 0.0},
        // Last row and column fall into the last cell.
        {2.0, 2.0, 180.0},
        {2.0, 1.5, 150.0 * 0.5 + 180.0 * 0.5},
        // Outside the grid: height 0.
        {-0.1, 1.0, 0.0},
        {1.0, 2.01, 0.0},
    };
    for (const Case& c : cases) {
        const double lon = 10.0 + c.px * kVectorPlacementStep;
        const double lat = 50.0 - c.py * kVectorPlacementStep;
        const auto position = Vantrel3D::terrainHorizontalPosition(grid, lon, lat);
        const auto expected = vectorPlacementExpected(grid, lon, lat, c.height);
        EXPECT_NEAR(position[0], expected[0], 1e-7) << c.px << ", " << c.py;
        EXPECT_NEAR(position[1], expected[1], 1e-7) << c.px << ", " << c.py;
    }
    // The height matters: the same point at 0 lies elsewhere by more than
    // the tolerance above.
    const double lon = 10.0 + 0.5 * kVectorPlacementStep;
    const double lat = 50.0 - 0.5 * kVectorPlacementStep;
    const auto onDiagonal = Vantrel3D::terrainHorizontalPosition(grid, lon, lat);
    const auto atZero = vectorPlacementExpected(grid, lon, lat, 0.0);
    EXPECT_GT(std::abs(onDiagonal[0] - atZero[0]) + std::abs(onDiagonal[1] - atZero[1]), 1e-6);
}

TEST(VectorPlacementTest, AbsoluteHeightsNeedAKnownSceneReference)
{
    LayerPlacement absolute;
    absolute.mode = LayerHeightMode::Absolute;
    absolute.sourceZ = true;
    const double lon = 10.0 + 1.5 * kVectorPlacementStep;
    const double lat = 50.0 - 1.5 * kVectorPlacementStep;
    const GisShapePoint point(lon, lat);

    // Unknown datum, and a known datum whose unit was only assumed.
    Vantrel3D::HeightReference unknown;
    unknown.unitAssumed = false;
    Vantrel3D::HeightReference assumed;
    assumed.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    for (const Vantrel3D::HeightReference& height : {unknown, assumed}) {
        const Vantrel3D::TerrainGrid grid = vectorPlacementGrid(height);
        EXPECT_EQ(vectorPlacementError([&] {
                      Vantrel3D::placeVectorVertex(point, vectorPlacementVertex(25.0), absolute, grid);
                  }),
                  "Absolute height requires a known scene height reference, or select WGS84 ellipsoid.");
    }

    // Without the scene datum the value is an ellipsoidal height already.
    absolute.sceneDatum = false;
    const Vantrel3D::TerrainGrid unknownGrid = vectorPlacementGrid(unknown);
    const Vantrel3D::Vec3d ellipsoidal =
        Vantrel3D::placeVectorVertex(point, vectorPlacementVertex(25.0), absolute, unknownGrid);
    const Vantrel3D::Vec3d enu = unknownGrid.reference->toEnu(Vantrel3D::Geodetic{lon, lat, 25.0});
    EXPECT_NEAR(ellipsoidal.x, enu.x, 1e-9);
    EXPECT_NEAR(ellipsoidal.y, -enu.y, 1e-9);
    EXPECT_NEAR(ellipsoidal.z, enu.z, 1e-9);

    // Orthometric: the undulation is added, and required.
    absolute.sceneDatum = true;
    Vantrel3D::HeightReference orthometric;
    orthometric.datum = Vantrel3D::HeightDatum::Orthometric;
    orthometric.unitAssumed = false;
    const Vantrel3D::TerrainGrid noGeoid = vectorPlacementGrid(orthometric);
    EXPECT_EQ(vectorPlacementError([&] {
                  Vantrel3D::placeVectorVertex(point, vectorPlacementVertex(25.0), absolute, noGeoid);
              }),
              "Absolute orthometric height requires a geoid grid.");
    orthometric.geoid = [](double, double) { return 47.5; };
    const Vantrel3D::TerrainGrid withGeoid = vectorPlacementGrid(orthometric);
    const Vantrel3D::Vec3d lifted =
        Vantrel3D::placeVectorVertex(point, vectorPlacementVertex(25.0), absolute, withGeoid);
    const Vantrel3D::Vec3d expected = withGeoid.reference->toEnu(Vantrel3D::Geodetic{lon, lat, 72.5});
    EXPECT_NEAR(lifted.x, expected.x, 1e-9);
    EXPECT_NEAR(lifted.y, -expected.y, 1e-9);
    EXPECT_NEAR(lifted.z, expected.z, 1e-9);

    // A failing sampler's message passes through.
    orthometric.geoid = [](double, double) -> double { throw std::runtime_error("Geoid grid contains NoData at this location."); };
    const Vantrel3D::TerrainGrid failing = vectorPlacementGrid(orthometric);
    EXPECT_EQ(vectorPlacementError([&] {
                  Vantrel3D::placeVectorVertex(point, vectorPlacementVertex(25.0), absolute, failing);
              }),
              "Geoid grid contains NoData at this location.");
}

TEST(VectorPlacementTest, BuildingHeightFromAttributesOrDefault)
{
    struct Case {
        QHash<QString, QVariant> attributes;
        double defaultHeight;
        double metres;
        int source;
    };
    const Case cases[] = {
        {{{QStringLiteral("height"), 12.5}}, 9.0, 12.5, 0},
        {{{QStringLiteral("height"), QStringLiteral("12.5")}}, 9.0, 12.5, 0},
        {{{QStringLiteral("height"), 0}, {QStringLiteral("building:levels"), 4}}, 9.0, 12.0, 1},
        {{{QStringLiteral("height"), QStringLiteral("tall")}, {QStringLiteral("building:levels"), QStringLiteral("4")}},
         9.0, 12.0, 1},
        {{{QStringLiteral("height"), -3.0}, {QStringLiteral("building:levels"), 1e308}}, 9.0, 9.0, 2},
        {{{QStringLiteral("building:levels"), QVariant()}}, 9.0, 9.0, 2},
        {{}, 9.0, 9.0, 2},
    };
    for (const Case& c : cases) {
        const Vantrel3D::BuildingHeight height = Vantrel3D::featureBuildingHeight(c.attributes, c.defaultHeight);
        EXPECT_DOUBLE_EQ(height.metres, c.metres);
        EXPECT_EQ(height.source, c.source);
    }
    for (const double bad : {0.0, -1.0, kVectorPlacementNaN}) {
        EXPECT_EQ(vectorPlacementError([&] { Vantrel3D::featureBuildingHeight({}, bad); }),
                  "Invalid default building height.");
    }
}
