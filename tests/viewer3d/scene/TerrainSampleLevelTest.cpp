#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainSampleLevel.h"

#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel::Formats::Common::Gdal::GdalElevationMetadata;
using Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest;
using Vantrel3D::readTerrainSampleLevel;

constexpr int kTerrainLevelWidth = 40;
constexpr int kTerrainLevelHeight = 30;

float terrainLevelHeight(int x, int y)
{
    return float(120.0 + 15.0 * std::sin(x * 0.3) + 2.5 * y + 0.01 * x * y);
}

template <typename Call>
std::string terrainLevelError(Call&& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

class TerrainSampleLevelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath("dem.tif");
        GDALAllRegister();
        GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(),
                                          kTerrainLevelWidth, kTerrainLevelHeight, 1, GDT_Float32, nullptr);
        ASSERT_NE(dataset, nullptr);
        double geoTransform[6] = {600000.0, 30.0, 0.0, 5200000.0, 0.0, -30.0};
        GDALSetGeoTransform(dataset, geoTransform);
        GDALSetProjection(dataset, "EPSG:32632");
        std::vector<float> values;
        for (int y = 0; y < kTerrainLevelHeight; ++y) {
            for (int x = 0; x < kTerrainLevelWidth; ++x)
                values.push_back(terrainLevelHeight(x, y));
        }
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, kTerrainLevelWidth,
                               kTerrainLevelHeight, values.data(), kTerrainLevelWidth, kTerrainLevelHeight,
                               GDT_Float32, 0, 0),
                  CE_None);
        GDALClose(dataset);
        provider = Vantrel3D::createElevationProvider();
        ASSERT_TRUE(provider->open(path, 1));
    }

    QTemporaryDir folder;
    QString path;
    std::unique_ptr<Vantrel::Formats::Common::Gdal::GdalElevationProvider> provider;
};

TEST_F(TerrainSampleLevelTest, EqualsABilinearReadOfTheWholeBand)
{
    const QSize size(17, 13);
    int ticks = 0;
    const auto level = readTerrainSampleLevel(*provider, size, 4u * 17u * 13u, [&ticks] { ++ticks; });
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(level.sourceSize, QSize(kTerrainLevelWidth, kTerrainLevelHeight));
    EXPECT_EQ(level.sampleSize, size);
    ASSERT_NE(level.samples, nullptr);

    GDALDatasetH dataset = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    std::vector<float> expected(std::size_t(size.width() * size.height()));
    GDALRasterIOExtraArg args;
    INIT_RASTERIO_EXTRA_ARG(args);
    args.eResampleAlg = GRIORA_Bilinear;
    ASSERT_EQ(GDALRasterIOEx(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, kTerrainLevelWidth,
                             kTerrainLevelHeight, expected.data(), size.width(), size.height(), GDT_Float32, 0, 0,
                             &args),
              CE_None);
    GDALClose(dataset);
    ASSERT_EQ(level.samples->size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(level.samples->at(qsizetype(i)), expected[i]) << "sample " << i;
}

TEST_F(TerrainSampleLevelTest, BudgetHoldsFourBytesPerSample)
{
    const std::uint64_t n = 9u * 7u;
    struct Case {
        std::uint64_t budget;
        bool accepted;
    };
    for (const Case c : {Case{4 * n - 1, false}, Case{4 * n, true}, Case{4 * n + 3, true}, Case{0, false}}) {
        SCOPED_TRACE(c.budget);
        int ticks = 0;
        const std::string error = terrainLevelError(
            [&] { readTerrainSampleLevel(*provider, QSize(9, 7), c.budget, [&ticks] { ++ticks; }); });
        EXPECT_EQ(error, c.accepted ? "no error" : "Terrain sample preparation budget exceeded");
        // A refused level is refused before anything is read.
        EXPECT_EQ(ticks, c.accepted ? 2 : 0);
    }
}

TEST_F(TerrainSampleLevelTest, RefusesMoreSamplesThanAnIntHoldsWhateverTheBudget)
{
    int ticks = 0;
    EXPECT_EQ(terrainLevelError([&] {
                  readTerrainSampleLevel(*provider, QSize(46341, 46341), std::numeric_limits<std::uint64_t>::max(),
                                         [&ticks] { ++ticks; });
              }),
              "Terrain sample preparation budget exceeded");
    EXPECT_EQ(ticks, 0);
}

TEST_F(TerrainSampleLevelTest, RefusesInvalidLevels)
{
    const auto closed = Vantrel3D::createElevationProvider();
    EXPECT_EQ(terrainLevelError([&] { readTerrainSampleLevel(*closed, QSize(4, 4), 1u << 20, {}); }),
              "Invalid terrain sample level");
    for (const QSize size : {QSize(0, 5), QSize(5, 0), QSize(-3, 4), QSize()}) {
        SCOPED_TRACE(size.width());
        EXPECT_EQ(terrainLevelError([&] { readTerrainSampleLevel(*provider, size, 1u << 20, {}); }),
                  "Invalid terrain sample level");
    }
    GdalElevationMetadata empty;
    empty.width = 0;
    empty.height = 12;
    bool read = false;
    EXPECT_EQ(terrainLevelError([&] {
                  readTerrainSampleLevel(empty, true, QSize(4, 4), 1u << 20, {},
                                         [&read](const GdalRasterWindowRequest&, QString*) {
                                             read = true;
                                             return QList<float>();
                                         });
              }),
              "Invalid terrain sample level");
    EXPECT_FALSE(read);
}

TEST(TerrainSampleLevelReadTest, AsksForTheWholeBandAndRefusesAShortRead)
{
    GdalElevationMetadata metadata;
    metadata.width = 300;
    metadata.height = 200;
    GdalRasterWindowRequest asked;
    const auto shortRead = [&asked](const GdalRasterWindowRequest& request, QString* error) {
        asked = request;
        *error = QStringLiteral("stand-in read stopped early");
        return QList<float>(qsizetype(request.outputWidth) * request.outputHeight - 1, 1.0f);
    };
    int ticks = 0;
    EXPECT_EQ(terrainLevelError([&] {
                  readTerrainSampleLevel(metadata, true, QSize(30, 20), 1u << 20, [&ticks] { ++ticks; }, shortRead);
              }),
              "Cannot read DEM samples: stand-in read stopped early");
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(asked.x, 0);
    EXPECT_EQ(asked.y, 0);
    EXPECT_EQ(asked.width, 300);
    EXPECT_EQ(asked.height, 200);
    EXPECT_EQ(asked.outputWidth, 30);
    EXPECT_EQ(asked.outputHeight, 20);
    EXPECT_EQ(asked.x0, 0.0);
    EXPECT_EQ(asked.y0, 0.0);
    EXPECT_EQ(asked.x1, 0.0);
    EXPECT_EQ(asked.y1, 0.0);
    EXPECT_EQ(asked.overviewLevel, -2);
}

TEST(TerrainSampleLevelReadTest, TemporaryGridBudgetAllowsTheLimitExactly)
{
    EXPECT_NO_THROW(Vantrel3D::requireTemporaryGridBudget(64u << 20, 64u << 20));
    EXPECT_NO_THROW(Vantrel3D::requireTemporaryGridBudget(0, 0));
    EXPECT_EQ(terrainLevelError([] { Vantrel3D::requireTemporaryGridBudget((64u << 20) + 1, 64u << 20); }),
              "Terrain preparation memory limit reached. Reduce terrain resolution or increase the temporary grid "
              "budget.");
}

} // namespace
