#include "VectorSourceFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <gdal.h>
#include <gdal_utils.h>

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

// ogr2ogr's library form, in process: ThreadSanitizer's runtime cannot
// follow the clone() that QProcess starts a child with.
bool convertWithOgr2ogr(const QString& source, const QString& target, const QString& driver)
{
    GDALAllRegister();
    GDALDatasetH input = GDALOpenEx(source.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (input == nullptr) {
        return false;
    }
    const QByteArray driverName = driver.toUtf8();
    const char* arguments[] = {"-f", driverName.constData(), "-a_srs", "EPSG:4326", nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    int usageError = 0;
    GDALDatasetH output = options == nullptr
        ? nullptr
        : GDALVectorTranslate(target.toUtf8().constData(), nullptr, 1, &input, options, &usageError);
    GDALVectorTranslateOptionsFree(options);
    const bool written = output != nullptr && usageError == 0;
    if (output != nullptr) {
        GDALClose(output);
    }
    GDALClose(input);
    return written;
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
