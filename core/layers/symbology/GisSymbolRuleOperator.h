#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

// Any other number never holds and reads as "=".
enum class GisSymbolRuleOperator : std::int32_t {
    Equals = 0,
    NotEquals = 1,
    GreaterThan = 2,
    GreaterOrEqual = 3,
    LessThan = 4,
    LessOrEqual = 5,
    Contains = 6,
    StartsWith = 7,
    EndsWith = 8,
    IsNull = 9,
    IsNotNull = 10,
};

} // namespace Vantrel::Core::Symbology
