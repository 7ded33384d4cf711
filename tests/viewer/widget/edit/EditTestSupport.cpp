#include "EditTestSupport.h"

#include "../WidgetTestSupport.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"

#include <QDir>
#include <QFile>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>

namespace Vantrel::Viewer::Tests {

using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapePoint;

bool makeCsvLayers(const QString& folder, const QString& name, const QByteArray& rows, const QStringList& options,
                   QString& gpkg, QString& shp)
{
    const QDir dir(folder);
    const QString csv = dir.filePath(name + QStringLiteral(".csv"));
    QFile file(csv);
    QFile types(dir.filePath(name + QStringLiteral(".csvt")));
    if (!file.open(QIODevice::WriteOnly) || !types.open(QIODevice::WriteOnly))
        return false;
    file.write("id,name,WKT\n" + rows);
    types.write("Integer,String,WKT\n");
    file.close();
    types.close();
    gpkg = dir.filePath(name + QStringLiteral(".gpkg"));
    shp = dir.filePath(name + QStringLiteral(".shp"));
    const QStringList common = QStringList{QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857"), QStringLiteral("-oo"),
                                           QStringLiteral("KEEP_GEOM_COLUMNS=NO")}
        + options;
    return runGdalTool(QStringLiteral("ogr2ogr"),
                       QStringList{QStringLiteral("-f"), QStringLiteral("GPKG"), QStringLiteral("-nln"), name} + common
                           + QStringList{gpkg, csv})
        && runGdalTool(QStringLiteral("ogr2ogr"),
                       QStringList{QStringLiteral("-f"), QStringLiteral("ESRI Shapefile")} + common
                           + QStringList{shp, csv});
}

bool makeParcels(const QString& folder, QString& gpkg, QString& shp)
{
    return makeCsvLayers(folder, QStringLiteral("parcels"),
                         "1,a,\"POLYGON ((0 0,10 0,10 10,0 10,0 0))\"\n2,b,\"POLYGON ((20 0,30 0,30 10,20 10,20 0))\"\n",
                         {}, gpkg, shp);
}

QList<StoredFeature> readFeatures(const QString& path)
{
    QList<StoredFeature> features;
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
                                      nullptr);
    if (!dataset)
        return features;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        StoredFeature stored;
        if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature)) {
            char* wkt = nullptr;
            OGR_G_ExportToWkt(geometry, &wkt);
            stored.wkt = QString::fromUtf8(wkt);
            CPLFree(wkt);
        }
        for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
            const QString name = QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
            stored.fields.insert(name, OGR_F_IsFieldSetAndNotNull(feature, i)
                                           ? QVariant(QString::fromUtf8(OGR_F_GetFieldAsString(feature, i)))
                                           : QVariant());
        }
        features.append(stored);
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return features;
}

Points square(double x, double y, double size)
{
    return {GisShapePoint(x, y), GisShapePoint(x + size, y), GisShapePoint(x + size, y + size),
            GisShapePoint(x, y + size), GisShapePoint(x, y)};
}

std::unique_ptr<GisLayerVector> memoryLayer(const QString& name, const QList<Points>& rings)
{
    auto layer = GisLayerVector::createInMemory(name, Core::Shapes::GisShapeType::Polygon,
                                                Core::Shapes::GisExtent(0, 0, 100, 100));
    layer->addAttributeDefinition({QStringLiteral("id"), 3, 0, 0});
    layer->addAttributeDefinition({QStringLiteral("name"), 0, 0, 0});
    int id = 1;
    for (const Points& ring : rings) {
        Core::Shapes::GisShapePolygon polygon;
        polygon.parts().append(ring);
        polygon.attributes().insert(QStringLiteral("id"), id);
        polygon.attributes().insert(QStringLiteral("name"), QStringLiteral("s%1").arg(id));
        layer->addShape(polygon);
        ++id;
    }
    return layer;
}

QList<LogRow> readLogRows(const QString& path, const QString& channel)
{
    QList<LogRow> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() < 9 || columns.at(4) != channel)
            continue;
        rows.append({columns.at(2), columns.at(5), columns.at(7).toLongLong(), columns.at(8)});
    }
    return rows;
}

} // namespace Vantrel::Viewer::Tests
