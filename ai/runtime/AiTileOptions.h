#pragma once

#include <cstdint>

namespace Vantrel::AI {

// Preferred inference tiling in pixels.
struct AiTileOptions
{
    std::int32_t width = 512;
    std::int32_t height = 512;
    std::int32_t overlapX = 32;
    std::int32_t overlapY = 32;
};

} // namespace Vantrel::AI
