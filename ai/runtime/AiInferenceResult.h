#pragma once

#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiTensor.h"

#include <QList>

#include <cstdint>

namespace Vantrel::AI {

// One tensor per declared output, in the declared order; they own their bytes.
struct AiInferenceResult
{
    AiExecutionProvider provider = AiExecutionProvider::CPU;
    QList<AiTensor> outputs;
    std::int64_t elapsedMilliseconds = 0;
};

} // namespace Vantrel::AI
