#include "ai/runtime/AiVlmGeoExtent.h"

#include <cmath>

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmGeoExtent::AiVlmGeoExtent() = default;
AiVlmGeoExtent::AiVlmGeoExtent(const AiVlmGeoExtent&) = default;
AiVlmGeoExtent::AiVlmGeoExtent(AiVlmGeoExtent&&) noexcept = default;
AiVlmGeoExtent& AiVlmGeoExtent::operator=(const AiVlmGeoExtent&) = default;
AiVlmGeoExtent& AiVlmGeoExtent::operator=(AiVlmGeoExtent&&) noexcept = default;
AiVlmGeoExtent::~AiVlmGeoExtent() = default;

bool AiVlmGeoExtent::isValid() const
{
    return std::isfinite(minimumX) && std::isfinite(minimumY) && std::isfinite(maximumX)
        && std::isfinite(maximumY) && maximumX >= minimumX && maximumY >= minimumY;
}

} // namespace Vantrel::AI
