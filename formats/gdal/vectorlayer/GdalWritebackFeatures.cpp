#include "formats/gdal/vectorlayer/GdalWritebackFeatures.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "formats/gdal/common/GdalProgress.h"
#include "formats/gdal/common/OgrReadConversion.h"
#include "formats/gdal/common/OgrWriteConversion.h"

#include <cpl_string.h>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// The name lists the CSV reader is opened with, in the same order.
const char* const XColumnNames = "x,X,lon,Lon,LON,longitude,Longitude,LONGITUDE,coordx,CoordX,POINT_X,POINT_X*";
const char* const YColumnNames = "y,Y,lat,Lat,LAT,latitude,Latitude,LATITUDE,coordy,CoordY,POINT_Y,POINT_Y*";

bool matchesPattern(const QString& name, const QString& pattern)
{
    if (pattern.endsWith(QLatin1Char('*')))
        return name.startsWith(pattern.chopped(1));
    return name == pattern;
}

// First field (in the reader's pattern order) whose name matches.
int findColumn(const OGRFeatureDefn& definition, const char* patterns)
{
    const QList<QString> names = QString::fromLatin1(patterns).split(QLatin1Char(','));
    for (const QString& pattern : names) {
        for (int i = 0; i < definition.GetFieldCount(); ++i) {
            if (matchesPattern(QString::fromUtf8(definition.GetFieldDefn(i)->GetNameRef()), pattern))
                return i;
        }
    }
    return -1;
}

// One-part collections go back to the layer's single type, so strict
// formats (GeoPackage) get the type their layer declares.
OgrGeometryPtr fitToLayerType(OgrGeometryPtr geometry, OGRwkbGeometryType layerType)
{
    const OGRwkbGeometryType flatLayer = wkbFlatten(layerType);
    if (flatLayer != wkbPoint && flatLayer != wkbLineString && flatLayer != wkbPolygon)
        return geometry;
    const auto* collection = dynamic_cast<const OGRGeometryCollection*>(geometry.get());
    if (collection == nullptr || collection->getNumGeometries() != 1)
        return geometry;
    return OgrGeometryPtr(OGRGeometryFactory::forceTo(geometry.release(), flatLayer));
}

[[noreturn]] void throwUnstorableGeometry(const QString& path)
{
    throwRuntimeError(QStringLiteral("Cannot store the edited geometry in the columns it was read from: %1").arg(path));
}

} // namespace

GdalGeometryColumns csvGeometryColumns(OGRLayer& layer)
{
    GdalGeometryColumns columns;
    OGRFeatureDefn* definition = layer.GetLayerDefn();
    if (definition == nullptr || definition->GetGeomFieldCount() < 1) {
        columns.kind = GdalGeometryColumns::Kind::Unmapped;
        return columns;
    }
    const char* geometryName = definition->GetGeomFieldDefn(0)->GetNameRef();
    if (geometryName != nullptr && geometryName[0] != '\0') {
        columns.wktField = definition->GetFieldIndex(geometryName);
        columns.kind = columns.wktField >= 0 ? GdalGeometryColumns::Kind::Wkt : GdalGeometryColumns::Kind::Unmapped;
        return columns;
    }
    // GDAL reads a column named WKT as the geometry without naming the field.
    columns.wktField = definition->GetFieldIndex("WKT");
    if (columns.wktField >= 0) {
        columns.kind = GdalGeometryColumns::Kind::Wkt;
        return columns;
    }
    columns.xField = findColumn(*definition, XColumnNames);
    columns.yField = findColumn(*definition, YColumnNames);
    columns.kind = columns.xField >= 0 && columns.yField >= 0 ? GdalGeometryColumns::Kind::XY
                                                              : GdalGeometryColumns::Kind::Unmapped;
    return columns;
}

void setFeatureAttributes(OGRFeature& feature, const QHash<QString, QVariant>& values)
{
    OGRFeatureDefn* definition = feature.GetDefnRef();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const int index = definition->GetFieldIndex(it.key().toUtf8().constData());
        if (index < 0)
            continue;
        setOgrFieldFromVariant(&feature, index, attributeDefinitionFromOgrField(definition->GetFieldDefn(index)),
                               it.value());
    }
}

void setFeatureGeometry(OGRFeature& feature, const Core::Shapes::GisShape& shape, OGRwkbGeometryType layerType,
                        const GdalGeometryColumns& columns, const QString& path)
{
    switch (columns.kind) {
    case GdalGeometryColumns::Kind::Geometry: {
        OgrGeometryPtr geometry = ogrGeometryFromShape(&shape);
        if (!geometry)
            throwUnstorableGeometry(path);
        feature.SetGeometryDirectly(fitToLayerType(std::move(geometry), layerType).release());
        return;
    }
    case GdalGeometryColumns::Kind::Wkt: {
        const OgrGeometryPtr geometry = ogrGeometryFromShape(&shape);
        char* wkt = nullptr;
        if (!geometry || geometry->exportToWkt(&wkt) != OGRERR_NONE) {
            CPLFree(wkt);
            throwUnstorableGeometry(path);
        }
        feature.SetField(columns.wktField, wkt);
        CPLFree(wkt);
        return;
    }
    case GdalGeometryColumns::Kind::XY: {
        const auto* point = dynamic_cast<const Core::Shapes::GisShapePoint*>(&shape);
        if (point == nullptr)
            throwUnstorableGeometry(path);
        feature.SetField(columns.xField, point->x());
        feature.SetField(columns.yField, point->y());
        return;
    }
    case GdalGeometryColumns::Kind::Unmapped:
        break;
    }
    throwUnstorableGeometry(path);
}

void appendShapeFeatures(OGRLayer& layer, const QList<Core::Shapes::GisShape*>& shapes,
                         const QList<Core::Layers::Defs::GisAttributeDefinition>& definitions,
                         const GdalGeometryColumns& columns, const std::function<void(int)>& progress,
                         const QString& path)
{
    if (shapes.isEmpty())
        return;
    reportProgress(progress, 0);
    for (const auto& definition : definitions) {
        if (definition.name.trimmed().isEmpty() ||
            layer.GetLayerDefn()->GetFieldIndex(definition.name.toUtf8().constData()) >= 0)
            continue;
        if (createOgrField(&layer, definition) != OGRERR_NONE)
            throwRuntimeError(QStringLiteral("GDAL failed to create vector field %1: %2").arg(definition.name, path));
    }
    OGRFeatureDefn* layerDefinition = layer.GetLayerDefn();
    const OGRwkbGeometryType layerType = layer.GetGeomType();
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const Core::Shapes::GisShape* shape = shapes.at(i);
        if (shape != nullptr && !shape->isEmpty()) {
            OgrFeaturePtr feature(OGRFeature::CreateFeature(layerDefinition));
            const QHash<QString, QVariant>& attributes = shape->attributes();
            for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
                const int index = layerDefinition->GetFieldIndex(it.key().toUtf8().constData());
                if (index >= 0)
                    setOgrFieldFromVariant(feature.get(), index,
                                           attributeDefinitionFromOgrField(layerDefinition->GetFieldDefn(index)),
                                           it.value());
            }
            setFeatureGeometry(*feature, *shape, layerType, columns, path);
            if (layer.CreateFeature(feature.get()) != OGRERR_NONE)
                throwRuntimeError(QStringLiteral("GDAL failed to write vector feature: %1").arg(path));
        }
        reportItemProgress(progress, i, shapes.size());
    }
    reportProgress(progress, 100);
}

} // namespace Vantrel::Formats::Common::Gdal
