#pragma once

#include "analysis/engine/AnalysisBackendCapability.h"
#include "analysis/engine/AnalysisCostEstimate.h"
#include "analysis/engine/AnalysisExecutionPlan.h"
#include "analysis/engine/AnalysisRequest.h"
#include "vantrel.analysis_export.h"

#include <QList>

namespace Vantrel::Analysis {

// Chooses the back end of a request by estimated cost. Stateless; any thread.
class VANTREL_ANALYSIS_EXPORT AnalysisPlanner {
public:
    AnalysisPlanner() = delete;

    // Native, DuckDB and GDAL, in that order; Native is always available.
    static QList<AnalysisBackendCapability> defaultCapabilities(bool duckDbAvailable, bool gdalAvailable);

    // Throws std::runtime_error when nothing can run the request or a transfer limit is broken.
    static AnalysisExecutionPlan plan(const AnalysisRequest& request,
                                      const QList<AnalysisBackendCapability>& capabilities);
};

namespace Planning {
// Internal steps of plan(), exported for the tests.
VANTREL_ANALYSIS_EXPORT AnalysisCostEstimate estimateBackendCost(const AnalysisRequest& request,
                                                                 const AnalysisBackendCapability& capability);
VANTREL_ANALYSIS_EXPORT bool tryBuildMixedPlan(const AnalysisRequest& request,
                                               const QList<AnalysisBackendCapability>& capabilities,
                                               AnalysisExecutionPlan& plan);
} // namespace Planning

} // namespace Vantrel::Analysis
