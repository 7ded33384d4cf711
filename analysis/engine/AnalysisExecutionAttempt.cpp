#include "analysis/engine/AnalysisExecutionAttempt.h"

namespace Vantrel::Analysis {

AnalysisExecutionAttempt::AnalysisExecutionAttempt() = default;
AnalysisExecutionAttempt::AnalysisExecutionAttempt(const AnalysisExecutionAttempt& other) = default;
AnalysisExecutionAttempt::AnalysisExecutionAttempt(AnalysisExecutionAttempt&& other) noexcept = default;
AnalysisExecutionAttempt& AnalysisExecutionAttempt::operator=(const AnalysisExecutionAttempt& other) = default;
AnalysisExecutionAttempt& AnalysisExecutionAttempt::operator=(AnalysisExecutionAttempt&& other) noexcept = default;
AnalysisExecutionAttempt::~AnalysisExecutionAttempt() = default;

} // namespace Vantrel::Analysis
