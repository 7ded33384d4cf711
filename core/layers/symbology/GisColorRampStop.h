#pragma once

#include <QString>

namespace Vantrel::Core::Symbology {

struct GisColorRampStop {
    double position = 0.0; // 0..1 once normalised
    QString color;         // #RRGGBB once normalised
};

} // namespace Vantrel::Core::Symbology
