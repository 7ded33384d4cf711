#pragma once

#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Symbology {

struct VANTREL_CORE_EXPORT GisClassificationRange {
    double lower = 0.0;
    double upper = 0.0;
    bool lowerInclusive = true;
    bool upperInclusive = false;
    QString label;

    // False for NaN and infinities.
    bool contains(double value) const;
};

} // namespace Vantrel::Core::Symbology
