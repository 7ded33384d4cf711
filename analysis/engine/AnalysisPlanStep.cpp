#include "analysis/engine/AnalysisPlanStep.h"

namespace Vantrel::Analysis {

AnalysisPlanStep::AnalysisPlanStep() = default;
AnalysisPlanStep::AnalysisPlanStep(const AnalysisPlanStep& other) = default;
AnalysisPlanStep::AnalysisPlanStep(AnalysisPlanStep&& other) noexcept = default;
AnalysisPlanStep& AnalysisPlanStep::operator=(const AnalysisPlanStep& other) = default;
AnalysisPlanStep& AnalysisPlanStep::operator=(AnalysisPlanStep&& other) noexcept = default;
AnalysisPlanStep::~AnalysisPlanStep() = default;

} // namespace Vantrel::Analysis
