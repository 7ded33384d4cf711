#pragma once

#include "ai/runtime/AiRasterInferenceResult.h"

#include <QString>

namespace Vantrel::AI {

// One decoded head of a multi-head run.
struct AiDecodedRasterOutput
{
    QString decoderId;
    AiRasterInferenceResult result;
};

} // namespace Vantrel::AI
