#pragma once

#include "analysis/engine/AnalysisBackendProvider.h"
#include "analysis/engine/AnalysisJob.h"
#include "analysis/engine/AnalysisProgress.h"
#include "analysis/engine/AnalysisRequest.h"
#include "analysis/engine/AnalysisResult.h"
#include "core/foundation/operations/OperationCancellationToken.h"
#include "core/foundation/operations/OperationContext.h"
#include "vantrel.analysis_export.h"

#include <QList>

#include <functional>
#include <memory>

namespace Vantrel::Analysis {

// Plans a request over the registered back ends and tries them in the plan's fallback
// order. Copies share the providers; the list is copied on write. Not synchronized:
// registration must not overlap other calls on the same object.
class VANTREL_ANALYSIS_EXPORT AnalysisExecutor {
public:
    AnalysisExecutor();
    AnalysisExecutor(const AnalysisExecutor& other);
    AnalysisExecutor(AnalysisExecutor&& other) noexcept;
    AnalysisExecutor& operator=(const AnalysisExecutor& other);
    AnalysisExecutor& operator=(AnalysisExecutor&& other) noexcept;
    ~AnalysisExecutor();

    // Native, DuckDB and GDAL, in that order.
    static AnalysisExecutor createDefault();

    // std::invalid_argument for a null provider, the Auto back end or a back end taken.
    void registerProvider(std::shared_ptr<AnalysisBackendProvider> provider);
    void clearProviders();
    QList<AnalysisBackend> registeredBackends() const;

    // Failed and cancelled analyses end in the result; see the class notes for what passes through.
    AnalysisResult execute(const AnalysisRequest& request,
                           const Core::Operations::OperationCancellationToken& cancellationToken,
                           std::function<void(const AnalysisProgress&)> progress) const;
    // Enforces the context's budget first (throws when refused), reports progress and a closing
    // diagnostic to the context.
    AnalysisResult execute(const AnalysisRequest& request, const Core::Operations::OperationContext& context) const;
    // Runs on a detached thread of its own; std::system_error when no thread can be started.
    AnalysisJob executeAsync(const AnalysisRequest& request, std::function<void(const AnalysisProgress&)> progress) const;

    QList<std::shared_ptr<AnalysisBackendProvider>> providers;
};

} // namespace Vantrel::Analysis
