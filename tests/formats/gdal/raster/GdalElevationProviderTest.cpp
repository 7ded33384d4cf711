#include "formats/gdal/raster/GdalElevationProvider.h"

#include "tests/formats/gdal/raster/RasterFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

#include <random>

using namespace Vantrel::Formats::Common::Gdal;
using namespace Vantrel::Formats::Tests::Raster;
using Vantrel::Formats::Tests::TemporaryFolderTest;

namespace {

class GdalElevationProviderTest : public TemporaryFolderTest {
protected:
    QString make(const RasterSpec& spec, const PixelValue& value)
    {
        const QString file = path(QStringLiteral("dem.tif"));
        EXPECT_TRUE(createRaster(file, spec, value));
        return file;
    }
};

// Source values read straight from GDAL, row-major.
std::vector<float> sourceValues(const QString& file, int band)
{
    GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
    const int w = GDALGetRasterXSize(dataset);
    const int h = GDALGetRasterYSize(dataset);
    std::vector<float> values(static_cast<std::size_t>(w) * h);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Float32,
                           0, 0),
              CE_None);
    GDALClose(dataset);
    return values;
}

} // namespace

TEST_F(GdalElevationProviderTest, ReadAllEqualsTheSourceValues)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> heights(-50.0, 3000.0);
    std::vector<double> grid(200 * 150);
    for (double& value : grid)
        value = heights(generator);
    const PixelValue value = [&grid](int band, int x, int y) { return grid[y * 200 + x] + band; };
    for (GDALDataType type : {GDT_Float32, GDT_Int16}) {
        SCOPED_TRACE(GDALGetDataTypeName(type));
        RasterSpec spec;
        spec.width = 200;
        spec.height = 150;
        spec.bands = 2;
        spec.type = type;
        spec.epsg = 4326;
        spec.geoTransform = std::array<double, 6>{6.0, 0.01, 0.0, 46.0, 0.0, -0.01};
        const QString file = make(spec, value);
        GdalElevationProvider provider;
        QString error;
        ASSERT_TRUE(provider.open(file, 2, &error)) << error.toStdString();
        const QList<float> all = provider.readAll(&error);
        const std::vector<float> expected = sourceValues(file, 2);
        ASSERT_EQ(all.size(), qsizetype(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(all[qsizetype(i)], expected[i]) << i;

        const GdalElevationMetadata& m = provider.metadata();
        EXPECT_EQ(m.band, 2);
        EXPECT_EQ(m.epsgCode, 4326);
        EXPECT_EQ(m.width, 200);
        EXPECT_TRUE(m.hasWorldTransform);
        EXPECT_DOUBLE_EQ(m.worldTransform.upperLeftCenterX, 6.005);
        EXPECT_TRUE(m.hasValueRange);
        EXPECT_EQ(m.minimum, *std::min_element(expected.begin(), expected.end()));
        EXPECT_EQ(m.maximum, *std::max_element(expected.begin(), expected.end()));
        EXPECT_EQ(m.driverName, QStringLiteral("GTiff"));
        EXPECT_EQ(provider.providerName(), QStringLiteral("gdal-elevation"));
        provider.close();
        EXPECT_FALSE(provider.isOpen());
        EXPECT_EQ(provider.metadata().band, 1);
    }
}

TEST_F(GdalElevationProviderTest, WindowsResampleToTheOutputGrid)
{
    RasterSpec spec;
    spec.width = 100;
    spec.height = 100;
    spec.type = GDT_Float32;
    GdalElevationProvider provider;
    ASSERT_TRUE(provider.open(make(spec, [](int, int x, int y) { return x * 2.0 + y; }), 1));
    GdalRasterWindowRequest request;
    request.width = 100;
    request.height = 100;
    request.outputWidth = 25;
    request.outputHeight = 10;
    request.overviewLevel = 3;
    const QList<float> grid = provider.readWindow(request);
    ASSERT_EQ(grid.size(), 250);
    // Away from the edges a linear surface stays linear: centres of 4 x 10 blocks.
    EXPECT_NEAR(grid[5 * 25 + 12], 49.5 * 2.0 + 54.5, 1e-2);
    EXPECT_NEAR(grid[4 * 25 + 7], 29.5 * 2.0 + 44.5, 1e-2);
}

TEST_F(GdalElevationProviderTest, FailuresCarryTheirMessages)
{
    RasterSpec spec;
    spec.type = GDT_Float32;
    spec.noData = -9999.0;
    const QString file = make(spec, [](int, int, int) { return -9999.0; });
    GdalElevationProvider provider;
    QString error;
    ASSERT_TRUE(provider.open(file, 1));
    // Every pixel is no-data: GDAL finds no value, so there is no range.
    EXPECT_TRUE(provider.metadata().hasNoData);
    EXPECT_EQ(provider.metadata().noDataValue, -9999.0f);
    EXPECT_FALSE(provider.metadata().hasValueRange);

    EXPECT_FALSE(provider.open(file, 0, &error));
    EXPECT_EQ(error, QStringLiteral("GDAL elevation band index must be greater than zero."));
    EXPECT_FALSE(provider.isOpen());
    EXPECT_FALSE(provider.open(file, 3, &error));
    EXPECT_EQ(error, QStringLiteral("GDAL elevation raster does not contain band 3: %1").arg(file));
    EXPECT_TRUE(provider.readAll(&error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("GDAL elevation dataset is not open."));

    const QString text = path(QStringLiteral("notes.txt"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(text, "plain text\n"));
    EXPECT_FALSE(provider.open(text, 1, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("GDAL could not open elevation raster: %1").arg(text)));

    ASSERT_TRUE(provider.open(file, 1));
    GdalRasterWindowRequest outside;
    outside.x = 500;
    outside.width = 10;
    outside.height = 10;
    EXPECT_TRUE(provider.readWindow(outside, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Invalid GDAL elevation window request."));
    GdalRasterWindowRequest absurd;
    absurd.width = 10;
    absurd.height = 10;
    absurd.outputWidth = 100000;
    absurd.outputHeight = 100000;
    EXPECT_TRUE(provider.readWindow(absurd, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Invalid GDAL elevation window request."));
    // Fractional edges that contradict the integer window, or are no numbers.
    const double inf = std::numeric_limits<double>::infinity();
    const double edges[][4] = {{200, 0, 204, 1}, {-inf, 0, inf, 1}, {std::nan(""), 0, 4, 1}};
    for (const auto& edge : edges) {
        GdalRasterWindowRequest contradictory;
        contradictory.width = 4;
        contradictory.height = 1;
        contradictory.x0 = edge[0];
        contradictory.y0 = edge[1];
        contradictory.x1 = edge[2];
        contradictory.y1 = edge[3];
        error.clear();
        EXPECT_TRUE(provider.readWindow(contradictory, &error).isEmpty()) << edge[0];
        EXPECT_EQ(error, QStringLiteral("Invalid GDAL elevation window request."));
    }
}
