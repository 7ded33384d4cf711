#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>

#include <vector>

namespace Vantrel::Viewer::Tests {

// A square polygon feature as GeoJSON with a "kind" attribute.
inline QString squareFeature(double x0, double y0, double size, const QString& kind = QStringLiteral("a"))
{
    return QStringLiteral(R"({"type":"Feature","properties":{"kind":"%5"},"geometry":{"type":"Polygon","coordinates":[[[%1,%2],[%3,%2],[%3,%4],[%1,%4],[%1,%2]]]}})")
        .arg(x0, 0, 'g', 17)
        .arg(y0, 0, 'g', 17)
        .arg(x0 + size, 0, 'g', 17)
        .arg(y0 + size, 0, 'g', 17)
        .arg(kind);
}

// Writes the features as GeoJSON and translates them to `name` with GDAL.
inline QString writeVector(const QTemporaryDir& dir, const QString& name, const QStringList& features,
                    const QStringList& extra = {})
{
    const QString json = dir.filePath(name + QStringLiteral(".geojson"));
    QFile file(json);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral(R"({"type":"FeatureCollection","features":[%1]})")
                   .arg(features.join(QLatin1Char(',')))
                   .toUtf8());
    file.close();
    const QString target = dir.filePath(name);
    GDALAllRegister();
    QList<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& argument : extra) {
        storage.append(argument.toUtf8());
        argv.push_back(storage.last().data());
    }
    argv.push_back(nullptr);
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
    GDALDatasetH input = GDALOpenEx(json.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    GDALDatasetH output = nullptr;
    if (input) {
        int usage = 0;
        output = GDALVectorTranslate(target.toUtf8().constData(), nullptr, 1, &input, options, &usage);
    }
    GDALVectorTranslateOptionsFree(options);
    const bool ok = output != nullptr;
    if (output)
        GDALClose(output);
    if (input)
        GDALClose(input);
    return ok ? target : QString();
}

} // namespace Vantrel::Viewer::Tests
