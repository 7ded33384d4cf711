#include "ai/runtime/AiGeoPoint.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiGeoPoint::AiGeoPoint() = default;
AiGeoPoint::AiGeoPoint(const AiGeoPoint&) = default;
AiGeoPoint::AiGeoPoint(AiGeoPoint&&) noexcept = default;
AiGeoPoint& AiGeoPoint::operator=(const AiGeoPoint&) = default;
AiGeoPoint& AiGeoPoint::operator=(AiGeoPoint&&) noexcept = default;
AiGeoPoint::~AiGeoPoint() = default;

} // namespace Vantrel::AI
