#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

enum class GisSymbolRendererType : std::int32_t {
    Simple = 0,
    Categorized = 1,
    Graduated = 2,
    RuleBased = 3,
};

} // namespace Vantrel::Core::Symbology
