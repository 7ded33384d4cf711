#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

enum class AiModelProfileSource : std::int32_t {
    VantrelVerified = 0,
    OfficialAdapter = 1,
    Custom = 2,
};

VANTREL_AI_EXPORT QString aiModelProfileSourceName(AiModelProfileSource value);

} // namespace Vantrel::AI
