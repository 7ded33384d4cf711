#pragma once

#include <functional>
#include <optional>

namespace Vantrel3D {

// Render Y of the shown terrain at (render X, render Z), or no value where
// there is no terrain. Analyses call it with height scale 1.0, so it must
// answer in unexaggerated render units.
using TerrainHeightSampler = std::function<std::optional<float>(float renderX, float renderZ)>;

} // namespace Vantrel3D
