#include "viewer3d/scene/SceneGeoreference.h"

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/LoadControl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kSceneGeoreferenceNaN = std::numeric_limits<double>::quiet_NaN();

std::string sceneGeoreferenceError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// A GDAL geotransform (upper-left corner) as a frame of pixel centres.
Vantrel3D::RasterFrame sceneGeoreferenceFrame(const double gt[6])
{
    Vantrel3D::RasterFrame frame;
    frame.originX = gt[0] + gt[1] / 2.0 + gt[2] / 2.0;
    frame.originY = gt[3] + gt[4] / 2.0 + gt[5] / 2.0;
    frame.xPerColumn = gt[1];
    frame.xPerRow = gt[2];
    frame.yPerColumn = gt[4];
    frame.yPerRow = gt[5];
    return frame;
}

// A one-band Float32 GeoTIFF filled with `value`.
bool sceneGeoreferenceRaster(const QString& path, int width, int height, const double gt[6], const char* crs,
                             double value)
{
    GDALAllRegister();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), width, height, 1,
                                      GDT_Float32, nullptr);
    if (!dataset)
        return false;
    double copy[6];
    std::copy(gt, gt + 6, copy);
    GDALSetGeoTransform(dataset, copy);
    GDALSetProjection(dataset, crs);
    GDALFillRaster(GDALGetRasterBand(dataset, 1), value, 0.0);
    GDALClose(dataset);
    return true;
}

bool sceneGeoreferenceWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class SceneGeoreferenceTest : public ::testing::Test {
protected:
    QString file(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }
    // Applies `json` as the folder's scene reference to a default height
    // reference and validates it.
    Vantrel3D::HeightReference apply(const QByteArray& json, Vantrel3D::HeightReference height = {})
    {
        EXPECT_TRUE(sceneGeoreferenceWrite(file("scene-reference.json"), json));
        Vantrel3D::prepareSceneHeightReference(folder.path(), false, height);
        return height;
    }
    std::string applyError(const QByteArray& json)
    {
        return sceneGeoreferenceError([&] { apply(json); });
    }
    QString geoidGrid()
    {
        const double gt[6] = {-180.0, 1.0, 0.0, 90.0, 0.0, -1.0};
        EXPECT_TRUE(sceneGeoreferenceRaster(file("geoid.tif"), 360, 180, gt, "EPSG:4326", 47.5));
        return file("geoid.tif");
    }
    QTemporaryDir folder;
};

// 30 m pixels in UTM 33N.
const double kSceneGeoreferenceUtm[6] = {500000.0, 30.0, 0.0, 5500000.0, 0.0, -30.0};

} // namespace

TEST_F(SceneGeoreferenceTest, GridSamplesSitAtTheCentreOfTheirPixelBlocks)
{
    const Vantrel3D::RasterFrame dem = sceneGeoreferenceFrame(kSceneGeoreferenceUtm);
    const Vantrel3D::RasterFrame grid = Vantrel3D::sceneGridFrame(dem, 1000, 1000, 500, 500);
    for (const auto& [i, j] : {std::pair{0, 0}, std::pair{499, 0}, std::pair{17, 311}}) {
        const auto world = grid.world(i, j);
        const auto pixel = dem.pixel(world[0], world[1]);
        EXPECT_NEAR(pixel[0], 2.0 * i + 0.5, 1e-9);
        EXPECT_NEAR(pixel[1], 2.0 * j + 0.5, 1e-9);
    }
    // Rotated, uneven blocks: 3 x 2 pixels per sample.
    const double rotated[6] = {1000.0, 2.0, 0.5, 2000.0, 0.25, -2.0};
    const Vantrel3D::RasterFrame demRotated = sceneGeoreferenceFrame(rotated);
    const Vantrel3D::RasterFrame gridRotated = Vantrel3D::sceneGridFrame(demRotated, 300, 100, 100, 50);
    const auto world = gridRotated.world(4, 7);
    const auto pixel = demRotated.pixel(world[0], world[1]);
    EXPECT_NEAR(pixel[0], 3.0 * 4 + 1.0, 1e-9);
    EXPECT_NEAR(pixel[1], 2.0 * 7 + 0.5, 1e-9);
}

TEST_F(SceneGeoreferenceTest, SceneOriginIsTheGridCentreAsGdalTransformsIt)
{
    const Vantrel3D::RasterFrame dem = sceneGeoreferenceFrame(kSceneGeoreferenceUtm);
    const Vantrel3D::RasterFrame grid = Vantrel3D::sceneGridFrame(dem, 1000, 800, 250, 200);
    const Vantrel3D::HorizontalTransform transform(QStringLiteral("EPSG:32633"));
    Vantrel3D::HeightReference height;
    height.unit = QStringLiteral("ft");
    const auto reference =
        Vantrel3D::createSceneOrigin(grid, 250, 200, transform, QStringLiteral("EPSG:32633"), height);

    const auto centre = grid.world(124.5, 99.5);
    QProcess gdal;
    gdal.start(QStringLiteral("gdaltransform"), {QStringLiteral("-s_srs"), QStringLiteral("EPSG:32633"),
                                                 QStringLiteral("-t_srs"), QStringLiteral("EPSG:4326"),
                                                 QStringLiteral("-output_xy")});
    ASSERT_TRUE(gdal.waitForStarted());
    gdal.write(QStringLiteral("%1 %2\n").arg(centre[0], 0, 'f', 6).arg(centre[1], 0, 'f', 6).toUtf8());
    gdal.closeWriteChannel();
    ASSERT_TRUE(gdal.waitForFinished(-1));
    const QStringList parts = QString::fromUtf8(gdal.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_NEAR(reference->origin.longitude, parts[0].toDouble(), 1e-9);
    EXPECT_NEAR(reference->origin.latitude, parts[1].toDouble(), 1e-9);
    EXPECT_EQ(reference->origin.height, 0.0);
    EXPECT_EQ(reference->terrainCrs, QStringLiteral("EPSG:32633"));
    EXPECT_EQ(reference->terrainHeight.unit, QStringLiteral("ft"));

    Vantrel3D::RasterFrame singular = grid;
    singular.xPerColumn = 0.0;
    singular.yPerColumn = 0.0;
    EXPECT_EQ(sceneGeoreferenceError([&] {
                  Vantrel3D::createSceneOrigin(singular, 250, 200, transform, QString(), height);
              }),
              "Raster geotransform is singular.");
}

TEST_F(SceneGeoreferenceTest, WithoutAFileTheOptionsAreKeptAndTheSamplerRebuilt)
{
    Vantrel3D::HeightReference height;
    height.datum = Vantrel3D::HeightDatum::Orthometric;
    height.geoidGrid = QStringLiteral("geoid.tif");
    height.geoidModel = QStringLiteral("EGM2008");
    height.geoid = [](double, double) { return -999.0; };
    geoidGrid();
    Vantrel3D::prepareSceneHeightReference(folder.path(), false, height);
    ASSERT_TRUE(height.geoid);
    EXPECT_DOUBLE_EQ(height.geoid(15.0, 45.0), 47.5);
    EXPECT_EQ(height.geoidGrid, file("geoid.tif"));
    EXPECT_TRUE(height.unitAssumed);
    EXPECT_DOUBLE_EQ(height.ellipsoidal(10.0, 15.0, 45.0), 57.5);

    // Other datums lose a stale sampler.
    Vantrel3D::HeightReference ellipsoidal;
    ellipsoidal.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    ellipsoidal.geoid = [](double, double) { return 1.0; };
    Vantrel3D::prepareSceneHeightReference(folder.path(), false, ellipsoidal);
    EXPECT_FALSE(ellipsoidal.geoid);
}

TEST_F(SceneGeoreferenceTest, FileKeysApplyInTableOrder)
{
    geoidGrid();
    const Vantrel3D::HeightReference height =
        apply(R"({"heightUnit":"us-ft","heightDatum":"orthometric","geoidGrid":"geoid.tif",)"
              R"("geoidModel":" EGM96 ","sampleScale":0.5,"sampleOffset":2,"other":[1,2]})");
    EXPECT_EQ(height.unit, QStringLiteral("us-ft"));
    EXPECT_FALSE(height.unitAssumed);
    EXPECT_EQ(height.datum, Vantrel3D::HeightDatum::Orthometric);
    EXPECT_EQ(height.geoidGrid, file("geoid.tif"));
    EXPECT_EQ(height.geoidModel, QStringLiteral(" EGM96 "));
    EXPECT_DOUBLE_EQ(height.scale, 0.5);
    EXPECT_DOUBLE_EQ(height.offset, 2.0);
    ASSERT_TRUE(height.geoid);

    // Missing grid and model keys clear what the options had.
    Vantrel3D::HeightReference options;
    options.geoidGrid = QStringLiteral("other.tif");
    options.geoidModel = QStringLiteral("EGM2008");
    const Vantrel3D::HeightReference cleared = apply(R"({"heightDatum":"ellipsoidal"})", options);
    EXPECT_TRUE(cleared.geoidGrid.isEmpty());
    EXPECT_TRUE(cleared.geoidModel.isEmpty());
    EXPECT_TRUE(cleared.unitAssumed);
    EXPECT_EQ(cleared.datum, Vantrel3D::HeightDatum::Ellipsoidal);

    // The skip flag leaves the file unread.
    Vantrel3D::HeightReference skipped;
    ASSERT_TRUE(sceneGeoreferenceWrite(file("scene-reference.json"), R"({"heightUnit":"ft"})"));
    Vantrel3D::prepareSceneHeightReference(folder.path(), true, skipped);
    EXPECT_EQ(skipped.unit, QStringLiteral("m"));
    EXPECT_TRUE(skipped.unitAssumed);
}

TEST_F(SceneGeoreferenceTest, FileRefusals)
{
    geoidGrid();
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"heightDatum":"Orthometric"})", "Invalid heightDatum."},
        {R"({"heightDatum":2})", "Invalid heightDatum."},
        {R"({"sampleScale":"2"})", "Invalid DEM sample scale/offset."},
        {R"({"sampleScale":0})", "Invalid DEM sample scale/offset."},
        {R"({"sampleOffset":null})", "Invalid DEM sample scale/offset."},
        {R"({"heightUnit":"yd"})", "Unsupported DEM height unit. Use m, ft or us-ft."},
        {R"({"heightDatum":"orthometric","geoidGrid":"geoid.tif"})",
         "Orthometric heights require a geoid grid and model name."},
        {R"({"heightDatum":"orthometric","geoidGrid":"geoid.tif","geoidModel":"  "})",
         "Orthometric heights require a geoid grid and model name."},
        {R"({"heightDatum":"orthometric","geoidModel":"EGM96"})",
         "Orthometric heights require a geoid grid and model name."},
        {"[1, 2]", "Invalid scene-reference.json."},
        {"{\"heightUnit\": ", "Invalid scene-reference.json."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applyError(c.json), c.message) << c.json;

    const std::string missingGrid = applyError(R"({"heightDatum":"orthometric","geoidGrid":"none.tif","geoidModel":"x"})");
    EXPECT_EQ(missingGrid.rfind("Cannot open geoid grid: ", 0), 0u) << missingGrid;

    // A folder of that name cannot be read as a file.
    ASSERT_TRUE(QFile::remove(file("scene-reference.json")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("scene-reference.json")));
    Vantrel3D::HeightReference height;
    EXPECT_EQ(sceneGeoreferenceError(
                  [&] { Vantrel3D::prepareSceneHeightReference(folder.path(), false, height); }),
              "Cannot read scene-reference.json.");
}

TEST_F(SceneGeoreferenceTest, SampleHeightsBecomeEllipsoidalMetres)
{
    const Vantrel3D::HorizontalTransform transform(QStringLiteral("EPSG:4326"));
    const double gt[6] = {10.0, 0.1, 0.0, 50.0, 0.0, -0.1};
    const Vantrel3D::RasterFrame grid = sceneGeoreferenceFrame(gt);

    Vantrel3D::HeightReference halved = apply(R"({"sampleScale":0.5,"heightUnit":"ft"})");
    QList<float> samples = {100.0f, -9999.0f, float(kSceneGeoreferenceNaN), 40.0f};
    Vantrel3D::convertSampleHeights(samples, 2, -9999.0, grid, transform, halved);
    EXPECT_FLOAT_EQ(samples[0], float(50.0 * 0.3048));
    EXPECT_TRUE(std::isnan(samples[1]));
    EXPECT_TRUE(std::isnan(samples[2]));
    EXPECT_FLOAT_EQ(samples[3], float(20.0 * 0.3048));

    // Orthometric samples get the undulation at their own position.
    Vantrel3D::HeightReference orthometric;
    orthometric.datum = Vantrel3D::HeightDatum::Orthometric;
    orthometric.geoid = [](double longitude, double latitude) { return longitude * 100.0 + latitude; };
    QList<float> ortho = {1.0f, 1.0f, 1.0f, 1.0f};
    Vantrel3D::convertSampleHeights(ortho, 2, std::nullopt, grid, transform, orthometric);
    const auto world = grid.world(1, 1);
    EXPECT_FLOAT_EQ(ortho[3], float(1.0 + world[0] * 100.0 + world[1]));
    EXPECT_FLOAT_EQ(ortho[0], float(1.0 + 10.05 * 100.0 + 49.95));

    orthometric.geoid = nullptr;
    EXPECT_EQ(sceneGeoreferenceError(
                  [&] { Vantrel3D::convertSampleHeights(ortho, 2, std::nullopt, grid, transform, orthometric); }),
              "A geoid grid is required for orthometric heights.");
    orthometric.geoid = [](double, double) { return kSceneGeoreferenceNaN; };
    EXPECT_EQ(sceneGeoreferenceError(
                  [&] { Vantrel3D::convertSampleHeights(ortho, 2, std::nullopt, grid, transform, orthometric); }),
              "Invalid geoid undulation.");
}

TEST_F(SceneGeoreferenceTest, SampleConversionHandsOverTheDegreesOfTheSamplesItConverted)
{
    const Vantrel3D::HorizontalTransform transform(QStringLiteral("EPSG:32633"));
    const Vantrel3D::RasterFrame grid =
        Vantrel3D::sceneGridFrame(sceneGeoreferenceFrame(kSceneGeoreferenceUtm), 100, 100, 3, 2);
    QList<float> samples = {100.0f, -9999.0f, 7.0f, float(kSceneGeoreferenceNaN), 40.0f, 1.0f};
    std::vector<std::array<double, 2>> degrees;
    Vantrel3D::convertSampleHeights(samples, 3, -9999.0, grid, transform, Vantrel3D::HeightReference{}, {},
                                    &degrees);
    ASSERT_EQ(degrees.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        if (k == 1 || k == 3) {
            EXPECT_TRUE(std::isnan(degrees[std::size_t(k)][0]));
            EXPECT_TRUE(std::isnan(degrees[std::size_t(k)][1]));
            continue;
        }
        const auto world = grid.world(k % 3, k / 3);
        const Vantrel3D::Geodetic alone = transform.toWgs84(world[0], world[1], 0.0);
        EXPECT_EQ(degrees[std::size_t(k)][0], alone.longitude);
        EXPECT_EQ(degrees[std::size_t(k)][1], alone.latitude);
    }
}

TEST_F(SceneGeoreferenceTest, ImageryWindowAndRequest)
{
    struct Case {
        double minU, minV, maxU, maxV;
        QRect window;
    };
    const Case cases[] = {
        {10.5, 20.5, 110.5, 220.5, QRect(9, 19, 103, 203)},
        {-50.0, -5.0, 30.2, 40.0, QRect(0, 0, 32, 41)},
        {900.0, 990.0, 5000.0, 1200.0, QRect(899, 989, 101, 11)},
        // Missing the raster: nothing is read.
        {-50.0, 10.0, 0.0, 20.0, QRect()},
        {1000.0, 10.0, 1200.0, 20.0, QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vantrel3D::imageryWindow(c.minU, c.minV, c.maxU, c.maxV, 1000, 1000), c.window) << c.minU;

    const auto request = Vantrel3D::imageryRequest(QRect(100, 200, 10000, 2500));
    EXPECT_EQ(request.x, 100);
    EXPECT_EQ(request.y, 200);
    EXPECT_EQ(request.width, 10000);
    EXPECT_EQ(request.height, 2500);
    EXPECT_EQ(request.outputWidth, 4096);
    EXPECT_EQ(request.outputHeight, 1024);
    EXPECT_EQ(request.overviewLevel, -2);
    EXPECT_EQ(request.x1, 0.0);

    const auto small = Vantrel3D::imageryRequest(QRect(0, 0, 300, 1));
    EXPECT_EQ(small.outputWidth, 300);
    EXPECT_EQ(small.outputHeight, 1);
    const auto thin = Vantrel3D::imageryRequest(QRect(0, 0, 1, 9000));
    EXPECT_EQ(thin.outputWidth, 1);
    EXPECT_EQ(thin.outputHeight, 4096);
}

TEST_F(SceneGeoreferenceTest, TerrainIsLocatedInAnOrthophotoOfAnotherCrs)
{
    // DEM grid in UTM; orthophoto in EPSG:4326 covering it with margin.
    const Vantrel3D::RasterFrame dem = sceneGeoreferenceFrame(kSceneGeoreferenceUtm);
    const Vantrel3D::RasterFrame grid = Vantrel3D::sceneGridFrame(dem, 100, 100, 50, 50);
    const Vantrel3D::HorizontalTransform demTransform(QStringLiteral("EPSG:32633"));
    const Vantrel3D::HorizontalTransform imageryTransform(QStringLiteral("EPSG:4326"));
    const double gtImagery[6] = {14.9, 0.0001, 0.0, 49.7, 0.0, -0.0001};
    const Vantrel3D::RasterFrame imagery = sceneGeoreferenceFrame(gtImagery);

    int reports = 0;
    Vantrel3D::LoadControl control;
    control.progress = [&reports](int percent, const QString& text) {
        EXPECT_EQ(percent, 35);
        EXPECT_EQ(text, QStringLiteral("Locating imagery over terrain"));
        ++reports;
    };
    const Vantrel3D::ImageryLocation location = Vantrel3D::locateImagery(
        grid, 50, 50, demTransform, imagery, imageryTransform, 5000, 4000, 64ull << 20, control);
    EXPECT_EQ(reports, 50);
    ASSERT_EQ(location.coordinates.size(), 2500u);

    // Sample (7, 3) through gdaltransform-equivalent steps by hand.
    const auto world = grid.world(7, 3);
    const Vantrel3D::Geodetic wgs = demTransform.toWgs84(world[0], world[1], 0.0);
    EXPECT_NEAR(location.coordinates[3 * 50 + 7][0], (wgs.longitude - 14.9) / 0.0001, 1e-6);
    EXPECT_NEAR(location.coordinates[3 * 50 + 7][1], (49.7 - wgs.latitude) / 0.0001, 1e-6);
    const QRect expected =
        Vantrel3D::imageryWindow(location.minU, location.minV, location.maxU, location.maxV, 5000, 4000);
    EXPECT_EQ(location.window, expected);
    EXPECT_FALSE(location.window.isEmpty());
    EXPECT_LE(location.window.left(), int(location.minU));
    EXPECT_GE(location.window.right() + 1, int(location.maxU));

    // An orthophoto elsewhere: empty window.
    const double far[6] = {100.0, 0.0001, 0.0, 10.0, 0.0, -0.0001};
    const auto missing = Vantrel3D::locateImagery(grid, 50, 50, demTransform, sceneGeoreferenceFrame(far),
                                                  imageryTransform, 5000, 4000, 64ull << 20, control);
    EXPECT_TRUE(missing.window.isEmpty());

    // The coordinate scratch counts against the temporary grid budget.
    EXPECT_EQ(sceneGeoreferenceError([&] {
                  Vantrel3D::locateImagery(grid, 50, 50, demTransform, imagery, imageryTransform, 5000, 4000,
                                           2500 * 16 - 1, control);
              }),
              "Terrain preparation memory limit reached. Reduce terrain resolution or increase the temporary grid "
              "budget.");
    // A geostationary view from the far side of the Earth cannot see the DEM.
    const Vantrel3D::HorizontalTransform farSide(
        QStringLiteral("+proj=geos +lon_0=-140 +h=35785831 +datum=WGS84 +units=m +no_defs +type=crs"));
    EXPECT_EQ(sceneGeoreferenceError([&] {
                  Vantrel3D::locateImagery(grid, 50, 50, demTransform, imagery, farSide, 5000, 4000, 64ull << 20,
                                           control);
              }),
              "Cannot locate terrain in imagery CRS.");

    Vantrel3D::RasterFrame singular = imagery;
    singular.xPerColumn = 0.0;
    EXPECT_EQ(sceneGeoreferenceError([&] {
                  Vantrel3D::locateImagery(grid, 50, 50, demTransform, singular, imageryTransform, 5000, 4000,
                                           64ull << 20, control);
              }),
              "Raster geotransform is singular.");
}

TEST_F(SceneGeoreferenceTest, ImageryLocatedFromKnownDegreesMatchesTransformedGrid)
{
    const Vantrel3D::RasterFrame grid =
        Vantrel3D::sceneGridFrame(sceneGeoreferenceFrame(kSceneGeoreferenceUtm), 100, 100, 40, 30);
    const Vantrel3D::HorizontalTransform demTransform(QStringLiteral("EPSG:32633"));
    const Vantrel3D::HorizontalTransform imageryTransform(QStringLiteral("EPSG:4326"));
    const double gtImagery[6] = {14.9, 0.0001, 0.0, 49.7, 0.0, -0.0001};
    const Vantrel3D::RasterFrame imagery = sceneGeoreferenceFrame(gtImagery);
    std::vector<std::array<double, 2>> degrees;
    for (int row = 0; row < 30; ++row) {
        for (int column = 0; column < 40; ++column) {
            const auto world = grid.world(column, row);
            const Vantrel3D::Geodetic wgs = demTransform.toWgs84(world[0], world[1], 0.0);
            degrees.push_back({wgs.longitude, wgs.latitude});
        }
    }
    const Vantrel3D::LoadControl control;
    const auto transformed = Vantrel3D::locateImagery(grid, 40, 30, demTransform, imagery, imageryTransform, 5000,
                                                      4000, 64ull << 20, control);
    const auto known = Vantrel3D::locateImagery(grid, 40, 30, demTransform, imagery, imageryTransform, 5000, 4000,
                                                64ull << 20, control, &degrees);
    EXPECT_EQ(known.coordinates, transformed.coordinates);
    EXPECT_EQ(known.window, transformed.window);
    EXPECT_EQ(known.minU, transformed.minU);
    EXPECT_EQ(known.maxV, transformed.maxV);
}

TEST_F(SceneGeoreferenceTest, GridRowDegreesAreThePointByPointDegreesUpToTheFirstRefusedPoint)
{
    struct Case {
        std::vector<double> x;
        std::size_t done;
    };
    const std::vector<Case> cases{
        {{500000.0, 612345.5, 480000.25}, 3},
        {{500000.0, kSceneGeoreferenceNaN, 480000.25}, 1},
        {{1e20, 500000.0}, 0},
        {{}, 0},
    };
    const Vantrel3D::HorizontalTransform transform(QStringLiteral("EPSG:32633"));
    Vantrel3D::GridRowDegrees degrees;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x.size()) + " " + std::to_string(c.done));
        degrees.clear();
        for (const double x : c.x)
            degrees.add({x, 5500000.0});
        degrees.transform(transform);
        ASSERT_EQ(degrees.done, c.done);
        for (std::size_t i = 0; i < c.done; ++i) {
            const Vantrel3D::Geodetic alone = transform.toWgs84(c.x[i], 5500000.0, 0.0);
            EXPECT_EQ(degrees.at(i, transform).longitude, alone.longitude) << i;
            EXPECT_EQ(degrees.at(i, transform).latitude, alone.latitude) << i;
        }
        if (c.done < c.x.size())
            EXPECT_THROW(degrees.at(c.done, transform), std::runtime_error);
    }
}
