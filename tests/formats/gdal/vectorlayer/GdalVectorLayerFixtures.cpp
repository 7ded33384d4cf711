#include "tests/formats/gdal/vectorlayer/GdalVectorLayerFixtures.h"

#include <QDir>
#include <QFile>

#include <gdal.h>
#include <ogr_api.h>

namespace Vantrel::Formats::Tests {

QList<QString> shapefileSidecars()
{
    return {QStringLiteral(".shp"), QStringLiteral(".shx"), QStringLiteral(".dbf"),
            QStringLiteral(".prj"), QStringLiteral(".cpg"), QStringLiteral(".qix")};
}

FixtureLayer projectedPolygonLayer(const QString& name)
{
    FixtureLayer layer;
    layer.name = name;
    layer.geometryType = wkbPolygon;
    layer.epsg = 32633;
    layer.fields = {{QStringLiteral("name"), OFTString}, {QStringLiteral("code"), OFTInteger}};
    layer.layerOptions = QStringList{QStringLiteral("ENCODING=UTF-8")};
    layer.features = {
        {QStringLiteral("POLYGON ((500000 5000000,500100 5000000,500100 5000100,500000 5000100,500000 5000000),"
                        "(500020 5000020,500020 5000040,500040 5000040,500040 5000020,500020 5000020))"),
         {QString(QStringLiteral("Ærø ") + utf8Text()), 1}},
        {QStringLiteral("POLYGON ((501000 5000000,501100 5000000,501100 5000100,501000 5000100,501000 5000000),"
                        "(501020 5000020,501020 5000040,501040 5000040,501040 5000020,501020 5000020))"),
         {QString(QStringLiteral("Škoda ") + utf8Text()), 2}},
        {QStringLiteral("POLYGON ((502000 5000000,502100 5000000,502100 5000100,502000 5000100,502000 5000000))"),
         {QStringLiteral("plain"), 3}},
    };
    return layer;
}

FixtureLayer pointLayer(const QString& name, int count, const QList<int>& withoutGeometry)
{
    FixtureLayer layer;
    layer.name = name;
    layer.geometryType = wkbPoint;
    layer.epsg = 4326;
    layer.fields = {{QStringLiteral("name"), OFTString}, {QStringLiteral("value"), OFTInteger}};
    for (int i = 0; i < count; ++i) {
        const QString wkt = withoutGeometry.contains(i) ? QString() : QStringLiteral("POINT (%1 %2)").arg(i).arg(i * 2);
        layer.features.append({wkt, {QStringLiteral("%1-%2").arg(name).arg(i), i * 10}});
    }
    return layer;
}

QStringList layerSummaries(const QString& file)
{
    QStringList layers;
    GDALDatasetH dataset = GDALOpenEx(file.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (dataset == nullptr)
        return {QStringLiteral("<cannot open>")};
    for (int i = 0; i < GDALDatasetGetLayerCount(dataset); ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
        layers.append(QStringLiteral("%1/%2/%3")
                          .arg(QString::fromUtf8(OGR_L_GetName(layer)), QString::fromUtf8(OGR_L_GetFIDColumn(layer)))
                          .arg(OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(layer))));
    }
    GDALClose(dataset);
    return layers;
}

QList<QPair<QString, QByteArray>> folderSnapshot(const QString& folder)
{
    QList<QPair<QString, QByteArray>> snapshot;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile file(dir.filePath(name));
        snapshot.append({name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>")});
    }
    return snapshot;
}

} // namespace Vantrel::Formats::Tests
