#pragma once

#include <cstdint>

namespace Vantrel::Core::Layers {

// Stored and exchanged as its integer value; the viewer's label engine
// gives the modes their meaning (0 lets polylines be labelled along the line).
enum class LabelPlacementMode : std::int32_t {
    Automatic = 0,
    Horizontal = 1,
    AlongPath = 2,
};

} // namespace Vantrel::Core::Layers
