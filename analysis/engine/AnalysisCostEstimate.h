#pragma once

#include "analysis/engine/AnalysisEnums.h"
#include "vantrel.analysis_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

// The planner's cost of one back end for one request.
struct VANTREL_ANALYSIS_EXPORT AnalysisCostEstimate {
    AnalysisBackend backend = AnalysisBackend::Native;
    bool supported = false;
    double score = 0.0; // lower is cheaper; +infinity when unsupported
    std::int64_t estimatedRowsTransferred = 0;
    std::int64_t estimatedBytesTransferred = 0;
    QString reason;

    AnalysisCostEstimate();
    AnalysisCostEstimate(const AnalysisCostEstimate& other);
    AnalysisCostEstimate(AnalysisCostEstimate&& other) noexcept;
    AnalysisCostEstimate& operator=(const AnalysisCostEstimate& other);
    AnalysisCostEstimate& operator=(AnalysisCostEstimate&& other) noexcept;
    ~AnalysisCostEstimate();
};

} // namespace Vantrel::Analysis
