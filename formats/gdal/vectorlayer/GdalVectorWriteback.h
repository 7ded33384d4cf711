#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "formats/gdal/common/GdalVectorDatasetEdits.h"

#include <QList>
#include <QString>

#include <functional>

// Library-internal: writing a GDAL vector layer's pending edits back. Rows
// are numbered over the source layer range as the layer numbers them; every
// other layer of the dataset is kept as it is.
namespace Vantrel::Formats::Common::Gdal {

struct GdalVectorWritebackRequest {
    QString sourcePath; // the layer's path, before any dataset mapping
    int sourceLayerIndex = -1;
    GdalVectorDatasetEdits edits;
    // Shapes added in memory; they go to the first layer of the range.
    QList<Core::Shapes::GisShape*> shapes;
    QList<Core::Layers::Defs::GisAttributeDefinition> definitions;
    std::function<void(int)> progress; // the added shapes' progress only
    // The copy will replace the source (a commit): it must then carry every
    // table and metadata row of a SQLite database source.
    bool replacesSource = false;
};

// Writes a new dataset at `outputPath` with the driver: every layer of the
// source (workbooks and GTFS feeds read through their GDAL datasets), the
// edits applied. `singleLayerName` names the layer of a
// one-layer dataset (layers of a larger one keep their names; so does a
// single layer when it is empty). Into the source's own format, tables keep
// their key and geometry column names; a GeoPackage or SQLite database's
// tables without geometry that receive no added shapes are copied exactly
// (statement, columns, rows with their rowids, indexes, triggers). Throws
// std::runtime_error when anything cannot be written as it was read,
// including a driver that cannot hold every layer of the source, and, when
// the copy replaces a GeoPackage or SQLite source, one that would drop a
// table or metadata row GDAL does not list as a layer.
void writeEditedVectorCopy(const GdalVectorWritebackRequest& request, const QString& outputPath,
                           const QString& driverName, const QString& singleLayerName);

// Applies the edits to the source dataset itself inside one transaction.
// False, with nothing changed, when the driver cannot do so (no update
// access, no transactions, no random write): the caller copies instead.
// Throws std::runtime_error, with the transaction rolled back, when an edit
// fails.
bool applyVectorEditsInPlace(const GdalVectorWritebackRequest& request, const QString& driverName);

} // namespace Vantrel::Formats::Common::Gdal
