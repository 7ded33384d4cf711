#pragma once

#include <limits>

// Non-finite inputs shared by the tests; one definition, so test sources can be
// compiled together in one translation unit.
namespace Vantrel::Testing {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Inf = std::numeric_limits<double>::infinity();

} // namespace Vantrel::Testing
