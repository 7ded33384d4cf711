#include "analysis/engine/AnalysisProgress.h"

namespace Vantrel::Analysis {

AnalysisProgress::AnalysisProgress() = default;
AnalysisProgress::AnalysisProgress(const AnalysisProgress& other) = default;
AnalysisProgress::AnalysisProgress(AnalysisProgress&& other) noexcept = default;
AnalysisProgress& AnalysisProgress::operator=(const AnalysisProgress& other) = default;
AnalysisProgress& AnalysisProgress::operator=(AnalysisProgress&& other) noexcept = default;
AnalysisProgress::~AnalysisProgress() = default;

} // namespace Vantrel::Analysis
