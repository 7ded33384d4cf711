#pragma once

#include "ai/runtime/AiDetection.h"
#include "ai/runtime/AiGeoPoint.h"

#include "vantrel.ai_export.h"

#include <QList>

namespace Vantrel::AI {

// A detection whose box stays in pixels, with its four corners mapped to map
// coordinates (an open ring).
struct VANTREL_AI_EXPORT AiGeoreferencedDetection : AiDetection
{
    QList<AiGeoPoint> footprint;

    AiGeoreferencedDetection();
    AiGeoreferencedDetection(const AiGeoreferencedDetection& other);
    AiGeoreferencedDetection(AiGeoreferencedDetection&& other) noexcept;
    AiGeoreferencedDetection& operator=(const AiGeoreferencedDetection& other);
    AiGeoreferencedDetection& operator=(AiGeoreferencedDetection&& other) noexcept;
    ~AiGeoreferencedDetection();
};

} // namespace Vantrel::AI
