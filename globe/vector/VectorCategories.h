#pragma once

// Colours of a layer coloured by the values of one attribute field: each
// distinct value is a category whose key is the value as compact JSON.

#include "vantrel.globe_export.h"

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QVariant>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

// The value wrapped in a one-element JSON array, compact: ["a"], [1], [null].
VANTREL_GLOBE_EXPORT QString vectorCategoryKey(const QVariant& value);
// A stable colour from the key's FNV-1a hash: the hue varies, saturation 165
// and value 235 do not.
VANTREL_GLOBE_EXPORT QColor vectorCategoryColor(const QString& key);
// Key to colour name ("#rrggbb") for at most 256 categories, met in
// ascending row-key order; empty when `field` is.
VANTREL_GLOBE_EXPORT QJsonObject vectorCategories(const VectorImportResult& result, const QString& field);

// The colour a feature is drawn in: its category's colour from the style's
// table, or `base` when there is no category field or the table lacks the
// key. Shared by the presentation and the polygon fill; exported for the
// tests only.
VANTREL_GLOBE_EXPORT QColor vectorFeatureColor(const QString& field, const QColor& base, const VectorImportResult& result,
    const QJsonObject& categories, const QString& featureKey);

} // namespace Vantrel3D::GlobeRuntime
