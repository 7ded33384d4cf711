#include "viewer/data/loading/LayerLoadPipeline.h"

#include "core/foundation/logging/Logger.h"
#include "formats/gdal/raster/tiff/GisLayerTIFF.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "tests/viewer/data/loading/LoadingTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace Vantrel::Viewer::Loading::Tests {
namespace {

using Core::Common::Logger;
using Core::Common::LoggingMode;
using FeatureSources::Tests::LogCapture;
using Formats::Common::Gdal::GisLayerGdalRaster;

const QString lifecycleChannel = QStringLiteral("raster.pyramid.lifecycle");

class LayerLoadPipelineRasterTest : public Formats::Tests::TemporaryFolderTest {
protected:
    void SetUp() override { Logger::setMode(LoggingMode::Verbose); }
    void TearDown() override { Logger::setMode(LoggingMode::None); }

    QString tiff(const char* name, int width, int height)
    {
        const QString tif = path(QString::fromUtf8(name));
        EXPECT_TRUE(writeGeoTiff(tif, width, height));
        return tif;
    }

    // "action/status" of each lifecycle event.
    static QStringList lifecycle(const LogCapture& capture)
    {
        QStringList steps;
        for (const QString& fields : fieldColumns(capture.newLines(), lifecycleChannel)) {
            QString action;
            QString status;
            for (const QString& pair : fields.split(QLatin1Char(';'))) {
                if (pair.startsWith(QStringLiteral("action=")))
                    action = pair.mid(7);
                else if (pair.startsWith(QStringLiteral("status=")))
                    status = pair.mid(7);
            }
            steps.append(action + QLatin1Char('/') + status);
        }
        return steps;
    }
};

TEST_F(LayerLoadPipelineRasterTest, LargeGeoTiffGetsItsPyramid)
{
    const QString tif = tiff("large.tif", 2048, 2048);
    const LogCapture capture;
    CallbackLog log;
    LayerLoadOptions options;
    options.progressCallback = log.progress();
    options.statusCallback = log.status();

    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(tif, options);
    ASSERT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.featureSource, nullptr);
    auto* raster = dynamic_cast<Formats::Raster::Tiff::GisLayerTIFF*>(result.layer.get());
    ASSERT_NE(raster, nullptr);
    EXPECT_TRUE(raster->provider().hasRecommendedOverviewPyramid());
    EXPECT_FALSE(raster->extent().isEmpty());

    const auto stats = raster->provider().memoryTileCacheStats();
    EXPECT_TRUE(stats.enabled);
    EXPECT_EQ(stats.maxPixelCost, 33554432);
    EXPECT_EQ(stats.maxItemPixelCost, 4194304);

    EXPECT_EQ(lifecycle(capture), (QStringList{QStringLiteral("inspect/missing"), QStringLiteral("build/built")}));
    const QStringList events = fieldColumns(capture.newLines(), lifecycleChannel);
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[1].contains(QStringLiteral("pixels=4194304"))) << events[1].toStdString();
    EXPECT_TRUE(events[1].contains(QStringLiteral("recommended_factors=2,4,8,16,32,64,128")))
        << events[1].toStdString();
    EXPECT_TRUE(events[1].contains(QStringLiteral("overview_factors=2,4,8,16,32,64,128"))) << events[1].toStdString();
    EXPECT_TRUE(events[1].contains(QStringLiteral("cache_budget=33554432"))) << events[1].toStdString();
    ASSERT_EQ(fieldColumns(capture.newLines(), QStringLiteral("raster.cache.policy")).size(), 1);
    EXPECT_TRUE(fieldColumns(capture.newLines(), QStringLiteral("raster.cache.policy"))[0].contains(
        QStringLiteral("enabled=1;pixel_budget=33554432;max_item_pixels=4194304")));

    // Through loadFromPath every status of the opening stage reads the same.
    for (const QString& text : log.statusTexts())
        EXPECT_EQ(text, QStringLiteral("Layer is loading..."));
    const QList<int> progress = log.progressValues();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), 100);

    // A second load finds the pyramid in place.
    const LogCapture again;
    const LayerLoadResult second = LayerLoadPipeline::loadFromPath(tif, LayerLoadOptions());
    ASSERT_NE(second.layer, nullptr) << second.errorMessage.toStdString();
    EXPECT_EQ(lifecycle(again), QStringList{QStringLiteral("inspect/ready")});
}

TEST_F(LayerLoadPipelineRasterTest, BuildConditions)
{
    const struct {
        const char* name;
        int width;
        int height;
        bool prepare;
        qint64 minimumPixels;
        const char* expected;
    } cases[] = {
        {"below.tif", 2047, 2048, true, 4194304, "inspect/skipped"},
        {"disabled.tif", 2048, 2048, false, 4194304, "inspect/skipped"},
        {"zero.tif", 64, 64, true, 0, "inspect/missing,build/built"},
        {"negative.tif", 64, 32, true, -10, "inspect/missing,build/built"},
        {"custom.tif", 64, 64, true, 4097, "inspect/skipped"},
        {"tiny.tif", 1, 1, true, 0, "inspect/ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tif = tiff(c.name, c.width, c.height);
        const LogCapture capture;
        LayerLoadOptions options;
        options.prepareRasterOverviews = c.prepare;
        options.rasterOverviewMinimumPixels = c.minimumPixels;
        const LayerLoadResult result = LayerLoadPipeline::loadFromPath(tif, options);
        ASSERT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
        EXPECT_EQ(lifecycle(capture).join(QLatin1Char(',')), QString::fromUtf8(c.expected));
    }
}

TEST_F(LayerLoadPipelineRasterTest, TileCachePolicyComesFromTheOptions)
{
    const QString tif = tiff("cache.tif", 32, 32);
    LayerLoadOptions options;
    options.rasterTileCacheEnabled = false;
    options.rasterTileCachePixelBudget = 1000000;
    options.rasterTileCacheMaximumItemPixels = 65536;
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(tif, options);
    auto* raster = dynamic_cast<GisLayerGdalRaster*>(result.layer.get());
    ASSERT_NE(raster, nullptr) << result.errorMessage.toStdString();
    const auto stats = raster->provider().memoryTileCacheStats();
    EXPECT_FALSE(stats.enabled);
    EXPECT_EQ(stats.maxPixelCost, 1000000);
    EXPECT_EQ(stats.maxItemPixelCost, 65536);
}

TEST_F(LayerLoadPipelineRasterTest, OpenLayerShowsTheRasterTextsAndCancellationStopsTheBuild)
{
    const QString tif = tiff("cancel.tif", 2048, 2048);
    auto layer = LayerLoadPipeline::createLayerForPath(tif);
    ASSERT_NE(layer, nullptr);
    const LogCapture capture;
    CallbackLog log;
    bool cancel = false;
    LayerLoadOptions options;
    // Cancel as soon as the build stage (50..100) reports.
    options.progressCallback = [&](int percent) {
        log.reports.append({true, percent, QString()});
        cancel = cancel || percent > 50;
    };
    options.statusCallback = log.status();
    options.cancellationCallback = [&] { return cancel; };
    LayerLoadPipeline::openLayer(*layer, options);

    EXPECT_EQ(log.statusTexts(),
              (QStringList{QStringLiteral("Layer is loading..."), QStringLiteral("Raster pyramid is preparing...")}));
    EXPECT_EQ(lifecycle(capture), (QStringList{QStringLiteral("inspect/missing"), QStringLiteral("build/cancelled")}));
    ASSERT_FALSE(log.progressValues().isEmpty());
    EXPECT_LT(log.progressValues().last(), 100) << "no final report after a cancelled build";
}

TEST_F(LayerLoadPipelineRasterTest, FailedBuildIsNoLoadFailure)
{
    const QString tif = tiff("vanishing.tif", 2048, 2048);
    auto layer = LayerLoadPipeline::createLayerForPath(tif);
    ASSERT_NE(layer, nullptr);
    const LogCapture capture;
    CallbackLog log;
    LayerLoadOptions options;
    // The open stage ends at 50; removing the file then makes the build's reopen fail.
    options.progressCallback = [&](int percent) {
        log.reports.append({true, percent, QString()});
        if (percent == 50)
            QFile::remove(tif);
    };
    options.statusCallback = log.status();
    LayerLoadPipeline::openLayer(*layer, options);

    EXPECT_EQ(log.statusTexts(), (QStringList{QStringLiteral("Layer is loading..."),
                                              QStringLiteral("Raster pyramid is preparing..."),
                                              QStringLiteral("Raster pyramid skipped.")}));
    EXPECT_EQ(log.progressValues().last(), 100);
    EXPECT_EQ(lifecycle(capture), (QStringList{QStringLiteral("inspect/missing"), QStringLiteral("build/error")}));
    const QStringList events = fieldColumns(capture.newLines(), lifecycleChannel);
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[1].contains(QStringLiteral("error=GDAL could not reopen raster for overview generation: ")))
        << events[1].toStdString();
    EXPECT_TRUE(layer->isOpen());
}

TEST_F(LayerLoadPipelineRasterTest, CancellationRightAfterOpenSkipsInspection)
{
    const QString tif = tiff("opened.tif", 2048, 2048);
    auto layer = LayerLoadPipeline::createLayerForPath(tif);
    ASSERT_NE(layer, nullptr);
    const LogCapture capture;
    bool cancel = false;
    LayerLoadOptions options;
    options.progressCallback = [&](int percent) { cancel = cancel || percent == 50; };
    options.cancellationCallback = [&] { return cancel; };
    LayerLoadPipeline::openLayer(*layer, options);
    EXPECT_TRUE(fieldColumns(capture.newLines(), lifecycleChannel).isEmpty());
    EXPECT_FALSE(dynamic_cast<GisLayerGdalRaster&>(*layer).provider().hasRecommendedOverviewPyramid());
}

TEST_F(LayerLoadPipelineRasterTest, QuietLoggerWritesNoEvent)
{
    Logger::setMode(LoggingMode::None);
    const QString tif = tiff("quiet.tif", 64, 64);
    const LogCapture capture;
    LayerLoadOptions options;
    options.rasterOverviewMinimumPixels = 0;
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(tif, options);
    auto* raster = dynamic_cast<GisLayerGdalRaster*>(result.layer.get());
    ASSERT_NE(raster, nullptr) << result.errorMessage.toStdString();
    EXPECT_TRUE(raster->provider().hasRecommendedOverviewPyramid());
    EXPECT_TRUE(fieldColumns(capture.newLines(), lifecycleChannel).isEmpty());
    EXPECT_TRUE(fieldColumns(capture.newLines(), QStringLiteral("raster.cache.policy")).isEmpty());
}


TEST_F(LayerLoadPipelineRasterTest, AutomaticBuildIsSkippedWhenOverviewsWouldBeHuge)
{
    // 100000 x 100000 x 3 bytes, sparse: a small file whose pyramid would
    // take about 10 GB.
    const QString tif = path(QStringLiteral("big.tif"));
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        ASSERT_NE(driver, nullptr);
        const char* const creation[] = {"SPARSE_OK=TRUE", "TILED=YES", nullptr};
        GDALDataset* created = driver->Create(tif.toUtf8().constData(), 100000, 100000, 3, GDT_Byte,
                                              const_cast<char**>(creation));
        ASSERT_NE(created, nullptr);
        GDALClose(GDALDataset::ToHandle(created));
    }
    ASSERT_LT(QFileInfo(tif).size(), 16 * 1024 * 1024);
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // openLayer, not loadFromPath: the latter shows every status of the
    // opening stage as "Layer is loading...".
    auto layer = LayerLoadPipeline::createLayerForPath(tif);
    ASSERT_NE(layer, nullptr);
    const LogCapture capture;
    CallbackLog log;
    LayerLoadOptions options;
    options.statusCallback = log.status();
    LayerLoadPipeline::openLayer(*layer, options);
    EXPECT_TRUE(layer->isOpen());
    EXPECT_EQ(lifecycle(capture), (QStringList{QStringLiteral("inspect/skipped"), QStringLiteral("build/skipped")}));
    const QStringList events = fieldColumns(capture.newLines(), lifecycleChannel);
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[1].contains(QStringLiteral("error=estimated overview bytes "))) << events[1].toStdString();
    EXPECT_TRUE(log.statusTexts().contains(QStringLiteral("Raster pyramid skipped.")));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);

    // The limit is the caller's: a lowered one skips a raster that builds by default.
    const QString small = tiff("small.tif", 2048, 2048);
    LayerLoadOptions limited;
    limited.rasterOverviewMaximumBytes = 1000;
    const LogCapture second;
    ASSERT_NE(LayerLoadPipeline::loadFromPath(small, limited).layer, nullptr);
    EXPECT_EQ(lifecycle(second), (QStringList{QStringLiteral("inspect/skipped"), QStringLiteral("build/skipped")}));
    EXPECT_FALSE(QFileInfo::exists(small + QStringLiteral(".ovr")));
}

TEST_F(LayerLoadPipelineRasterTest, OverviewNameThatIsALinkIsNeverWrittenThrough)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("victim"));
    const QString target = path(QStringLiteral("victim/created_by_load.bin"));
    const QString tif = tiff("img.tif", 2048, 2048);
    ASSERT_TRUE(QFile::link(target, tif + QStringLiteral(".ovr")));

    const LogCapture capture;
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(tif, LayerLoadOptions());
    auto* raster = dynamic_cast<GisLayerGdalRaster*>(result.layer.get());
    ASSERT_NE(raster, nullptr) << result.errorMessage.toStdString();
    EXPECT_EQ(lifecycle(capture), (QStringList{QStringLiteral("inspect/skipped"), QStringLiteral("build/skipped")}));
    EXPECT_FALSE(QFileInfo::exists(target));

    // An explicit build refuses the link too.
    QString error;
    EXPECT_FALSE(raster->provider().buildOverviews(QStringLiteral("AVERAGE"), {}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A raster cut part way loads and keeps what could not be read in the
// library's words with GDAL's reason; one cut behind its header opens in
// GDAL, but none of its pixels can be read: that load fails in the same
// words instead of loading a layer that draws nothing.
TEST_F(LayerLoadPipelineRasterTest, CutRasterLoadsWhatReadsOrIsRefused)
{
    const QString words = QStringLiteral("GDAL RasterIO failed. ");
    const struct {
        const char* name;
        bool behindHeader;
    } cases[] = {{"cut to a third", false}, {"cut behind its header", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tiled 256 x 256: a third keeps the first tiles whole.
        const QString tif = tiff(c.behindHeader ? "header.tif" : "third.tif", 1000, 800);
        qint64 length = QFileInfo(tif).size() / 3;
        if (c.behindHeader) {
            GDALDataset* dataset = GDALDataset::Open(tif.toLocal8Bit().constData(), GDAL_OF_RASTER);
            ASSERT_NE(dataset, nullptr);
            length = QByteArray(dataset->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_0_0", "TIFF")).toLongLong() + 16;
            GDALClose(dataset);
        }
        ASSERT_TRUE(QFile::resize(tif, length));
        const LayerLoadResult result = LayerLoadPipeline::loadFromPath(tif, LayerLoadOptions());
        if (c.behindHeader) {
            EXPECT_TRUE(result.errorMessage.startsWith(QStringLiteral("Cannot read raster with GDAL: ") + words))
                << result.errorMessage.toStdString();
            EXPECT_GT(result.errorMessage.size(), words.size() + 30);
            continue;
        }
        ASSERT_TRUE(result.layer) << result.errorMessage.toStdString();
        EXPECT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
        const auto* raster = dynamic_cast<const GisLayerGdalRaster*>(result.layer.get());
        ASSERT_NE(raster, nullptr);
        const QString damage = raster->provider().readDamage();
        EXPECT_TRUE(damage.startsWith(words)) << damage.toStdString();
        EXPECT_GT(damage.size(), words.size());
    }
}

} // namespace
} // namespace Vantrel::Viewer::Loading::Tests
