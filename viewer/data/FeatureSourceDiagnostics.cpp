#include "viewer/data/FeatureSourceDiagnostics.h"

#include "core/foundation/logging/Logger.h"
#include "viewer/data/FeatureSourcePaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <mutex>

namespace Vantrel::Viewer::FeatureSources::Diagnostics {

using Core::Common::LogField;
using Core::Common::Logger;
using Core::Common::LogLevel;

namespace {

std::mutex& osmFileLock()
{
    static std::mutex lock;
    return lock;
}

QString sourceChannel(const QString& path)
{
    if (Paths::isOsmDataPath(path))
        return QStringLiteral("osm.source");
    if (Paths::isGtfsDataPath(path))
        return QStringLiteral("gtfs.source");
    if (Paths::isGpxDataPath(path))
        return QStringLiteral("gpx.source");
    return QString();
}

} // namespace

QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString sanitizeDiagnosticField(QString text)
{
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

QString extentText(const Core::Shapes::GisExtent& extent)
{
    return extent.isEmpty() ? QStringLiteral("empty") : extent.toString();
}

void writeSourceDiagnostic(const QString& path, const QString& event, const QString& details, qint64 elapsedMs)
{
    const QString channel = sourceChannel(path);
    if (channel.isEmpty())
        return;
    Logger::writeEvent(channel, event, LogLevel::Warning, elapsedMs,
                       {LogField{QStringLiteral("path"), path}, LogField{QStringLiteral("details"), details}});
    if (Paths::isOsmDataPath(path))
        appendOsmSourceDiagnostic(osmSourceDiagnosticFilePath(), event, elapsedMs, path, details);
}

bool writesSourceDiagnostics(const QString& path)
{
    return !sourceChannel(path).isEmpty();
}

void writeReadFailure(const QString& path, const QString& message)
{
    Logger::writeEvent(QStringLiteral("vector.source.read"), QStringLiteral("read.failed"), LogLevel::Warning, -1,
                       {LogField{QStringLiteral("path"), path}, LogField{QStringLiteral("error"), message}});
}

QString osmSourceDiagnosticFilePath()
{
    // applicationDirPath() complains without an application object.
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QString name = QStringLiteral("osm_source_diag.tsv");
    return folder.isEmpty() ? QDir::current().filePath(name) : QDir(folder).filePath(name);
}

void appendOsmSourceDiagnostic(const QString& filePath, const QString& event, qint64 elapsedMs,
                               const QString& sourcePath, const QString& details)
{
    const QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char('\t')
        + sanitizeDiagnosticField(event) + QLatin1Char('\t') + QString::number(elapsedMs) + QLatin1Char('\t')
        + sanitizeDiagnosticField(sourcePath) + QLatin1Char('\t') + sanitizeDiagnosticField(details)
        + QLatin1Char('\n');

    std::lock_guard<std::mutex> guard(osmFileLock());
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QByteArray bytes;
    if (file.size() == 0)
        bytes = "timestamp\tevent\telapsed_ms\tpath\tfields\n";
    bytes += line.toUtf8();
    file.write(bytes);
}

void writeOpenPhaseRecord(const QString& phase, const QString& status, const QString& path, qint64 elapsedMs,
                          bool usesLocator, bool cacheLocatorGeometry, bool useSpatialIndex,
                          bool loadedPersistentIndex, quint64 locatorCount, qint32 featureCount, qint32 shapeType)
{
    if (!Logger::isVerbose())
        return;
    Logger::writeTsv(QStringLiteral("vector.source.open"),
                       {QStringLiteral("phase"), QStringLiteral("status"), QStringLiteral("path"),
                        QStringLiteral("elapsed_ms"), QStringLiteral("uses_locator"),
                        QStringLiteral("cache_locator_geometry"), QStringLiteral("use_spatial_index"),
                        QStringLiteral("loaded_persistent_index"), QStringLiteral("locator_count"),
                        QStringLiteral("feature_count"), QStringLiteral("shape_type")},
                       {phase, status, path, QString::number(elapsedMs), boolText(usesLocator),
                        boolText(cacheLocatorGeometry), boolText(useSpatialIndex), boolText(loadedPersistentIndex),
                        QString::number(locatorCount), QString::number(featureCount), QString::number(shapeType)});
}

void writeLocatorBuildRecord(const QString& status, const QString& path, qint64 elapsedMs, bool cacheGeometry,
                             qint64 expectedFeatures, qint64 processedFeatures, qint64 locatorCount,
                             qint64 cachedGeometryCount, qint32 shapeType)
{
    if (!Logger::isVerbose())
        return;
    Logger::writeTsv(QStringLiteral("vector.locator.build"),
                       {QStringLiteral("status"), QStringLiteral("path"), QStringLiteral("elapsed_ms"),
                        QStringLiteral("cache_geometry"), QStringLiteral("expected_features"),
                        QStringLiteral("processed_features"), QStringLiteral("locator_count"),
                        QStringLiteral("cached_geometry_count"), QStringLiteral("shape_type")},
                       {status, path, QString::number(elapsedMs), boolText(cacheGeometry),
                        QString::number(expectedFeatures), QString::number(processedFeatures),
                        QString::number(locatorCount), QString::number(cachedGeometryCount),
                        QString::number(shapeType)});
}

void writeIndexLifecycleRecord(const QString& action, const QString& status, const QString& path,
                               quint32 indexType, qint64 elapsedMs, qint64 locatorCount, qint64 shapeCount,
                               qint64 bytes, const QString& error)
{
    if (!Logger::isVerbose())
        return;
    Logger::writeTsv(QStringLiteral("spatial_index.lifecycle"),
                       {QStringLiteral("action"), QStringLiteral("status"), QStringLiteral("path"),
                        QStringLiteral("index_type"), QStringLiteral("elapsed_ms"), QStringLiteral("locator_count"),
                        QStringLiteral("shape_count"), QStringLiteral("bytes"), QStringLiteral("error")},
                       {action, status, path, QString::number(indexType), QString::number(elapsedMs),
                        QString::number(locatorCount), QString::number(shapeCount), QString::number(bytes),
                        error});
}

} // namespace Vantrel::Viewer::FeatureSources::Diagnostics
