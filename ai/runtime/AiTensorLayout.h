#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

enum class AiTensorLayout : std::int32_t {
    Unknown = 0,
    NCHW = 1,
    NHWC = 2,
};

VANTREL_AI_EXPORT QString aiTensorLayoutName(AiTensorLayout value);

} // namespace Vantrel::AI
