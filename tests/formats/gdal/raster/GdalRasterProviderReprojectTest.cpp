#include "formats/gdal/raster/GdalRasterProvider.h"

#include "tests/formats/gdal/raster/RasterFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

using namespace Vantrel::Formats::Common::Gdal;
using namespace Vantrel::Formats::Tests::Raster;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Formats::Tests::TemporaryFolderTest;

namespace {

// A UTM 33N raster of 400 x 400 pixels of 100 m.
class GdalRasterProviderReprojectTest : public TemporaryFolderTest {
protected:
    void SetUp() override
    {
        m_file = path(QStringLiteral("utm.tif"));
        RasterSpec spec;
        spec.width = 400;
        spec.height = 400;
        spec.bands = 3;
        spec.epsg = 32633;
        spec.geoTransform = std::array<double, 6>{500000.0, 100.0, 0.0, 5000000.0, 0.0, -100.0};
        ASSERT_TRUE(createRaster(m_file, spec, patternValues(255.0)));
        ASSERT_TRUE(m_provider.open(m_file));
    }

    // Bounding box in WGS 84 (longitude, latitude) of an inner UTM square.
    static GisExtent innerExtentDegrees()
    {
        OGRSpatialReference utm;
        utm.importFromEPSG(32633);
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&utm, &wgs84));
        double x[2] = {508000.0, 532000.0};
        double y[2] = {4992000.0, 4968000.0};
        transform->Transform(2, x, y);
        return GisExtent(x[0], y[0], x[1], y[1]);
    }

    QString m_file;
    GdalRasterProvider m_provider;
};

} // namespace

TEST_F(GdalRasterProviderReprojectTest, MatchesGdalwarpWithinATolerance)
{
    const GisExtent extent = innerExtentDegrees();
    QString error;
    const QImage image = m_provider.readReprojectedWindow(extent, QStringLiteral("EPSG:4326"), 512, 512, &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    ASSERT_EQ(image.size(), QSize(512, 512));
    const auto reference = warpReference(m_file, QStringLiteral("EPSG:4326"),
                                         {extent.xMin(), extent.yMin(), extent.xMax(), extent.yMax()}, 512, 512);
    ASSERT_EQ(reference.size(), 3u);
    double total = 0.0;
    int worst = 0;
    for (int y = 0; y < 512; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < 512; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 512 + x;
            const int channels[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
            for (int c = 0; c < 3; ++c) {
                const int difference = std::abs(channels[c] - reference[static_cast<std::size_t>(c)][i]);
                total += difference;
                worst = std::max(worst, difference);
            }
            EXPECT_EQ(qAlpha(line[x]), 255);
        }
    }
    // Two resampling passes against one: close, not identical.
    EXPECT_LT(total / (512.0 * 512.0 * 3.0), 2.0);
    EXPECT_LE(worst, 16);
}

// A geographic raster over 0..10 degrees read into -10..20: outside the
// raster the image is transparent, exactly where gdalwarp -dstalpha puts
// alpha 0, including output pixels that straddle the raster's edge.
TEST_F(GdalRasterProviderReprojectTest, OutsideTheRasterStaysTransparentLikeGdalwarp)
{
    const QString file = path(QStringLiteral("degrees.tif"));
    RasterSpec spec;
    spec.width = 100;
    spec.height = 100;
    spec.bands = 3;
    spec.epsg = 4326;
    spec.geoTransform = std::array<double, 6>{0.0, 0.1, 0.0, 10.0, 0.0, -0.1};
    ASSERT_TRUE(createRaster(file, spec, [](int band, int x, int y) { return 40.0 + band * 30 + (x + y) / 2; }));
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(file));
    const GisExtent extent(-10.0, -10.0, 20.0, 20.0);
    for (int size : {60, 64, 47}) {
        SCOPED_TRACE(size);
        QString error;
        const QImage image = provider.readReprojectedWindow(extent, QStringLiteral("EPSG:4326"), size, size, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        const auto reference = warpReference(file, QStringLiteral("EPSG:4326"), {-10.0, -10.0, 20.0, 20.0}, size,
                                             size, true);
        ASSERT_EQ(reference.size(), 4u);
        int opaque = 0;
        int worst = 0;
        for (int y = 0; y < size; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < size; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * size + x;
                const bool covered = reference[3][i] != 0;
                ASSERT_EQ(qAlpha(line[x]), covered ? 255 : 0) << "pixel " << x << ", " << y;
                if (!covered)
                    continue;
                ++opaque;
                const int channels[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(channels[c] - reference[static_cast<std::size_t>(c)][i]));
            }
        }
        // A third of the extent each way is covered.
        EXPECT_NEAR(opaque, size * size / 9.0, 2.0 * size);
        EXPECT_LE(worst, 16);
    }
}

TEST_F(GdalRasterProviderReprojectTest, TargetsAreTrimmedAndViewsSurviveOverviewBuilds)
{
    const GisExtent extent = innerExtentDegrees();
    const QImage first = m_provider.readReprojectedWindow(extent, QStringLiteral("EPSG:4326"), 64, 64);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(m_provider.readReprojectedWindow(extent, QStringLiteral("  EPSG:4326\n"), 64, 64), first);

    // More targets than the view table keeps: the oldest views are closed.
    for (int code : {3857, 32632, 32634, 25833, 3035, 4258, 31467, 2154, 4269, 3395}) {
        QString error;
        m_provider.readReprojectedWindow(extent, QStringLiteral("EPSG:%1").arg(code), 16, 16, &error);
        EXPECT_TRUE(error.isEmpty()) << code << ": " << error.toStdString();
    }
    EXPECT_EQ(m_provider.readReprojectedWindow(extent, QStringLiteral("EPSG:4326"), 64, 64), first);

    // The rebuild closes the dataset the views were made from; the new view
    // reads the new overviews, as a fresh provider does.
    QString error;
    ASSERT_TRUE(m_provider.buildOverviews(QString(), {}, {}, &error)) << error.toStdString();
    EXPECT_TRUE(m_provider.isOpen());
    const QImage rebuilt = m_provider.readReprojectedWindow(extent, QStringLiteral("EPSG:4326"), 64, 64, &error);
    ASSERT_FALSE(rebuilt.isNull()) << error.toStdString();
    GdalRasterProvider fresh;
    ASSERT_TRUE(fresh.open(m_file));
    EXPECT_EQ(fresh.readReprojectedWindow(extent, QStringLiteral("EPSG:4326"), 64, 64), rebuilt);
}

TEST_F(GdalRasterProviderReprojectTest, FailuresAndMisses)
{
    const GisExtent extent = innerExtentDegrees();
    QString error = QStringLiteral("untouched");
    EXPECT_TRUE(m_provider.readReprojectedWindow(GisExtent(100.0, 10.0, 101.0, 11.0), QStringLiteral("EPSG:4326"),
                                                 32, 32, &error)
                    .isNull());
    EXPECT_EQ(error, QStringLiteral("untouched"));

    const struct {
        const char* name;
        GisExtent extent;
        QString target;
        int size;
        const char* message;
    } cases[] = {
        {"empty extent", GisExtent(), QStringLiteral("EPSG:4326"), 32, "Invalid reprojected GDAL raster window request."},
        {"no width", extent, QStringLiteral("EPSG:4326"), 0, "Invalid reprojected GDAL raster window request."},
        {"absurd size", extent, QStringLiteral("EPSG:4326"), 100000, "Invalid reprojected GDAL raster window request."},
        {"blank target", extent, QStringLiteral("   "), 32, "Target coordinate system is empty."},
        {"unknown target", extent, QStringLiteral("no such system"), 32, "GDAL could not create a warped raster view."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(m_provider.readReprojectedWindow(c.extent, c.target, c.size, c.size, &error).isNull());
        EXPECT_EQ(error, QString::fromUtf8(c.message));
    }
    m_provider.close();
    EXPECT_TRUE(m_provider.readReprojectedWindow(extent, QStringLiteral("EPSG:4326"), 8, 8, &error).isNull());
    EXPECT_EQ(error, QStringLiteral("Invalid reprojected GDAL raster window request."));
}

// A paletted band is drawn in its table's colours (a GeoTIFF's table keeps
// no alpha); a band without one is grey.
TEST_F(GdalRasterProviderReprojectTest, SingleBandShowsItsPaletteOrGrey)
{
    RasterSpec spec;
    spec.width = 100;
    spec.height = 100;
    spec.epsg = 32633;
    spec.palette = true;
    spec.geoTransform = std::array<double, 6>{500000.0, 100.0, 0.0, 5000000.0, 0.0, -100.0};
    const QString file = path(QStringLiteral("grey.tif"));
    ASSERT_TRUE(createRaster(file, spec, [](int, int, int) { return 77.0; }));
    spec.palette = false;
    const QString plain = path(QStringLiteral("plain.tif"));
    ASSERT_TRUE(createRaster(plain, spec, [](int, int, int) { return 77.0; }));
    for (const auto& [name, colour] : {std::pair{file, qRgba(77, 178, 38, 255)}, std::pair{plain, qRgba(77, 77, 77, 255)}}) {
        SCOPED_TRACE(name.toStdString());
        GdalRasterProvider provider;
        ASSERT_TRUE(provider.open(name));
        const QImage image = provider.readReprojectedWindow(GisExtent(502000.0, 4992000.0, 508000.0, 4998000.0),
                                                            QStringLiteral("EPSG:32633"), 16, 16);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixel(8, 8), colour);
    }
}

// A bounded read warps small windows as the plain read does; a coarse read of
// a huge raster without overviews (a sparse 100000 x 100000 GeoTIFF) warps one
// source sample per output pixel, and stops at a cancel.
TEST_F(GdalRasterProviderReprojectTest, BoundedReadsKeepSmallWindowsAndStopCoarseOnes)
{
    const std::function<bool()> never = [] { return false; };
    QString error;
    for (const int size : {512, 16}) {
        EXPECT_EQ(m_provider.readReprojectedWindow(innerExtentDegrees(), QStringLiteral("EPSG:4326"), size, size,
                                                   &error, never),
                  m_provider.readReprojectedWindow(innerExtentDegrees(), QStringLiteral("EPSG:4326"), size, size))
            << size;
    }

    const QString file = path(QStringLiteral("huge.tif"));
    const char* options[] = {"TILED=YES", "SPARSE_OK=TRUE", nullptr};
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), file.toUtf8().constData(), 100000, 100000, 3,
                                      GDT_Byte, const_cast<char**>(options));
    ASSERT_NE(dataset, nullptr);
    double transform[6] = {5.0, 1e-5, 0.0, 50.0, 0.0, -1e-5};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    GDALSetSpatialRef(dataset, OGRSpatialReference::ToHandle(&wgs84));
    GDALClose(dataset);
    GdalRasterProvider huge;
    ASSERT_TRUE(huge.open(file));
    // Web Mercator around 5..6 E, 49..50 N: the raster covers the middle.
    const GisExtent around(500000.0, 6200000.0, 700000.0, 6500000.0);
    const QImage coarse = huge.readReprojectedWindow(around, QStringLiteral("EPSG:3857"), 64, 64, &error, never);
    ASSERT_FALSE(coarse.isNull()) << error.toStdString();
    EXPECT_EQ(coarse.pixel(32, 32), qRgba(0, 0, 0, 255)); // blocks never written read as zeros
    EXPECT_EQ(qAlpha(coarse.pixel(2, 2)), 0);
    int polls = 0;
    EXPECT_TRUE(huge.readReprojectedWindow(around, QStringLiteral("EPSG:3857"), 64, 64, &error,
                                           [&polls] { return ++polls > 3; })
                    .isNull());
    EXPECT_EQ(error, QStringLiteral("GDAL raster read was cancelled."));
}
