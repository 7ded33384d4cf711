#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

// Which part of the base style each generated class changes; any other
// number behaves as Color.
enum class GisSymbolStyleTarget : std::int32_t {
    Color = 0,     // fill, line and point colour
    Size = 1,      // point size and line width
    LineColor = 2, // line colour only
    LineWidth = 3, // line width only
};

} // namespace Vantrel::Core::Symbology
