#include "formats/gdal/raster/GdalRasterProvider.h"

#include "tests/formats/gdal/raster/RasterFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QFileInfo>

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
