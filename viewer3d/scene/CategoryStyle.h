#pragma once

#include "vantrel.viewer3d_export.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Vantrel3D {

struct Layer;

// Colours and legend labels for the distinct values of one attribute field.
// Categories: -1 missing or null, 0..11 a listed value, 12 any other value.
class VANTREL_VIEWER3D_EXPORT CategoryStyle {
public:
    static constexpr int MissingCategory = -1;
    static constexpr int OtherCategory = 12;
    static constexpr int MaxCategories = 12;

    CategoryStyle() = default;
    // Collects the field's distinct texts over the layer's features, sorts
    // them by UTF-16 code units and keeps the first 12.
    CategoryStyle(const Layer& layer, const QString& field);

    // Categories compare texts: the number 1 and the text "1" share one.
    int category(const QVariant& value) const;
    // Any negative number counts as missing; a number that is no position of
    // the list counts as "other", so a stale category never reads past it.
    QColor color(int category) const;
    QString label(int category) const;

    QStringList values;
};

} // namespace Vantrel3D
