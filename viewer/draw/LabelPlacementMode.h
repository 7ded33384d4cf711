#pragma once

#include <cstdint>

namespace Vantrel::Viewer::Labeling {

// How a label sits on its feature. The engine only carries the value; the
// label collector tells 0 from 1 and the drawing follows the path for 2.
enum class LabelPlacementMode : std::int32_t {
    Horizontal = 0,
    Automatic = 1,
    AlongPath = 2,
};

} // namespace Vantrel::Viewer::Labeling
