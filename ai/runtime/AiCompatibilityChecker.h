#pragma once

#include "ai/runtime/AiCompatibilityReport.h"
#include "ai/runtime/AiModelFacts.h"
#include "ai/runtime/AiModelManifest.h"

#include "vantrel.ai_export.h"

namespace Vantrel::AI {

// Compares a manifest with an inspection; reads only the two records and never fails.
class VANTREL_AI_EXPORT AiCompatibilityChecker
{
public:
    AiCompatibilityChecker() = delete;

    static AiCompatibilityReport check(const AiModelManifest& manifest, const AiModelInspection& inspection);
};

} // namespace Vantrel::AI
