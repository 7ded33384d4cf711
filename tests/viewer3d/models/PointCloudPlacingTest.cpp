#include "viewer3d/models/PointCloudPlacing.h"

#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/LasPointReading.h"
#include "viewer3d/models/PointAttributes.h"

#include "support/LasTestWriter.h"

#include "ModelTestText.h"

#include <GeographicLib/LocalCartesian.hpp>

#include <QColor>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace Vantrel3D;
using Vantrel3DTest::outcome;

namespace {

LasPoint point(double x, double y, double z, std::uint16_t intensity = 0, std::uint8_t cls = 0)
{
    LasPoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.intensity = intensity;
    p.classification = cls;
    return p;
}

LasPointCloud cloudOf(std::vector<LasPoint> points)
{
    LasPointCloud cloud;
    cloud.path = QStringLiteral("/data/points.laz");
    cloud.crs = QStringLiteral("EPSG:32633");
    cloud.points = std::move(points);
    return cloud;
}

HeightReference ellipsoidalHeights()
{
    HeightReference h;
    h.datum = HeightDatum::Ellipsoidal;
    h.unitAssumed = false;
    return h;
}

std::shared_ptr<SceneReference> sceneAt(double lon, double lat, double scale)
{
    auto scene = std::make_shared<SceneReference>(Geodetic{lon, lat, 0.0});
    scene->terrainHeight.datum = HeightDatum::Ellipsoidal;
    scene->renderScale = scale;
    return scene;
}

std::array<float, 3> colour(const TerrainVertex& v)
{
    return {v.baseColor[0], v.baseColor[1], v.baseColor[2]};
}

} // namespace

TEST(PointCloudPlacingTest, PreviewRecord)
{
    const auto one = pointPreview(cloudOf({point(500000, 5000000, 12)}), PointStyle::Height);
    ASSERT_EQ(one->vertices.size(), 1u);
    const TerrainVertex& v = one->vertices[0];
    EXPECT_EQ(v.position[0], 0.0f);
    EXPECT_EQ(v.position[1], 0.0f);
    EXPECT_EQ(v.position[2], 0.0f);
    EXPECT_EQ(v.normal[1], 1.0f);
    EXPECT_EQ(v.morphHeightUv[0], 1.0f);
    EXPECT_EQ(v.morphNormal[1], 1.0f);
    EXPECT_EQ(v.material, 0.0f);
    EXPECT_EQ(one->source.toStdString(), "/data/points.laz");
    EXPECT_EQ(one->pointAttributes->heightNote.toStdString(), "Source Z; height reference not assigned");
    EXPECT_EQ(one->pointAttributes->crs.toStdString(), "EPSG:32633");
    ASSERT_EQ(one->materials->instances.size(), 1u);
    EXPECT_EQ(one->materials->instances[0].flags, 1024.0f);
    EXPECT_EQ(one->materials->instances[0].baseColorRect[2], 1.0f);
    EXPECT_EQ(one->materials->atlas.size(), QSize(1, 1));
    EXPECT_EQ(one->materials->atlas.pixel(0, 0), qRgba(255, 255, 255, 255));
    ASSERT_EQ(one->materials->ranges.size(), 1u);
    EXPECT_EQ(one->materials->ranges[0].vertexCount, 1u);
    EXPECT_EQ(one->reference, nullptr);
    EXPECT_EQ(outcome([] { pointPreview(LasPointCloud{}, PointStyle::Rgb); }), "Empty point cloud.");

    // File z is up and file y points to −z; the box fills −1..1.
    const auto box = pointPreview(cloudOf({point(0, 0, 0), point(10, 4, 2)}), PointStyle::Height);
    EXPECT_FLOAT_EQ(box->vertices[1].position[0], 1.0f);
    EXPECT_FLOAT_EQ(box->vertices[1].position[1], 0.2f);
    EXPECT_FLOAT_EQ(box->vertices[1].position[2], -0.4f);
}

TEST(PointCloudPlacingTest, PreviewColours)
{
    const auto grey = pointPreview(cloudOf({point(0, 0, 0, 300), point(1, 1, 1, 300)}), PointStyle::Intensity);
    EXPECT_FLOAT_EQ(grey->vertices[0].baseColor[0], float(QColor::fromRgbF(300 / 65535.0f, 0, 0).redF()));
    EXPECT_NEAR(grey->vertices[1].baseColor[2], 300.0 / 65535.0, 1e-5);

    const auto classes = pointPreview(cloudOf({point(0, 0, 0, 0, 12), point(1, 1, 1, 0, 2)}), PointStyle::Classification);
    EXPECT_EQ(colour(classes->vertices[0]), colour(classes->vertices[1]));
    EXPECT_FLOAT_EQ(classes->vertices[0].baseColor[0], 150.0f / 255.0f);

    // RGB style on a cloud without colour falls back to height colours.
    LasPointCloud noRgb = cloudOf({point(0, 0, 0), point(1, 1, 5)});
    noRgb.points[1].red = 65535;
    const auto rgb = pointPreview(noRgb, PointStyle::Rgb);
    const auto height = pointPreview(noRgb, PointStyle::Height);
    EXPECT_EQ(colour(rgb->vertices[1]), colour(height->vertices[1]));
    const QColor red = QColor::fromHsvF(0.0f, 0.85f, 0.95f);
    EXPECT_FLOAT_EQ(height->vertices[1].baseColor[0], float(red.redF()));

    const auto flat = pointPreview(cloudOf({point(0, 0, 3), point(1, 1, 3)}), PointStyle::Height);
    const QColor middle = QColor::fromHsvF(0.325f, 0.85f, 0.95f);
    EXPECT_FLOAT_EQ(flat->vertices[0].baseColor[1], float(middle.greenF()));

    LasPointCloud coloured = cloudOf({point(0, 0, 0)});
    coloured.hasRgb = true;
    coloured.points[0].red = 65535;
    coloured.points[0].blue = 32768;
    const auto own = pointPreview(coloured, PointStyle::Rgb);
    EXPECT_FLOAT_EQ(own->vertices[0].baseColor[0], 1.0f);
    EXPECT_NEAR(own->vertices[0].baseColor[2], 32768.0 / 65535.0, 1e-6);
}

// Files whose colours all fit in 8 bits (as many writers store them) are
// coloured on the 8-bit scale, a file with wider colours on the 16-bit one.
TEST(PointCloudPlacingTest, EightBitColoursOfAFile)
{
    QTemporaryDir dir;
    const std::atomic<bool> cancel{false};
    struct Case {
        int format;
        bool compressed;
        std::uint32_t colourBits;
        double full;
    };
    const Case cases[] = {{2, false, 8, 255.0}, {3, true, 8, 255.0}, {7, true, 8, 255.0}, {2, false, 16, 65535.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format * 100 + c.colourBits);
        const QString path = dir.filePath(QStringLiteral("colours%1-%2.la%3")
                                              .arg(c.format)
                                              .arg(c.colourBits)
                                              .arg(c.compressed ? 'z' : 's'));
        VantrelTest::LasFixture fixture{c.format, 0, 400, 100, 9};
        fixture.colourBits = c.colourBits;
        ASSERT_TRUE(VantrelTest::writeLasFile(path, fixture, c.compressed));
        const LasPointCloud cloud = readLasPoints(path, cancel, 400, {});
        ASSERT_TRUE(cloud.hasRgb);
        const auto model = pointPreview(cloud, PointStyle::Rgb);
        ASSERT_EQ(model->vertices.size(), cloud.points.size());
        std::uint16_t brightest = 0;
        for (std::size_t i = 0; i < cloud.points.size(); ++i) {
            const LasPoint& p = cloud.points[i];
            brightest = std::max({brightest, p.red, p.green, p.blue});
            const float* colour = model->vertices[i].baseColor;
            EXPECT_NEAR(colour[0], p.red / c.full, 1e-6);
            EXPECT_NEAR(colour[1], p.green / c.full, 1e-6);
            EXPECT_NEAR(colour[2], p.blue / c.full, 1e-6);
        }
        // The fixture spans its range: bright points, not a dark cloud.
        EXPECT_GT(brightest, c.full * 0.9);
    }
}

TEST(PointCloudPlacingTest, PlacementRefusals)
{
    const std::atomic<bool> cancel{false};
    const LasPointCloud cloud = cloudOf({point(500000, 5000000, 100)});
    const QString utm = QStringLiteral("EPSG:32633");
    auto scene = sceneAt(15.0, 45.1, 0.001);
    auto unverified = std::make_shared<SceneReference>(Geodetic{15.0, 45.1, 0.0});
    HeightReference assumed = ellipsoidalHeights();
    assumed.unitAssumed = true;
    HeightReference unknown;
    unknown.unitAssumed = false;
    EXPECT_EQ(outcome([&] { placePointCloud(cloud, PointStyle::Height, utm, ellipsoidalHeights(), nullptr, cancel); }),
              "Open a scene with a verified height reference.");
    EXPECT_EQ(outcome([&] { placePointCloud(cloud, PointStyle::Height, utm, ellipsoidalHeights(), unverified, cancel); }),
              "Open a scene with a verified height reference.");
    EXPECT_EQ(outcome([&] { placePointCloud(cloud, PointStyle::Height, utm, assumed, scene, cancel); }),
              "Select the point height datum and unit.");
    EXPECT_EQ(outcome([&] { placePointCloud(cloud, PointStyle::Height, utm, unknown, scene, cancel); }),
              "Select the point height datum and unit.");
    EXPECT_EQ(outcome([&] {
                  placePointCloud(cloud, PointStyle::Height, QStringLiteral("no such crs"), ellipsoidalHeights(), scene, cancel);
              }),
              "Use a geographic or projected horizontal CRS; ECEF/compound input is not supported here.");
    EXPECT_NE(outcome([&] {
                  placePointCloud(cloud, PointStyle::Height, QStringLiteral("EPSG:4978"), ellipsoidalHeights(), scene, cancel);
              }),
              "ok");
    EXPECT_EQ(outcome([&] { placePointCloud(cloudOf({}), PointStyle::Height, utm, ellipsoidalHeights(), scene, cancel); }),
              "Point placement supports 1..250000 sampled points.");
    const LasPointCloud tooMany = cloudOf(std::vector<LasPoint>(250001, point(500000, 5000000, 0)));
    EXPECT_EQ(outcome([&] { placePointCloud(tooMany, PointStyle::Height, utm, ellipsoidalHeights(), scene, cancel); }),
              "Point placement supports 1..250000 sampled points.");

    // 25 km away at display scale 0.001 is 25 render units.
    const HorizontalTransform transform(utm);
    const Geodetic origin = transform.toWgs84(500000, 5000000, 0);
    auto near = sceneAt(origin.longitude, origin.latitude, 0.001);
    EXPECT_EQ(outcome([&] {
                  placePointCloud(cloudOf({point(525000, 5000000, 0)}), PointStyle::Height, utm, ellipsoidalHeights(), near, cancel);
              }),
              "Point cloud is outside the local scene display range. Check the CRS.");
    auto high = sceneAt(origin.longitude, origin.latitude, 1e-4);
    EXPECT_EQ(outcome([&] {
                  placePointCloud(cloudOf({point(500000, 5000000, 100000)}), PointStyle::Height, utm, ellipsoidalHeights(), high, cancel);
              }),
              "ok");
    EXPECT_EQ(outcome([&] {
                  placePointCloud(cloudOf({point(500000, 5000000, 100000.001)}), PointStyle::Height, utm, ellipsoidalHeights(), high,
                                  cancel);
              }),
              "Invalid point height.");
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(outcome([&] { placePointCloud(cloud, PointStyle::Height, utm, ellipsoidalHeights(), scene, cancelled); }),
              "Point placement cancelled.");
}

TEST(PointCloudPlacingTest, PositionsAgainstGeographicLib)
{
    const std::atomic<bool> cancel{false};
    const QString utm = QStringLiteral("EPSG:32633");
    std::vector<LasPoint> points;
    for (int i = 0; i < 50; ++i)
        points.push_back(point(500000 + 37.0 * i, 5000000 - 21.0 * i, 100 + i, 0, 2));
    const LasPointCloud cloud = cloudOf(points);
    auto scene = sceneAt(15.01, 45.12, 0.002);
    const auto model = placePointCloud(cloud, PointStyle::Classification, utm, ellipsoidalHeights(), scene, cancel);
    ASSERT_EQ(model->vertices.size(), 50u);
    EXPECT_EQ(model->reference, scene);
    EXPECT_EQ(model->pointAttributes->crs, utm);
    EXPECT_EQ(model->pointAttributes->heightNote, ellipsoidalHeights().description());
    const HorizontalTransform transform(utm);
    GeographicLib::LocalCartesian frame(45.12, 15.01, 0.0);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < 50; ++i) {
        const Geodetic g = transform.toWgs84(points[i].x, points[i].y, 0.0);
        double e = 0, n = 0, u = 0;
        frame.Forward(g.latitude, g.longitude, points[i].z, e, n, u);
        const TerrainVertex& v = model->vertices[i];
        EXPECT_NEAR(v.position[0], e * 0.002, 1e-5);
        EXPECT_NEAR(v.position[1], u * 0.002, 1e-5);
        EXPECT_NEAR(v.position[2], -n * 0.002, 1e-5);
        EXPECT_FLOAT_EQ(v.baseColor[0], 150.0f / 255.0f);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v.position[a]);
            hi[a] = std::max(hi[a], v.position[a]);
        }
        if (i == 0) {
            EXPECT_DOUBLE_EQ(model->anchor.longitude, g.longitude);
            EXPECT_DOUBLE_EQ(model->anchor.height, 100.0);
        }
    }
    EXPECT_FLOAT_EQ(model->boundsCentre[0], (lo[0] + hi[0]) / 2.0f);
    EXPECT_NEAR(model->boundsRadius,
                std::sqrt(std::pow(hi[0] - lo[0], 2) + std::pow(hi[1] - lo[1], 2) + std::pow(hi[2] - lo[2], 2)) / 2.0, 1e-5);
}

// Points are converted in runs; every point must land where it lands alone,
// and a bad point deep in a run still stops placement with its own error.
TEST(PointCloudPlacingTest, RunBoundaries)
{
    const std::atomic<bool> cancel{false};
    const QString utm = QStringLiteral("EPSG:32633");
    std::vector<LasPoint> points;
    for (int i = 0; i < 9000; ++i)
        points.push_back(point(500000 + 10.0 * (i % 100), 5000000 + 10.0 * (i / 100), 50.0 + i % 7));
    const HorizontalTransform transform(utm);
    const Geodetic origin = transform.toWgs84(500000, 5000000, 0);
    auto scene = sceneAt(origin.longitude, origin.latitude, 0.001);
    const auto model = placePointCloud(cloudOf(points), PointStyle::Height, utm, ellipsoidalHeights(), scene, cancel);
    ASSERT_EQ(model->vertices.size(), points.size());
    for (const std::size_t i : {0, 1, 255, 256, 257, 4095, 4096, 4097, 8191, 8192, 8999}) {
        SCOPED_TRACE(i);
        const auto alone = placePointCloud(cloudOf({points[i]}), PointStyle::Height, utm, ellipsoidalHeights(), scene, cancel);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(model->vertices[i].position[a], alone->vertices[0].position[a]);
    }

    for (const std::size_t bad : {300, 4096, 8999}) {
        SCOPED_TRACE(bad);
        std::vector<LasPoint> broken = points;
        broken[bad].y = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(outcome([&] { placePointCloud(cloudOf(broken), PointStyle::Height, utm, ellipsoidalHeights(), scene, cancel); }),
                  "Invalid source coordinate.");
    }
}
