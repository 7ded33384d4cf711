#pragma once

#include "core/foundation/shapes/GisShape.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Vantrel::Formats::Tests::Dxf {

// A DXF file in text form: `entities` (code/value lines) wrapped in one
// ENTITIES section.
QByteArray dxfWithEntities(const QByteArray& entities);

// "point", "line" or "polygon" for the three core shape classes.
QString kindOf(const Core::Shapes::GisShape& shape);

// Part (or ring) sizes of a shape; {1} for a point.
QList<int> partSizesOf(const Core::Shapes::GisShape& shape);

// One feature as GDAL's own DXF driver reads it, flattened to 2D.
struct GdalDxfFeature {
    QString geometryType; // "POINT", "LINESTRING", "POLYGON" ...
    QList<int> partSizes;
    QList<double> coordinates; // x, y of every vertex, parts one after another
    QString layer;
    QString handle;
};

// Every feature of the file's first layer; fails the test when GDAL cannot open it.
QList<GdalDxfFeature> readWithGdal(const QString& path);

} // namespace Vantrel::Formats::Tests::Dxf
