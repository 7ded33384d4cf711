#pragma once

#include "analysis/engine/AnalysisBackendProvider.h"
#include "vantrel.analysis_export.h"

namespace Vantrel::Analysis {

// In-memory back end on the core topology engine. Geometries come and go as WKB
// in the request's "geometries" option. Stateless: calls may run at once.
class VANTREL_ANALYSIS_EXPORT NativeAnalysisBackend : public AnalysisBackendProvider {
public:
    ~NativeAnalysisBackend() override;
    AnalysisBackendCapability capability() const override;
    QMap<QString, QVariant> execute(const AnalysisRequest& request,
                                    const Core::Operations::OperationCancellationToken& cancellationToken,
                                    const std::function<void(const AnalysisProgress&)>& progress) override;
};

} // namespace Vantrel::Analysis
