#pragma once

#include "vantrel.ai_export.h"

#include <QByteArray>

#include <cstdint>

namespace Vantrel::AI {

// One instance of the text session: box and a row-major 0/1 mask of the result's mask size.
struct VANTREL_AI_EXPORT AiSamTextInstance
{
    std::int32_t queryIndex = -1;
    double score = 0;
    double minimumX = 0;
    double minimumY = 0;
    double maximumX = 0;
    double maximumY = 0;
    QByteArray mask;

    AiSamTextInstance();
    AiSamTextInstance(const AiSamTextInstance& other);
    AiSamTextInstance(AiSamTextInstance&& other) noexcept;
    AiSamTextInstance& operator=(const AiSamTextInstance& other);
    AiSamTextInstance& operator=(AiSamTextInstance&& other) noexcept;
    ~AiSamTextInstance();
};

} // namespace Vantrel::AI
