#pragma once

#include "ai/runtime/AiModelFacts.h"

#include "vantrel.ai_export.h"

#include <QString>

namespace Vantrel::AI {

// Opens a model file once in a CPU session and records what it declares.
class VANTREL_AI_EXPORT AiModelInspector
{
public:
    AiModelInspector() = delete;

    // Standard exceptions end up in the result's error; the provider list is always filled.
    static AiModelInspection inspect(const QString& modelPath);
};

} // namespace Vantrel::AI
