#include "analysis/engine/AnalysisResult.h"

namespace Vantrel::Analysis {

AnalysisResult::AnalysisResult() = default;
AnalysisResult::AnalysisResult(const AnalysisResult& other) = default;
AnalysisResult::AnalysisResult(AnalysisResult&& other) noexcept = default;
AnalysisResult& AnalysisResult::operator=(const AnalysisResult& other) = default;
AnalysisResult& AnalysisResult::operator=(AnalysisResult&& other) noexcept = default;
AnalysisResult::~AnalysisResult() = default;

} // namespace Vantrel::Analysis
