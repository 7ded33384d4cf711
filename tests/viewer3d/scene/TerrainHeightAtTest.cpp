#include "viewer3d/scene/TerrainHeightAt.h"

#include "support/viewer3d/scene/SceneTerrainGridFixture.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel3D::TerrainCellTable;
using Vantrel3D::terrainHeightAt;
using Vantrel3D::terrainHeightsAt;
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

double heightAtWithHoles(int c, int r)
{
    return (c == 5 && r == 4) || (c == 11 && r > 7) ? std::numeric_limits<double>::quiet_NaN()
                                                    : heightAtSample(c, r);
}

// Local points over and around the lattice: every sample, the middle of
// every edge and diagonal, points a third of the way into cells, a sweep of
// small steps and a few far or not finite ones.
void heightAtPoints(const TerrainGrid& grid, std::vector<double>& x, std::vector<double>& y)
{
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c) {
            const auto& p = heightAtPosition(grid, c, r);
            x.push_back(p.x);
            y.push_back(-p.y);
            if (c + 1 < grid.width && r + 1 < grid.height) {
                const auto& east = heightAtPosition(grid, c + 1, r);
                const auto& south = heightAtPosition(grid, c, r + 1);
                const double middles[][2] = {{0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}, {1.0 / 3.0, 1.0 / 3.0},
                                             {2.0 / 3.0, 2.0 / 3.0}};
                for (const auto& m : middles) {
                    x.push_back(p.x + m[0] * (east.x - p.x) + m[1] * (south.x - p.x));
                    y.push_back(-(p.y + m[0] * (east.y - p.y) + m[1] * (south.y - p.y)));
                }
            }
        }
    }
    for (double t = -30.0; t < 230.0; t += 0.731) {
        x.push_back(t - 100.0);
        y.push_back(0.37 * t - 50.0);
    }
    const double far[][2] = {{5000.0, 0.0}, {-60.0, 0.0}, {0.0, 1e7}, {std::numeric_limits<double>::infinity(), 0.0},
                             {0.0, std::numeric_limits<double>::quiet_NaN()}};
    for (const auto& f : far) {
        x.push_back(f[0]);
        y.push_back(f[1]);
    }
}

// A grid with holes and its points.
struct HeightAtRun {
    TerrainGrid grid;
    std::vector<double> x;
    std::vector<double> y;
};

HeightAtRun heightAtRun()
{
    HeightAtRun run{HeightAtGrid::utmGrid(17, 13, 10.0, heightAtWithHoles), {}, {}};
    heightAtPoints(run.grid, run.x, run.y);
    return run;
}

std::uint64_t heightAtBits(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}

TEST(TerrainHeightAtTest, RunsMatchPointByPointWithAndWithoutTheCellTable)
{
    const HeightAtRun run = heightAtRun();
    const auto& [grid, x, y] = run;
    const TerrainCellTable table(grid);
    for (const TerrainCellTable* cells : {static_cast<const TerrainCellTable*>(nullptr), &table}) {
        SCOPED_TRACE(cells ? "table" : "no table");
        std::vector<double> heights(x.size());
        ASSERT_EQ(terrainHeightsAt(grid, x.size(), x.data(), y.data(), heights.data(), cells), x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ(heightAtBits(heights[i]), heightAtBits(terrainHeightAt(grid, x[i], y[i]))) << i;
    }
    TerrainGrid noReference = grid;
    noReference.reference.reset();
    std::vector<double> heights(x.size());
    ASSERT_EQ(terrainHeightsAt(noReference, x.size(), x.data(), y.data(), heights.data()), x.size());
    for (const double h : heights)
        EXPECT_TRUE(std::isnan(h));
}

TEST(TerrainHeightAtTest, TableCellsAreTheExactLatticeCells)
{
    const HeightAtRun run = heightAtRun();
    const auto& [grid, x, y] = run;
    const TerrainCellTable table(grid);
    std::size_t answered = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto cell = table.cell(x[i], y[i]);
        if (!cell)
            continue;
        ++answered;
        const auto geodetic = grid.reference->fromEnu(Vantrel3D::Vec3d{x[i], -y[i], 0.0});
        const auto source = grid.transform->fromWgs84(geodetic.longitude, geodetic.latitude);
        const auto pixel = grid.frame.pixel(source[0], source[1]);
        EXPECT_EQ((*cell)[0], std::floor(pixel[0])) << i;
        EXPECT_EQ((*cell)[1], std::floor(pixel[1])) << i;
    }
    // Samples and edges sit on whole pixels and stay in doubt; the rest of the
    // lattice is answered.
    EXPECT_GT(answered, x.size() / 3);
    // A grid without a transform, or with a singular frame, has no table.
    TerrainGrid noTransform = grid;
    noTransform.transform.reset();
    EXPECT_FALSE(TerrainCellTable(noTransform).cell(x[20], y[20]));
    TerrainGrid singular = grid;
    singular.frame.xPerColumn = 0.0;
    EXPECT_FALSE(TerrainCellTable(singular).cell(x[20], y[20]));
}

TEST(TerrainHeightAtTest, RunStopsAtThePointThatThrows)
{
    TerrainGrid grid = HeightAtGrid::utmGrid(6, 6, 10.0, heightAtSample);
    grid.frame.xPerColumn = 0.0;
    grid.frame.yPerColumn = 0.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> x{nan, 5.0, 6.0};
    const std::vector<double> y{0.0, 5.0, 6.0};
    std::vector<double> heights(x.size());
    EXPECT_EQ(terrainHeightsAt(grid, x.size(), x.data(), y.data(), heights.data()), 1u);
    EXPECT_TRUE(std::isnan(heights[0]));
    EXPECT_THROW(terrainHeightAt(grid, x[1], y[1]), std::runtime_error);
}

} // namespace
