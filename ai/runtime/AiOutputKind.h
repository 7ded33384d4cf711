#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

enum class AiOutputKind : std::int32_t {
    Tensor = 0,
    Raster = 1,
    Mask = 2,
    Vector = 3,
};

VANTREL_AI_EXPORT QString aiOutputKindName(AiOutputKind value);

} // namespace Vantrel::AI
