#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

enum class AiCompatibilityStatus : std::int32_t {
    Compatible = 0,
    CompatibleWithWarnings = 1,
    ConfigurationRequired = 2,
    Unsupported = 3,
};

VANTREL_AI_EXPORT QString aiCompatibilityStatusName(AiCompatibilityStatus value);

} // namespace Vantrel::AI
