#include "formats/gdal/raster/GdalRasterProvider.h"

#include "tests/formats/gdal/raster/RasterFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gdal.h>
#include <gtest/gtest.h>

using namespace Vantrel::Formats::Common::Gdal;
using namespace Vantrel::Formats::Tests::Raster;
using Vantrel::Formats::Tests::TemporaryFolderTest;

namespace {

class GdalRasterProviderOverviewsTest : public TemporaryFolderTest {
protected:
    QString make(int width, int height, const std::vector<int>& overviews = {})
    {
        const QString file = path(QStringLiteral("%1x%2.tif").arg(width).arg(height));
        RasterSpec spec;
        spec.width = width;
        spec.height = height;
        EXPECT_TRUE(createRaster(file, spec, patternValues(255.0)));
        if (!overviews.empty()) {
            EXPECT_TRUE(buildOverviews(file, overviews));
        }
        return file;
    }
};

} // namespace

TEST_F(GdalRasterProviderOverviewsTest, FactorsFromSizeAndExistingOverviews)
{
    EXPECT_EQ(GdalRasterProvider::defaultOverviewFactors(), QList<int>({2, 4, 8, 16, 32, 64, 128}));
    GdalRasterProvider provider;
    EXPECT_TRUE(provider.recommendedOverviewFactors().isEmpty());
    EXPECT_TRUE(provider.overviewFilePath().isEmpty());

    const QString file = make(100, 40, {2, 8});
    ASSERT_TRUE(provider.open(file));
    EXPECT_EQ(provider.recommendedOverviewFactors(), QList<int>({2, 4, 8, 16, 32}));
    ASSERT_EQ(provider.metadata().overviews, QList<QSize>({QSize(50, 20), QSize(13, 5)}));
    EXPECT_EQ(provider.overviewFactors(), QList<int>({2, 8}));
    EXPECT_FALSE(provider.hasRecommendedOverviewPyramid());
    EXPECT_EQ(provider.overviewFilePath(), file + QStringLiteral(".ovr"));

    ASSERT_TRUE(provider.open(make(1, 5000)));
    EXPECT_TRUE(provider.recommendedOverviewFactors().isEmpty());
    EXPECT_TRUE(provider.hasRecommendedOverviewPyramid());
    QList<int> reported;
    EXPECT_TRUE(provider.buildOverviews(QStringLiteral("NEAREST"), [&](int p) { reported.append(p); }, {}));
    EXPECT_EQ(reported, QList<int>({0, 100}));
    EXPECT_TRUE(provider.isOpen());
}

TEST_F(GdalRasterProviderOverviewsTest, BuildWritesTheExternalPyramidAndReopens)
{
    const QString file = make(100, 40);
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(file));
    provider.readWindow(GdalRasterWindowRequest{0, 0, 100, 40, 10, 4, 0, 0, 0, 0, -1});
    ASSERT_EQ(provider.memoryTileCacheStats().itemCount, 1);
    QList<int> reported;
    QString error;
    ASSERT_TRUE(provider.buildOverviews(QString(), [&](int p) { reported.append(p); }, [] { return false; }, &error))
        << error.toStdString();
    EXPECT_TRUE(QFileInfo(provider.overviewFilePath()).isFile());
    EXPECT_EQ(reported.front(), 0);
    EXPECT_EQ(reported.back(), 100);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(provider.metadata().overviews.size(), 5);
    EXPECT_TRUE(provider.hasRecommendedOverviewPyramid());
    // 7 x 3 and 4 x 2 for factors 16 and 32: the larger of both ratios, rounded.
    EXPECT_EQ(provider.overviewFactors(), QList<int>({2, 4, 8, 14, 25}));
    EXPECT_EQ(provider.memoryTileCacheStats().itemCount, 0);
    int level = -1;
    EXPECT_FALSE(provider.readWindow(GdalRasterWindowRequest{0, 0, 100, 40, 25, 10, 0, 0, 0, 0, -2}, &error, nullptr,
                                     &level)
                     .isNull());
    EXPECT_EQ(level, 1);
}

TEST_F(GdalRasterProviderOverviewsTest, CancellingStopsWithoutAnErrorText)
{
    const QString file = make(512, 512);
    GdalRasterProvider provider;
    QString error = QStringLiteral("untouched");
    EXPECT_FALSE(provider.buildOverviews(QString(), {}, {}, &error));
    EXPECT_EQ(error, QStringLiteral("GDAL dataset is not open."));

    ASSERT_TRUE(provider.open(file));
    error = QStringLiteral("untouched");
    EXPECT_FALSE(provider.buildOverviews(QString(), {}, [] { return true; }, &error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_TRUE(provider.isOpen());

    int calls = 0;
    EXPECT_FALSE(provider.buildOverviews(
        QString(), [&](int) { ++calls; }, [&] { return calls > 1; }, &error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_TRUE(provider.isOpen());
    EXPECT_FALSE(provider.readWindow(GdalRasterWindowRequest{0, 0, 64, 64, 0, 0, 0, 0, 0, 0, -1}).isNull());
}

TEST_F(GdalRasterProviderOverviewsTest, AFailedOrCancelledBuildLeavesNoOverviewFile)
{
    const QString file = make(512, 512);
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(file));
    int calls = 0;
    EXPECT_FALSE(provider.buildOverviews(
        QString(), [&](int) { ++calls; }, [&] { return calls > 2; }));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".ovr")));
    EXPECT_FALSE(provider.buildOverviews(QStringLiteral("NO_SUCH_RESAMPLING"), {}, {}));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".ovr")));
    EXPECT_TRUE(provider.isOpen());
    // A good build afterwards still works.
    EXPECT_TRUE(provider.buildOverviews(QString(), {}, {}));
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".ovr")));
}

// An overview file the user made stays byte for byte when a build that would
// add levels to it is cancelled or fails (GDAL adds empty levels first).
TEST_F(GdalRasterProviderOverviewsTest, AFailedOrCancelledBuildKeepsAnExistingOverviewFile)
{
    const QString file = make(512, 512);
    const QString ovr = file + QStringLiteral(".ovr");
    {
        // As "gdaladdo -ro file 2 4" makes it: an external file.
        GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
        ASSERT_NE(dataset, nullptr);
        int factors[] = {2, 4};
        EXPECT_EQ(GDALBuildOverviews(dataset, "NEAREST", 2, factors, 0, nullptr, nullptr, nullptr), CE_None);
        GDALClose(dataset);
    }
    const auto bytesOf = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytesOf(ovr);
    ASSERT_FALSE(before.isEmpty());
    const QFileDevice::Permissions mode = QFileInfo(ovr).permissions();
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(file));
    int calls = 0;
    EXPECT_FALSE(provider.buildOverviews(
        QString(), [&](int) { ++calls; }, [&] { return calls > 2; }));
    EXPECT_EQ(bytesOf(ovr), before);
    EXPECT_EQ(QFileInfo(ovr).permissions(), mode);
    EXPECT_EQ(provider.metadata().overviews.size(), 2);
    EXPECT_FALSE(provider.buildOverviews(QStringLiteral("NO_SUCH_RESAMPLING"), {}, {}));
    EXPECT_EQ(bytesOf(ovr), before);
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files), QStringList({QFileInfo(file).fileName(), QFileInfo(ovr).fileName()}));
    // A finished build replaces it, and nothing is left beside it.
    EXPECT_TRUE(provider.buildOverviews(QString(), {}, {}));
    EXPECT_NE(bytesOf(ovr), before);
    EXPECT_GT(provider.metadata().overviews.size(), 2);
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files), QStringList({QFileInfo(file).fileName(), QFileInfo(ovr).fileName()}));
}

TEST_F(GdalRasterProviderOverviewsTest, NonFiniteOrSingularTransformsFailTheOpen)
{
    const QString base = make(4, 4);
    const char* const transforms[] = {
        "nan,10,0,2000,0,-10",
        "1000,inf,0,2000,0,-10",
        "1000,10,0,-inf,0,-10",
        "0,0,0,0,0,0",
        "1000,10,5,2000,20,10", // rows parallel to columns
    };
    int index = 0;
    for (const char* transform : transforms) {
        SCOPED_TRACE(transform);
        const QString file = path(QStringLiteral("bad%1.vrt").arg(index++));
        const QByteArray text = QStringLiteral(
                                    "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><GeoTransform>%1</GeoTransform>"
                                    "<VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource><SourceFilename "
                                    "relativeToVRT=\"0\">%2</SourceFilename><SourceBand>1</SourceBand></SimpleSource>"
                                    "</VRTRasterBand></VRTDataset>")
                                    .arg(QLatin1String(transform), base)
                                    .toUtf8();
        ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(file, text));
        GdalRasterProvider provider;
        QString error;
        EXPECT_FALSE(provider.open(file, &error));
        EXPECT_EQ(error, QStringLiteral("GDAL could not open raster: %1").arg(file));
        EXPECT_FALSE(provider.isOpen());
    }
}
