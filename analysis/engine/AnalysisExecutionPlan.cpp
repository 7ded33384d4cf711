#include "analysis/engine/AnalysisExecutionPlan.h"

namespace Vantrel::Analysis {

AnalysisExecutionPlan::AnalysisExecutionPlan() = default;
AnalysisExecutionPlan::AnalysisExecutionPlan(const AnalysisExecutionPlan& other) = default;
AnalysisExecutionPlan::AnalysisExecutionPlan(AnalysisExecutionPlan&& other) noexcept = default;
AnalysisExecutionPlan& AnalysisExecutionPlan::operator=(const AnalysisExecutionPlan& other) = default;
AnalysisExecutionPlan& AnalysisExecutionPlan::operator=(AnalysisExecutionPlan&& other) noexcept = default;
AnalysisExecutionPlan::~AnalysisExecutionPlan() = default;

} // namespace Vantrel::Analysis
