#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/ModelMaterialRange.h"

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <vector>

namespace Vantrel3D {

struct PlacedModel;

// Hides tile triangles whose filterField value does not contain a text
// (ignoring case) and colours them by the value of colorField.
struct TileFeatureStyle {
    QString filterField;
    QString contains;
    QString colorField;

    bool filterActive() const { return !filterField.isEmpty() && !contains.isEmpty(); }
    bool colorActive() const { return !colorField.isEmpty(); }
    bool isActive() const { return filterActive() || colorActive(); }
};

// An invalid colour keeps the tile's own colour.
struct TileTriangleStyle {
    bool visible = true;
    QColor color;
};

// The property object of the triangle that starts at vertex `index` of a
// placed tile model, or null when its corners lie in different batches, it
// has the no-feature id, no record covers it or the table has no such row.
VANTREL_VIEWER3D_EXPORT const QJsonObject* tileTriangleAttributes(const PlacedModel& model, std::size_t index);

// A colour per distinct value, equal in every run and on every machine: the
// FNV-1a hash of the value's compact one-element JSON array picks the hue.
VANTREL_VIEWER3D_EXPORT QColor tileCategoryColor(const QJsonValue& value);

VANTREL_VIEWER3D_EXPORT TileTriangleStyle tileTriangleStyle(const PlacedModel& model, std::size_t index,
                                                            const TileFeatureStyle& style);

// The visible triangles of `ranges` in input order, grouped into ranges of one
// material and one style colour. An inactive style returns the ranges as given.
VANTREL_VIEWER3D_EXPORT std::vector<ModelMaterialRange>
tileStyledDrawOrder(const PlacedModel& model, const std::vector<ModelMaterialRange>& ranges,
                    const TileFeatureStyle& style);

// Vertices left to draw: under a filter, three per visible triangle of the
// model's material ranges; otherwise the model's vertex count.
VANTREL_VIEWER3D_EXPORT std::size_t tileStyledVertexCount(const PlacedModel& model, const TileFeatureStyle& style);

// A style string of a project: a string of at most 2048 characters, else
// std::runtime_error "Invalid tile style string.".
VANTREL_VIEWER3D_EXPORT QString readTileStyleString(const QJsonObject& style, const QString& key);

} // namespace Vantrel3D
