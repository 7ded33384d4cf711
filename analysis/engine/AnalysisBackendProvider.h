#pragma once

#include "analysis/engine/AnalysisBackendCapability.h"
#include "analysis/engine/AnalysisProgress.h"
#include "analysis/engine/AnalysisRequest.h"
#include "core/foundation/operations/OperationCancellationToken.h"
#include "vantrel.analysis_export.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

namespace Vantrel::Analysis {

// One analysis back end. execute() returns the output map, throws a std::exception
// on failure, stops early once the token is set and reports only through a set callback.
// Hosts may derive their own; the slot order below is part of the interface.
class VANTREL_ANALYSIS_EXPORT AnalysisBackendProvider {
public:
    AnalysisBackendProvider() = default;
    AnalysisBackendProvider(const AnalysisBackendProvider&) = default;
    AnalysisBackendProvider& operator=(const AnalysisBackendProvider&) = default;
    virtual ~AnalysisBackendProvider();

    virtual AnalysisBackendCapability capability() const = 0;
    virtual QMap<QString, QVariant> execute(const AnalysisRequest& request,
                                            const Core::Operations::OperationCancellationToken& cancellationToken,
                                            const std::function<void(const AnalysisProgress&)>& progress) = 0;
};

} // namespace Vantrel::Analysis
