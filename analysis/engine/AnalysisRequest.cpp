#include "analysis/engine/AnalysisRequest.h"

namespace Vantrel::Analysis {

AnalysisRequest::AnalysisRequest() = default;
AnalysisRequest::AnalysisRequest(const AnalysisRequest& other) = default;
AnalysisRequest::AnalysisRequest(AnalysisRequest&& other) noexcept = default;
AnalysisRequest& AnalysisRequest::operator=(const AnalysisRequest& other) = default;
AnalysisRequest& AnalysisRequest::operator=(AnalysisRequest&& other) noexcept = default;
AnalysisRequest::~AnalysisRequest() = default;

} // namespace Vantrel::Analysis
