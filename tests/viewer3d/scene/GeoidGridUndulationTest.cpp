#include "viewer3d/scene/GeoidGrid.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 1153 x 1025 samples of 0.125 degrees: pixel centres at longitude
// -71.9375 + 0.125 px and latitude 64.0625 - 0.125 py, all exact in binary,
// so 9 x 8 tiles of 128 cells.
constexpr int kUndulationWidth = 1153;
constexpr int kUndulationHeight = 1025;
constexpr double kUndulationWest = -71.9375;
constexpr double kUndulationNorth = 64.0625;
constexpr double kUndulationStep = 0.125;
constexpr double kUndulationNoData = -9999.0;

double undulationValue(int x, int y)
{
    return 40.0 + 5.0 * std::sin(x * 0.01) + 3.0 * std::cos(y * 0.013);
}

bool undulationIsHole(int x, int y)
{
    return (x == 6 && y == 5) || (x == 600 && y == 400);
}

struct UndulationTool {
    int exitCode = -1;
    QByteArray output;
};

UndulationTool undulationRun(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    UndulationTool result;
    if (!process.waitForStarted(30000))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

// An ASCII grid turned into a Float32 EPSG:4326 GeoTIFF with a no-data value
// by gdal_translate.
bool undulationMakeGrid(const QString& folder)
{
    QByteArray text = "ncols " + QByteArray::number(kUndulationWidth) + "\nnrows "
                      + QByteArray::number(kUndulationHeight) + "\nxllcorner -72\nyllcorner -64\ncellsize 0.125\n"
                      + "NODATA_value -9999\n";
    for (int y = 0; y < kUndulationHeight; ++y) {
        for (int x = 0; x < kUndulationWidth; ++x) {
            text += QByteArray::number(undulationIsHole(x, y) ? kUndulationNoData : undulationValue(x, y), 'f', 6);
            text += x + 1 < kUndulationWidth ? ' ' : '\n';
        }
    }
    QFile asc(folder + "/geoid.asc");
    if (!asc.open(QIODevice::WriteOnly) || asc.write(text) != text.size())
        return false;
    asc.close();
    return undulationRun("gdal_translate", {"-q", "-ot", "Float32", "-a_srs", "EPSG:4326", folder + "/geoid.asc",
                                            folder + "/geoid.tif"})
               .exitCode
           == 0;
}

std::string undulationError(Vantrel3D::GeoidGrid& grid, double longitude, double latitude)
{
    try {
        grid.undulationAt(longitude, latitude);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

double undulationLongitude(double px)
{
    return kUndulationWest + kUndulationStep * px;
}

double undulationLatitude(double py)
{
    return kUndulationNorth - kUndulationStep * py;
}

class GeoidGridUndulationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        ready = folder->isValid() && undulationMakeGrid(folder->path());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ready); }
    static QString path() { return folder->path() + "/geoid.tif"; }

    static QTemporaryDir* folder;
    static bool ready;
};

QTemporaryDir* GeoidGridUndulationTest::folder = nullptr;
bool GeoidGridUndulationTest::ready = false;

} // namespace

TEST_F(GeoidGridUndulationTest, LastColumnAndRowInterpolateTheLastCell)
{
    Vantrel3D::GeoidGrid grid(path());
    const auto stored = [](int x, int y) { return double(float(undulationValue(x, y))); };
    // px = width - 1 exactly: the last cell with fx = 1.
    EXPECT_NEAR(grid.undulationAt(undulationLongitude(1152), undulationLatitude(300)), stored(1152, 300), 1e-9);
    EXPECT_NEAR(grid.undulationAt(undulationLongitude(1152), undulationLatitude(1024)), stored(1152, 1024), 1e-9);
    EXPECT_NEAR(grid.undulationAt(undulationLongitude(1152), undulationLatitude(300.5)),
                0.5 * stored(1152, 300) + 0.5 * stored(1152, 301), 1e-9);

    // Just past the last sample: outside, with the coordinates in their
    // shortest exact form.
    const double beyond = undulationLongitude(1152 + 1e-9);
    const std::string message = undulationError(grid, beyond, 10.0);
    const std::string prefix = "Geoid grid does not cover longitude ";
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    const std::size_t comma = message.find(", latitude ");
    ASSERT_NE(comma, std::string::npos);
    const std::string number = message.substr(prefix.size(), comma - prefix.size());
    EXPECT_EQ(std::stod(number), beyond);
    EXPECT_LT(number.size(), 17u);
    EXPECT_EQ(message.substr(comma), ", latitude 10.");
    EXPECT_EQ(undulationError(grid, undulationLongitude(-1e-9), 0.0).rfind(prefix, 0), 0u);
    EXPECT_EQ(undulationError(grid, 0.0, undulationLatitude(1024.001)).rfind(prefix, 0), 0u);
    // A position that is no WGS84 position at all is refused by the transform.
    EXPECT_EQ(undulationError(grid, std::nan(""), 0.0), "Invalid WGS84 longitude/latitude/height.");
}

TEST_F(GeoidGridUndulationTest, NoDataNeighbourFailsEvenAtWeightZero)
{
    Vantrel3D::GeoidGrid grid(path());
    const std::string noData = "Geoid grid contains NoData at this location.";
    // (5, 5) exactly: fx = fy = 0, yet (6, 5) is a neighbour.
    EXPECT_EQ(undulationError(grid, undulationLongitude(5), undulationLatitude(5)), noData);
    EXPECT_EQ(undulationError(grid, undulationLongitude(599.5), undulationLatitude(399.5)), noData);
    EXPECT_EQ(undulationError(grid, undulationLongitude(7), undulationLatitude(5)), "");
    EXPECT_EQ(undulationError(grid, undulationLongitude(7.5), undulationLatitude(4)), "");
}

TEST_F(GeoidGridUndulationTest, SixtyFifthTileEmptiesTheCache)
{
    Vantrel3D::GeoidGrid grid(path());
    for (int ty = 0; ty < 8; ++ty) {
        for (int tx = 0; tx < 8; ++tx)
            grid.undulationAt(undulationLongitude(tx * 128 + 10), undulationLatitude(ty * 128 + 10));
    }
    EXPECT_EQ(grid.blocks.size(), 64u);
    const auto& corner = grid.blocks.at({896, 896});
    EXPECT_EQ(corner.rowStride, 129);
    EXPECT_EQ(corner.samples.size(), 129 * 129);
    // The same tiles again read nothing new.
    grid.undulationAt(undulationLongitude(3), undulationLatitude(3));
    EXPECT_EQ(grid.blocks.size(), 64u);
    grid.undulationAt(undulationLongitude(1100), undulationLatitude(10));
    ASSERT_EQ(grid.blocks.size(), 1u);
    // The last column's tile is narrower: 1153 - 1024 samples.
    EXPECT_EQ(grid.blocks.begin()->first, std::make_pair(1024, 0));
    EXPECT_EQ(grid.blocks.begin()->second.rowStride, 129);
    grid.undulationAt(undulationLongitude(1151.5), undulationLatitude(1023.5));
    EXPECT_EQ(grid.blocks.at({1024, 896}).samples.size(), 129 * 129);
}

TEST_F(GeoidGridUndulationTest, RandomPointsMatchGdalNeighboursAndProj)
{
    Vantrel3D::GeoidGrid grid(path());
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> px(0.0, kUndulationWidth - 1.0);
    std::uniform_real_distribution<double> py(0.0, kUndulationHeight - 1.0);
    struct Point {
        double px;
        double py;
        int ix;
        int iy;
    };
    std::vector<Point> points;
    QByteArray queries;
    while (points.size() < 1000) {
        const double x = px(random);
        const double y = py(random);
        const int ix = std::min(kUndulationWidth - 2, int(std::floor(x)));
        const int iy = std::min(kUndulationHeight - 2, int(std::floor(y)));
        if (undulationIsHole(ix, iy) || undulationIsHole(ix + 1, iy) || undulationIsHole(ix, iy + 1)
            || undulationIsHole(ix + 1, iy + 1))
            continue;
        points.push_back({x, y, ix, iy});
        for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
            queries += QByteArray::number(ix + dx) + " " + QByteArray::number(iy + dy) + "\n";
    }
    // GDAL 3.6's gdallocationinfo has no resampling: read the four
    // neighbours and interpolate here.
    const auto located = undulationRun("gdallocationinfo", {"-valonly", path()}, queries);
    ASSERT_EQ(located.exitCode, 0);
    const QList<QByteArray> values = located.output.trimmed().split('\n');
    ASSERT_EQ(values.size(), 4000);

    PJ_CONTEXT* context = proj_context_create();
    proj_context_set_enable_network(context, 0);
    const QByteArray definition = "+proj=vgridshift +grids=" + path().toUtf8() + " +multiplier=1";
    PJ* shift = proj_create(context, definition.constData());
    ASSERT_NE(shift, nullptr) << proj_context_errno_string(context, proj_context_errno(context));

    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const double q00 = values[qsizetype(4 * i)].toDouble();
        const double q10 = values[qsizetype(4 * i + 1)].toDouble();
        const double q01 = values[qsizetype(4 * i + 2)].toDouble();
        const double q11 = values[qsizetype(4 * i + 3)].toDouble();
        const double fx = p.px - p.ix;
        const double fy = p.py - p.iy;
        const double expected = ((1 - fx) * q00 + fx * q10) * (1 - fy) + ((1 - fx) * q01 + fx * q11) * fy;
        const double longitude = undulationLongitude(p.px);
        const double latitude = undulationLatitude(p.py);
        const double got = grid.undulationAt(longitude, latitude);
        EXPECT_NEAR(got, expected, 1e-9) << p.px << "," << p.py;

        const PJ_COORD shifted =
            proj_trans(shift, PJ_FWD, proj_coord(proj_torad(longitude), proj_torad(latitude), 0.0, 0.0));
        EXPECT_NEAR(got, shifted.xyz.z, 1e-6) << p.px << "," << p.py;
    }
    proj_destroy(shift);
    proj_context_destroy(context);
}
