#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "formats/gdal/common/GdalHandles.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// Library-internal: the feature-level steps of a write-back, shared by the
// edited copy and the in-place update.
namespace Vantrel::Formats::Common::Gdal {

// Where a layer keeps its geometry. CSV layers are read with their geometry
// built from a WKT column or a pair of X/Y columns; a write-back has to put
// edited geometries back into those columns, or the edit would be lost.
struct GdalGeometryColumns {
    enum class Kind { Geometry, Wkt, XY, Unmapped };
    Kind kind = Kind::Geometry;
    int wktField = -1;
    int xField = -1;
    int yField = -1;
};

// The columns a CSV layer's geometry was read from (field indexes of its
// definition); Unmapped when they cannot be told.
GdalGeometryColumns csvGeometryColumns(OGRLayer& layer);

// Replaces the named fields' values (names matched as OGR does, ignoring
// case); invalid and null values change nothing, unknown names are ignored.
void setFeatureAttributes(OGRFeature& feature, const QHash<QString, QVariant>& values);

// Stores the shape as the feature's geometry, or in its WKT or X/Y columns.
// Throws std::runtime_error naming `path` when it cannot be stored as read.
void setFeatureGeometry(OGRFeature& feature, const Core::Shapes::GisShape& shape, OGRwkbGeometryType layerType,
                        const GdalGeometryColumns& columns, const QString& path);

// Adds one feature per shape (null and empty ones skipped) with its
// attributes, creating the fields the layer lacks. Progress as the dataset
// functions report it; no shapes report nothing. Throws std::runtime_error naming `path`.
void appendShapeFeatures(OGRLayer& layer, const QList<Core::Shapes::GisShape*>& shapes,
                         const QList<Core::Layers::Defs::GisAttributeDefinition>& definitions,
                         const GdalGeometryColumns& columns, const std::function<void(int)>& progress,
                         const QString& path);

} // namespace Vantrel::Formats::Common::Gdal
