#pragma once

#include "analysis/engine/AnalysisBackendProvider.h"
#include "vantrel.analysis_export.h"

namespace Vantrel::Analysis {

// Back end over any vector source GDAL/OGR opens: attribute and rectangle filters at
// the source, predicates on the core topology engine, reprojection and validation.
// Stateless; each call opens its own dataset.
class VANTREL_ANALYSIS_EXPORT GdalAnalysisBackend : public AnalysisBackendProvider {
public:
    ~GdalAnalysisBackend() override;
    AnalysisBackendCapability capability() const override;
    QMap<QString, QVariant> execute(const AnalysisRequest& request,
                                    const Core::Operations::OperationCancellationToken& cancellationToken,
                                    const std::function<void(const AnalysisProgress&)>& progress) override;
};

} // namespace Vantrel::Analysis
