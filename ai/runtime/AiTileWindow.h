#pragma once

#include <cstdint>

namespace Vantrel::AI {

// One tile of a plan: its grid position and its pixel window in the raster.
struct AiTileWindow
{
    std::int32_t column = 0;
    std::int32_t row = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

} // namespace Vantrel::AI
