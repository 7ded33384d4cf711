#pragma once

#include "vantrel.ai_export.h"

#include <QJsonObject>

namespace Vantrel::AI {

// A rectangle in the coordinate system of its catalog item; a separate type from
// AiPromptBox although the fields are the same.
struct VANTREL_AI_EXPORT AiVlmGeoExtent
{
    double minimumX = 0;
    double minimumY = 0;
    double maximumX = 0;
    double maximumY = 0;

    AiVlmGeoExtent();
    AiVlmGeoExtent(const AiVlmGeoExtent& other);
    AiVlmGeoExtent(AiVlmGeoExtent&& other) noexcept;
    AiVlmGeoExtent& operator=(const AiVlmGeoExtent& other);
    AiVlmGeoExtent& operator=(AiVlmGeoExtent&& other) noexcept;
    ~AiVlmGeoExtent();

    // All four values finite, maximum >= minimum on both axes (a zero-size extent counts).
    bool isValid() const;
    // {"type": "Polygon", "coordinates": [ring]}: the closed ring of five corners,
    // counter-clockwise from (minimumX, minimumY).
    QJsonObject toGeoJsonPolygon() const;
};

} // namespace Vantrel::AI
