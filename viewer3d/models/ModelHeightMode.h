#pragma once

#include <cstdint>

namespace Vantrel3D {

// How a placement's height is read; project files say "ellipsoidal",
// "scene-datum" and "terrain".
enum class ModelHeightMode : std::int32_t {
    Ellipsoidal = 0,
    SceneDatum = 1,
    Terrain = 2,
};

} // namespace Vantrel3D
