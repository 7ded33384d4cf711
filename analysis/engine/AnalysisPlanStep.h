#pragma once

#include "analysis/engine/AnalysisEnums.h"
#include "vantrel.analysis_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

// One stage of a plan.
struct VANTREL_ANALYSIS_EXPORT AnalysisPlanStep {
    std::int32_t index = 0; // counted from 1 by the planner
    AnalysisBackend backend = AnalysisBackend::Native;
    AnalysisOperation operation = AnalysisOperation::AttributeFilter;
    AnalysisInputKind inputKind = AnalysisInputKind::Unknown;
    AnalysisInputKind outputKind = AnalysisInputKind::Unknown;
    std::int64_t estimatedInputRows = 0;
    std::int64_t estimatedOutputRows = 0;
    std::int64_t estimatedTransferBytes = 0;
    bool predicatePushdown = false;
    bool projectionPushdown = false;
    QString explanation;

    AnalysisPlanStep();
    AnalysisPlanStep(const AnalysisPlanStep& other);
    AnalysisPlanStep(AnalysisPlanStep&& other) noexcept;
    AnalysisPlanStep& operator=(const AnalysisPlanStep& other);
    AnalysisPlanStep& operator=(AnalysisPlanStep&& other) noexcept;
    ~AnalysisPlanStep();
};

} // namespace Vantrel::Analysis
