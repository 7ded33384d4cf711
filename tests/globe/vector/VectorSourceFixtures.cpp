#include "VectorSourceFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>

namespace Vantrel3D::GlobeRuntime::VectorSourceFixtures {

bool writeCategoryGeoJson(const QString& path, int features)
{
    QJsonArray list;
    for (int i = 0; i < features; ++i) {
        const bool even = i % 2 == 0;
        QJsonObject properties{
            {QStringLiteral("cat"), QStringLiteral("c%1").arg(i % 300)},
            {QStringLiteral("num"), even ? QJsonValue(1) : QJsonValue()},
            {QStringLiteral("txt"), even ? QJsonValue(QStringLiteral("1")) : QJsonValue()},
            {QStringLiteral("name"), QStringLiteral("feature %1").arg(i)},
        };
        const QJsonObject geometry{{QStringLiteral("type"), QStringLiteral("Point")},
            {QStringLiteral("coordinates"), QJsonArray{-10.0 + 0.03 * i, 40.0 + 0.01 * (i % 97)}}};
        list.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("properties"), properties}, {QStringLiteral("geometry"), geometry}});
    }
    const QJsonObject collection{
        {QStringLiteral("type"), QStringLiteral("FeatureCollection")}, {QStringLiteral("features"), list}};
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(collection).toJson()) > 0;
}

bool convertWithOgr2ogr(const QString& source, const QString& target, const QString& driver)
{
    QProcess process;
    process.start(QStringLiteral("ogr2ogr"),
        {QStringLiteral("-f"), driver, target, source, QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString writeCategoryDataset(const QString& folder, const QString& driver, int features)
{
    const QDir dir(folder);
    const QString json = dir.filePath(QStringLiteral("categories.geojson"));
    const QString target = dir.filePath(driver == QStringLiteral("GPKG") ? QStringLiteral("categories.gpkg")
                                                                         : QStringLiteral("categories.shp"));
    if (!QFile::exists(json) && !writeCategoryGeoJson(json, features)) {
        return {};
    }
    return convertWithOgr2ogr(json, target, driver) ? target : QString();
}

} // namespace Vantrel3D::GlobeRuntime::VectorSourceFixtures
