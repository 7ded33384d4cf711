#include "analysis/engine/AnalysisCostEstimate.h"

namespace Vantrel::Analysis {

AnalysisCostEstimate::AnalysisCostEstimate() = default;
AnalysisCostEstimate::AnalysisCostEstimate(const AnalysisCostEstimate& other) = default;
AnalysisCostEstimate::AnalysisCostEstimate(AnalysisCostEstimate&& other) noexcept = default;
AnalysisCostEstimate& AnalysisCostEstimate::operator=(const AnalysisCostEstimate& other) = default;
AnalysisCostEstimate& AnalysisCostEstimate::operator=(AnalysisCostEstimate&& other) noexcept = default;
AnalysisCostEstimate::~AnalysisCostEstimate() = default;

} // namespace Vantrel::Analysis
