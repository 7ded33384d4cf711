#pragma once

#include "core/foundation/shapes/GisShapeType.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace Vantrel::Core::Symbology {

// What a drawing caller knows about one feature. `attributes` is filled
// only for renderers whose usesFeatureAttributes() is true; its keys are
// compared exactly.
struct GisSymbolContext {
    int featureId = -1;
    int rowIndex = -1;
    Shapes::GisShapeType shapeType = Shapes::GisShapeType::None;
    QHash<QString, QVariant> attributes;
    double scale = 0.0;
};

} // namespace Vantrel::Core::Symbology
