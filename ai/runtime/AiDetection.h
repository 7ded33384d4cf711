#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// One detected object; the box is two corners in pixels, origin top-left.
struct VANTREL_AI_EXPORT AiDetection
{
    double minimumX = 0;
    double minimumY = 0;
    double maximumX = 0;
    double maximumY = 0;
    double score = 0;
    std::int32_t classIndex = -1;
    QString label;

    AiDetection();
    AiDetection(const AiDetection& other);
    AiDetection(AiDetection&& other) noexcept;
    AiDetection& operator=(const AiDetection& other);
    AiDetection& operator=(AiDetection&& other) noexcept;
    ~AiDetection();
};

} // namespace Vantrel::AI
