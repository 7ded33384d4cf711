#pragma once

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Rendering {

// Library-internal: opacity as every back end stores it, 0..1. NaN would pass
// a plain clamp and poison every later blend, so it counts as 0.
inline double clampedOpacity(double opacity)
{
    return std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
}

} // namespace Vantrel::Viewer::Rendering
