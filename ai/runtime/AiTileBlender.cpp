#include "ai/runtime/AiTileBlender.h"

#include <algorithm>

namespace Vantrel::AI {

namespace {

float ramp(std::int32_t p, std::int32_t size, std::int32_t overlap, bool lowEdge, bool highEdge)
{
    float factor = 1.0f;
    const float o1 = static_cast<float>(overlap) + 1.0f;
    if (!lowEdge && overlap >= 1 && p < overlap)
        factor = std::min((static_cast<float>(p) + 1.0f) / o1, 1.0f);
    if (!highEdge && overlap >= 1 && p >= size - overlap)
        factor = std::min((static_cast<float>(size) - static_cast<float>(p)) / o1, factor);
    return factor;
}

} // namespace

float AiTileBlender::featherWeight(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                   std::int32_t overlapX, std::int32_t overlapY, bool leftEdge, bool rightEdge,
                                   bool topEdge, bool bottomEdge)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0.0f;
    const float weight = ramp(x, width, overlapX, leftEdge, rightEdge) * ramp(y, height, overlapY, topEdge, bottomEdge);
    return std::max(weight, 0.000001f);
}

} // namespace Vantrel::AI
