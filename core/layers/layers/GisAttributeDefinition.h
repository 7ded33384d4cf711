#pragma once

#include <QString>

namespace Vantrel::Core::Layers::Defs {

// One attribute field of a vector layer. `type`: 0 text, 1 integer, 2 real,
// 3 boolean, 4 date or date-time; other values are read as text.
struct GisAttributeDefinition {
    QString name;
    int type = 0;
    int length = 0;       // 0 or less: no width given
    int decimalCount = 0; // 0 or less: no precision given
};

} // namespace Vantrel::Core::Layers::Defs
