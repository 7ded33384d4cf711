#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include <QFile>

#include <gdal_utils.h>
#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <vector>

namespace Vantrel::Formats::Tests {

QByteArray pointsGeoJson()
{
    return R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"alpha","value":1,"x":10.5,"y":45.25},"geometry":{"type":"Point","coordinates":[10.5,45.25]}},
{"type":"Feature","properties":{"name":"beta","value":2,"x":11.0,"y":46.0},"geometry":{"type":"Point","coordinates":[11.0,46.0]}},
{"type":"Feature","properties":{"name":"gamma","value":3,"x":12.25,"y":47.5},"geometry":{"type":"Point","coordinates":[12.25,47.5]}}]})";
}

bool translateVector(const QString& source, const QString& target, const QStringList& arguments)
{
    GDALAllRegister();
    QList<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& argument : arguments) {
        storage.append(argument.toUtf8());
        argv.push_back(storage.last().data());
    }
    argv.push_back(nullptr);
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
    if (options == nullptr) {
        ADD_FAILURE() << "bad ogr2ogr arguments: " << arguments.join(QLatin1Char(' ')).toStdString();
        return false;
    }
    GDALDatasetH input = GDALOpenEx(source.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    GDALDatasetH output = nullptr;
    if (input != nullptr) {
        int usageError = 0;
        output = GDALVectorTranslate(target.toUtf8().constData(), nullptr, 1, &input, options, &usageError);
    }
    GDALVectorTranslateOptionsFree(options);
    const bool ok = output != nullptr;
    if (output != nullptr)
        GDALClose(output);
    if (input != nullptr)
        GDALClose(input);
    if (!ok)
        ADD_FAILURE() << "cannot translate " << source.toStdString() << " to " << target.toStdString() << ": "
                      << CPLGetLastErrorMsg();
    return ok;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace Vantrel::Formats::Tests
