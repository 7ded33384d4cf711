#pragma once

#include "core/layers/layers/GisLayerStyle.h"

#include <QString>
#include <QVariant>

namespace Vantrel::Core::Symbology {

struct GisCategorizedSymbolClass {
    QVariant value;
    Layers::GisLayerStyle style;
    QString label; // blank: the legend shows the value's text
    bool enabled = true;
};

} // namespace Vantrel::Core::Symbology
