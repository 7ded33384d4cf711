#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

// Numbers outside 0..3 give the Classic settings.
enum class GisLabelPreset : std::int32_t {
    Classic = 0,
    Cartographic = 1,
    Modern = 2,
    HighContrast = 3,
};

} // namespace Vantrel::Core::Symbology
