#pragma once

#include "core/layers/layers/GisLayerStyle.h"

#include <QString>

namespace Vantrel::Core::Symbology {

struct GisSymbolLegendItem {
    QString label;
    Layers::GisLayerStyle style;
    // The enabled flag of the rule, category or range the entry stands for.
    bool enabled = true;
};

} // namespace Vantrel::Core::Symbology
