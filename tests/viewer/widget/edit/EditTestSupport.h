#pragma once

#include "core/foundation/shapes/GisShapePoint.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace Vantrel::Core::Layers {
class GisLayerVector;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Viewer::Tests {

using Points = QList<Core::Shapes::GisShapePoint>;

// `rows` of the CSV header "id,name,WKT" (EPSG:3857) as a GeoPackage layer
// `name` and a Shapefile beside it, made with ogr2ogr and extra `options`.
bool makeCsvLayers(const QString& folder, const QString& name, const QByteArray& rows, const QStringList& options,
                   QString& gpkg, QString& shp);

// A GeoPackage "parcels" of two squares (id 1 "a" at 0..10, id 2 "b" at
// 20..30) in EPSG:3857, and the same as a Shapefile, made with ogr2ogr.
bool makeParcels(const QString& folder, QString& gpkg, QString& shp);

// One feature as GDAL reads it back from a file.
struct StoredFeature {
    QString wkt;
    QHash<QString, QVariant> fields;
};
QList<StoredFeature> readFeatures(const QString& path);

// An in-memory polygon layer with the fields id (integer) and name (text)
// and the given rings, one feature each.
std::unique_ptr<Core::Layers::GisLayerVector> memoryLayer(const QString& name, const QList<Points>& rings);
Points square(double x, double y, double size);

// Rows of one channel of a diagnostic log: level, event, elapsed, fields.
struct LogRow {
    QString level;
    QString event;
    qint64 elapsed = -1;
    QString fields;
};
QList<LogRow> readLogRows(const QString& path, const QString& channel);

} // namespace Vantrel::Viewer::Tests
