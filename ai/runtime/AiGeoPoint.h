#pragma once

#include "vantrel.ai_export.h"

namespace Vantrel::AI {

// A point in the raster's map coordinates.
struct VANTREL_AI_EXPORT AiGeoPoint
{
    double x = 0;
    double y = 0;

    AiGeoPoint();
    AiGeoPoint(const AiGeoPoint& other);
    AiGeoPoint(AiGeoPoint&& other) noexcept;
    AiGeoPoint& operator=(const AiGeoPoint& other);
    AiGeoPoint& operator=(AiGeoPoint&& other) noexcept;
    ~AiGeoPoint();
};

} // namespace Vantrel::AI
