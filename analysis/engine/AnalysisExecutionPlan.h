#pragma once

#include "analysis/engine/AnalysisEnums.h"
#include "analysis/engine/AnalysisCostEstimate.h"
#include "analysis/engine/AnalysisPlanStep.h"
#include "vantrel.analysis_export.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

// The planner's answer: the back end to run first, the fallback order and the steps.
struct VANTREL_ANALYSIS_EXPORT AnalysisExecutionPlan {
    AnalysisBackend requestedBackend = AnalysisBackend::Auto;
    AnalysisBackend selectedBackend = AnalysisBackend::Native;
    QList<AnalysisBackend> fallbackOrder;
    QList<AnalysisCostEstimate> estimates;
    AnalysisPlanKind kind = AnalysisPlanKind::Single;
    QList<AnalysisPlanStep> steps;
    std::int64_t estimatedRowsTransferred = 0;
    std::int64_t estimatedBytesTransferred = 0;
    bool usesPredicatePushdown = false;
    bool usesProjectionPushdown = false;
    QString explanation;

    AnalysisExecutionPlan();
    AnalysisExecutionPlan(const AnalysisExecutionPlan& other);
    AnalysisExecutionPlan(AnalysisExecutionPlan&& other) noexcept;
    AnalysisExecutionPlan& operator=(const AnalysisExecutionPlan& other);
    AnalysisExecutionPlan& operator=(AnalysisExecutionPlan&& other) noexcept;
    ~AnalysisExecutionPlan();
};

} // namespace Vantrel::Analysis
