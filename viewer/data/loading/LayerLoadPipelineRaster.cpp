// The raster branch of LayerLoadPipeline::openLayer: open, tile cache policy,
// overview pyramid inspection and build.
#include "viewer/data/loading/LayerLoadPipeline.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/serialization/PlainFileTarget.h"
#include "formats/gdal/raster/GisLayerGdalRaster.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace Vantrel::Viewer::Loading {

namespace {

using Core::Common::Logger;
using Formats::Common::Gdal::GisLayerGdalRaster;

QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Wavelet formats keep their own internal resolution levels; GDAL overviews
// would only duplicate them.
bool isOverviewCapableDriver(const QString& driverName)
{
    const QString driver = driverName.trimmed().toUpper();
    return driver != QStringLiteral("ECW") && driver != QStringLiteral("JP2ECW") && driver != QStringLiteral("MRSID")
           && driver != QStringLiteral("JP2MRSID");
}

// Why an automatic build on load must not run, or empty when it may: a
// small sparse file can ask for gigabytes of overviews, and a planted link
// at the overview name would redirect the write.
QString automaticBuildObstacle(const Formats::Common::Gdal::GdalRasterProvider& provider,
                               const LayerLoadOptions& options)
{
    const QString overviewPath = provider.overviewFilePath();
    if (!Core::Serialization::PlainFileTarget::isWritable(overviewPath))
        return QStringLiteral("overview file is a link or not a regular file");
    const qint64 estimated = provider.estimatedOverviewBytes();
    const qint64 limit = std::max<qint64>(options.rasterOverviewMaximumBytes, 0);
    if (estimated > limit)
        return QStringLiteral("estimated overview bytes %1 exceed the limit %2")
            .arg(QString::number(estimated), QString::number(limit));
    const QStorageInfo storage(QFileInfo(overviewPath).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() >= 0 && estimated > storage.bytesAvailable())
        return QStringLiteral("estimated overview bytes %1 exceed the free space %2")
            .arg(QString::number(estimated), QString::number(storage.bytesAvailable()));
    return {};
}

} // namespace

void LayerLoadPipeline::prepareRasterLayer(GisLayerGdalRaster& layer, const LayerLoadOptions& options)
{
    const LayerLoadOptions openStage =
        scaledProgressOptions(options, 0, 50, QStringLiteral("Raster metadata is loading..."));
    QElapsedTimer timer;
    timer.start();
    layer.open(openStage.progressCallback);

    auto& provider = layer.provider();
    // A raster whose first pixels cannot be read (a file cut behind its
    // header) would load and draw nothing: it fails here, in the provider's
    // words. One cut part way loads; the provider keeps what did not read.
    QString readError;
    if (!provider.checkReadable(&readError))
        throw std::runtime_error(QStringLiteral("Cannot read raster with GDAL: %1").arg(readError).toStdString());
    const QString damage = provider.readDamage();
    if (!damage.isEmpty())
        Logger::writeEvent(QStringLiteral("raster.read"), QStringLiteral("read.failed"), Core::Common::LogLevel::Warning,
                           -1, {Core::Common::LogField{QStringLiteral("path"), layer.metadata().path},
                                Core::Common::LogField{QStringLiteral("error"), damage}});
    provider.setMemoryTileCacheEnabled(options.rasterTileCacheEnabled);
    provider.setMemoryTileCachePixelBudget(options.rasterTileCachePixelBudget);
    provider.setMemoryTileCacheMaximumItemPixels(options.rasterTileCacheMaximumItemPixels);
    if (Logger::isVerbose()) {
        const auto stats = provider.memoryTileCacheStats();
        Logger::writeTsv(QStringLiteral("raster.cache.policy"),
                         {QStringLiteral("path"), QStringLiteral("enabled"), QStringLiteral("pixel_budget"),
                          QStringLiteral("max_item_pixels")},
                         {layer.metadata().path, flagText(stats.enabled), QString::number(stats.maxPixelCost),
                          QString::number(stats.maxItemPixelCost)});
    }
    if (isCancellationRequested(options)) {
        return;
    }

    const auto& metadata = layer.metadata();
    const qint64 pixels = static_cast<qint64>(std::max(metadata.width, 0)) * std::max(metadata.height, 0);
    const bool hasPyramid = provider.hasRecommendedOverviewPyramid();
    const bool buildWanted = options.prepareRasterOverviews && isOverviewCapableDriver(metadata.driverName)
                             && !hasPyramid && pixels >= std::max<qint64>(options.rasterOverviewMinimumPixels, 0);
    const QString obstacle = buildWanted ? automaticBuildObstacle(provider, options) : QString();
    const bool buildFollows = buildWanted && obstacle.isEmpty();
    const QString inspectStatus = hasPyramid     ? QStringLiteral("ready")
                                  : buildFollows ? QStringLiteral("missing")
                                                 : QStringLiteral("skipped");
    logRasterPyramidLifecycle(QStringLiteral("inspect"), inspectStatus, layer, timer.elapsed(), pixels, QString());
    if (!obstacle.isEmpty()) {
        logRasterPyramidLifecycle(QStringLiteral("build"), QStringLiteral("skipped"), layer, 0, pixels, obstacle);
        reportStatus(options, QStringLiteral("Raster pyramid skipped."));
    }

    if (buildFollows) {
        const QString preparingText = QStringLiteral("Raster pyramid is preparing...");
        reportStatus(options, preparingText);
        const LayerLoadOptions buildStage = scaledProgressOptions(options, 50, 100, preparingText);
        QElapsedTimer buildTimer;
        buildTimer.start();
        QString error;
        const bool built = provider.buildOverviews(options.rasterOverviewResampling, buildStage.progressCallback,
                                                   options.cancellationCallback, &error);
        QString buildStatus;
        if (isCancellationRequested(options)) {
            buildStatus = QStringLiteral("cancelled");
        } else if (!built) {
            buildStatus = QStringLiteral("error");
        } else {
            buildStatus = provider.hasRecommendedOverviewPyramid() ? QStringLiteral("built")
                                                                   : QStringLiteral("built_partial");
        }
        logRasterPyramidLifecycle(QStringLiteral("build"), buildStatus, layer, buildTimer.elapsed(), pixels, error);
        if (isCancellationRequested(options)) {
            return;
        }
        if (!built || !error.isEmpty()) {
            reportStatus(options, QStringLiteral("Raster pyramid skipped."));
        }
    }
    reportProgress(options, 100);
}

void LayerLoadPipeline::logRasterPyramidLifecycle(const QString& action, const QString& status,
                                                  const GisLayerGdalRaster& layer, qint64 elapsedMs, qint64 pixels,
                                                  const QString& error)
{
    if (!Logger::isVerbose()) {
        return;
    }
    const auto& provider = layer.provider();
    const auto& metadata = layer.metadata();
    const auto stats = provider.memoryTileCacheStats();
    const QList<QString> keys = {
        QStringLiteral("action"),        QStringLiteral("status"),
        QStringLiteral("path"),          QStringLiteral("overview_path"),
        QStringLiteral("elapsed_ms"),    QStringLiteral("pixels"),
        QStringLiteral("overview_count"), QStringLiteral("overview_factors"),
        QStringLiteral("recommended_factors"), QStringLiteral("cache_items"),
        QStringLiteral("cache_pixels"),  QStringLiteral("cache_budget"),
        QStringLiteral("cache_enabled"), QStringLiteral("cache_max_item_pixels"),
        QStringLiteral("error"),
    };
    const QList<QString> values = {
        action,
        status,
        metadata.path,
        provider.overviewFilePath(),
        QString::number(elapsedMs),
        QString::number(pixels),
        QString::number(metadata.overviews.size()),
        joinOverviewFactors(provider.overviewFactors()),
        joinOverviewFactors(provider.recommendedOverviewFactors()),
        QString::number(stats.itemCount),
        QString::number(stats.usedPixelCost),
        QString::number(stats.maxPixelCost),
        flagText(stats.enabled),
        QString::number(stats.maxItemPixelCost),
        error,
    };
    Logger::writeTsv(QStringLiteral("raster.pyramid.lifecycle"), keys, values);
}

QString LayerLoadPipeline::joinOverviewFactors(const QList<int>& factors)
{
    QStringList parts;
    parts.reserve(factors.size());
    for (const int factor : factors) {
        parts.append(QString::number(factor));
    }
    return parts.join(QLatin1Char(','));
}

} // namespace Vantrel::Viewer::Loading
