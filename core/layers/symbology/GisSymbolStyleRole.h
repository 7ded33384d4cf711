#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

// Unknown and numbers outside 1..6 take the Polygon values.
enum class GisSymbolStyleRole : std::int32_t {
    Unknown = 0,
    Point = 1,
    SelectedPoint = 2,
    LinePrimary = 3,
    LineSecondary = 4,
    Polygon = 5,
    Selection = 6,
};

} // namespace Vantrel::Core::Symbology
