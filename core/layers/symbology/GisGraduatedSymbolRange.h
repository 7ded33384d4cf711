#pragma once

#include "core/layers/layers/GisLayerStyle.h"

#include <QString>

namespace Vantrel::Core::Symbology {

struct GisGraduatedSymbolRange {
    double lower = 0.0;
    double upper = 0.0;
    bool lowerInclusive = true;
    bool upperInclusive = false;
    Layers::GisLayerStyle style;
    QString label; // blank: the legend shows the bounds
    bool enabled = true;
};

} // namespace Vantrel::Core::Symbology
