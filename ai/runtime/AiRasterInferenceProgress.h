#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

struct AiRasterInferenceProgress
{
    std::int32_t completedTiles = 0;
    std::int32_t totalTiles = 0;
    std::int32_t percent = 0;
    QString message;
};

} // namespace Vantrel::AI
