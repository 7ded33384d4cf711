#pragma once

#include "viewer3d/models/ModelHeightMode.h"

#include <array>
#include <type_traits>

namespace Vantrel3D {

// How one glTF model is placed: a geographic anchor with height mode,
// orientation and scale, or a column-major model-to-ECEF matrix for 3D Tiles
// content. A plain value.
struct ModelPlacement {
    std::array<double, 16> tileEcefTransform{};
    bool useTileEcefTransform = false;
    double longitude = 0.0;
    double latitude = 0.0;
    double height = 0.0;
    double heading = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
    double scale = 1.0;
    ModelHeightMode heightMode = ModelHeightMode::Terrain;
};

static_assert(std::is_trivially_copyable_v<ModelPlacement>);

} // namespace Vantrel3D
