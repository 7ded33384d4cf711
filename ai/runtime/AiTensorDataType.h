#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

enum class AiTensorDataType : std::int32_t {
    Float32 = 0,
    Float64 = 1,
    Int32 = 2,
    Int64 = 3,
    UInt8 = 4,
};

VANTREL_AI_EXPORT QString aiTensorDataTypeName(AiTensorDataType value);

} // namespace Vantrel::AI
