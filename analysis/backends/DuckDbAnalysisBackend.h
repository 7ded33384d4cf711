#pragma once

#include "analysis/engine/AnalysisBackendProvider.h"
#include "vantrel.analysis_export.h"

namespace Vantrel::Analysis {

// GeoParquet back end: one DuckDB query with projection, predicate, extent and limit
// pushed down. Stateless; each call opens its own in-memory connection.
class VANTREL_ANALYSIS_EXPORT DuckDbAnalysisBackend : public AnalysisBackendProvider {
public:
    ~DuckDbAnalysisBackend() override;
    AnalysisBackendCapability capability() const override;
    QMap<QString, QVariant> execute(const AnalysisRequest& request,
                                    const Core::Operations::OperationCancellationToken& cancellationToken,
                                    const std::function<void(const AnalysisProgress&)>& progress) override;
};

} // namespace Vantrel::Analysis
