#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

enum class AiExecutionProvider : std::int32_t {
    Auto = 0,
    CPU = 1,
    CUDA = 2,
    DirectML = 3,
    CoreML = 4,
};

VANTREL_AI_EXPORT QString aiExecutionProviderName(AiExecutionProvider value);

} // namespace Vantrel::AI
