#pragma once

#include "core/services/temporal/TemporalIndexMode.h"

#include <QString>

namespace Vantrel::Core::Temporal {

struct TemporalIndexOptions
{
    TemporalIndexMode mode = TemporalIndexMode::Instant;
    QString startField;  // the only time column in instant mode
    QString endField;    // used only in interval mode
    bool allowNull = true;
};

} // namespace Vantrel::Core::Temporal
