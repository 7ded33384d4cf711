#pragma once

#include <cstdint>

namespace Vantrel::Core::Layers::Providers {

enum class GisLayerProviderType : std::int32_t {
    Vector = 1,
    Raster = 2,
    Tile = 3,
};

} // namespace Vantrel::Core::Layers::Providers
