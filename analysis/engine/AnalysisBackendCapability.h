#pragma once

#include "analysis/engine/AnalysisEnums.h"
#include "analysis/engine/AnalysisRequest.h"
#include "vantrel.analysis_export.h"

#include <QList>

namespace Vantrel::Analysis {

// What one back end can run; also the key its provider is registered under.
struct VANTREL_ANALYSIS_EXPORT AnalysisBackendCapability {
    AnalysisBackend backend = AnalysisBackend::Native;
    bool available = true;
    QList<AnalysisOperation> operations;
    QList<AnalysisInputKind> inputKinds;
    bool supportsRemote = false;
    bool supportsPredicatePushdown = false;
    bool supportsProjectionPushdown = false;

    bool supports(const AnalysisRequest& request) const;

    AnalysisBackendCapability();
    AnalysisBackendCapability(const AnalysisBackendCapability& other);
    AnalysisBackendCapability(AnalysisBackendCapability&& other) noexcept;
    AnalysisBackendCapability& operator=(const AnalysisBackendCapability& other);
    AnalysisBackendCapability& operator=(AnalysisBackendCapability&& other) noexcept;
    ~AnalysisBackendCapability();
};

} // namespace Vantrel::Analysis
