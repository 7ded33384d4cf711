#pragma once

#include "vantrel.ai_export.h"

#include <cstdint>

namespace Vantrel::AI {

// Blend weights of tile pixels: linear ramps across the overlap on sides facing another
// tile, full weight on sides on the raster border.
class VANTREL_AI_EXPORT AiTileBlender
{
public:
    // 0 outside the window, never below 1e-6 inside.
    static float featherWeight(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                               std::int32_t overlapX, std::int32_t overlapY, bool leftEdge, bool rightEdge,
                               bool topEdge, bool bottomEdge);
};

} // namespace Vantrel::AI
