#include "viewer3d/scene/TerrainHeightAt.h"

#include "support/viewer3d/scene/SceneTerrainGridFixture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

using Vantrel3D::terrainHeightAt;
using Vantrel3D::TerrainGrid;
namespace HeightAtGrid = Vantrel3D::TerrainGridFixture;

double heightAtSample(int c, int r)
{
    return 100.0 + 3.0 * std::sin(c * 0.7) + 2.0 * std::cos(r * 0.45) + 0.25 * c * r;
}

double heightAtGdal(const QString& dem, double x, double y)
{
    QProcess process;
    process.start(QStringLiteral("gdallocationinfo"),
                  {QStringLiteral("-valonly"), QStringLiteral("-geoloc"), dem, QString::number(x, 'g', 17),
                   QString::number(y, 'g', 17)});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double value = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

const Vantrel3D::Vec3d& heightAtPosition(const TerrainGrid& grid, int c, int r)
{
    return grid.positions[std::size_t(r) * std::size_t(grid.width) + std::size_t(c)];
}

TEST(TerrainHeightAtTest, SamplesEqualGdalLocationInfoOfTheDem)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString dem = folder.filePath(QStringLiteral("dem.tif"));
    ASSERT_TRUE(HeightAtGrid::writeDem(dem, 9, 7, 10.0, heightAtSample));
    const TerrainGrid grid = HeightAtGrid::utmGrid(9, 7, 10.0, heightAtSample);
    const int samples[][2] = {{0, 0}, {3, 2}, {8, 6}, {5, 0}, {0, 4}, {7, 5}};
    for (const auto& s : samples) {
        SCOPED_TRACE(testing::Message() << s[0] << "," << s[1]);
        const auto world = grid.frame.world(s[0], s[1]);
        const double expected = heightAtGdal(dem, world[0], world[1]);
        ASSERT_TRUE(std::isfinite(expected));
        const auto& p = heightAtPosition(grid, s[0], s[1]);
        EXPECT_NEAR(terrainHeightAt(grid, p.x, -p.y), expected, 1e-4);
    }
}

TEST(TerrainHeightAtTest, InsideACellInterpolatesItsTriangle)
{
    const TerrainGrid grid = HeightAtGrid::utmGrid(6, 6, 10.0, heightAtSample);
    // A quarter of the way into cell (2, 3) from p00 towards p10 and p01 lies
    // in the first triangle (p00, p01, p10).
    const auto& p00 = heightAtPosition(grid, 2, 3);
    const auto& p01 = heightAtPosition(grid, 2, 4);
    const auto& p10 = heightAtPosition(grid, 3, 3);
    const double east = p00.x + 0.25 * (p10.x - p00.x) + 0.25 * (p01.x - p00.x);
    const double north = p00.y + 0.25 * (p10.y - p00.y) + 0.25 * (p01.y - p00.y);
    EXPECT_NEAR(terrainHeightAt(grid, east, -north), 0.5 * p00.z + 0.25 * p10.z + 0.25 * p01.z, 1e-9);
}

TEST(TerrainHeightAtTest, PointOnALatticeEdgeIsFoundInTheNeighbouringCell)
{
    // The two far corners of cell (3, 2) have no height, so neither of its
    // triangles answers; the point on its left edge belongs to cell (2, 2).
    const auto height = [](int c, int r) {
        return c == 4 && (r == 2 || r == 3) ? std::numeric_limits<double>::quiet_NaN() : heightAtSample(c, r);
    };
    const TerrainGrid grid = HeightAtGrid::utmGrid(7, 6, 10.0, height);
    const auto& top = heightAtPosition(grid, 3, 2);
    const auto& bottom = heightAtPosition(grid, 3, 3);
    const double f = 0.3;
    const double east = top.x + f * (bottom.x - top.x);
    const double north = top.y + f * (bottom.y - top.y);
    EXPECT_NEAR(terrainHeightAt(grid, east, -north), (1.0 - f) * top.z + f * bottom.z, 1e-6);
    // The diagonal of an intact cell is shared by both triangles; the first
    // one answers with the edge's own interpolation.
    const auto& p01 = heightAtPosition(grid, 1, 2);
    const auto& p10 = heightAtPosition(grid, 2, 1);
    const double de = 0.5 * (p01.x + p10.x);
    const double dn = 0.5 * (p01.y + p10.y);
    EXPECT_NEAR(terrainHeightAt(grid, de, -dn), 0.5 * (p01.z + p10.z), 1e-6);
}

TEST(TerrainHeightAtTest, NoTerrainIsNaN)
{
    const TerrainGrid grid = HeightAtGrid::utmGrid(6, 6, 10.0, heightAtSample);
    struct Case {
        const char* name;
        double x;
        double y;
    };
    const Case cases[] = {
        {"far east", 5000.0, 0.0},
        {"just beyond the search margin", 60.0, 0.0},
        {"not finite", std::numeric_limits<double>::infinity(), 0.0},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(std::isnan(terrainHeightAt(grid, c.x, c.y)));
    }
    TerrainGrid noReference = HeightAtGrid::utmGrid(3, 3, 10.0, heightAtSample);
    noReference.reference.reset();
    EXPECT_TRUE(std::isnan(terrainHeightAt(noReference, 0.0, 0.0)));
}

TEST(TerrainHeightAtTest, HugePixelCoordinatesAreNaNWithoutIntegerOverflow)
{
    TerrainGrid grid = HeightAtGrid::utmGrid(6, 6, 10.0, heightAtSample);
    // Nanometre pixels: a point 1 km away lies 1e12 pixels off the lattice.
    grid.frame.xPerColumn = 1e-9;
    grid.frame.yPerRow = -1e-9;
    EXPECT_TRUE(std::isnan(terrainHeightAt(grid, 1000.0, 0.0)));
    EXPECT_TRUE(std::isnan(terrainHeightAt(grid, -1000.0, 1000.0)));
}

} // namespace
