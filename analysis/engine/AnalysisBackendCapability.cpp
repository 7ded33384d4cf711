#include "analysis/engine/AnalysisBackendCapability.h"

namespace Vantrel::Analysis {

AnalysisBackendCapability::AnalysisBackendCapability() = default;
AnalysisBackendCapability::AnalysisBackendCapability(const AnalysisBackendCapability& other) = default;
AnalysisBackendCapability::AnalysisBackendCapability(AnalysisBackendCapability&& other) noexcept = default;
AnalysisBackendCapability& AnalysisBackendCapability::operator=(const AnalysisBackendCapability& other) = default;
AnalysisBackendCapability& AnalysisBackendCapability::operator=(AnalysisBackendCapability&& other) noexcept = default;
AnalysisBackendCapability::~AnalysisBackendCapability() = default;

bool AnalysisBackendCapability::supports(const AnalysisRequest& request) const
{
    if (!available)
        return false;
    if (!operations.contains(request.operation))
        return false;
    if (request.inputKind != AnalysisInputKind::Unknown && !inputKinds.contains(request.inputKind))
        return false;
    return !request.remote || supportsRemote;
}

} // namespace Vantrel::Analysis
