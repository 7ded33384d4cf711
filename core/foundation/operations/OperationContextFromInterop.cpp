#include "core/foundation/operations/OperationContextFromInterop.h"

#include <cstdint>
#include <string>

namespace Vantrel::Core::Operations {

OperationContext operationContextFromInterop(const VantrelOperationContextV1& record)
{
    OperationContext context;
    context.resourceBudget.maximumMemoryBytes = record.maximumMemoryBytes;
    context.resourceBudget.maximumOutputRows = record.maximumOutputRows;
    context.resourceBudget.maximumRuntimeMilliseconds = record.maximumRuntimeMilliseconds;
    context.resourceBudget.maximumNetworkBytes = record.maximumNetworkBytes;
    context.resourceBudget.maximumSpatialArea = record.maximumSpatialArea;

    if (record.isCancelled) {
        context.cancellationCallback = [record]() { return record.isCancelled(record.userData) != 0; };
    }
    if (record.onProgress) {
        context.progressCallback = [record](const OperationProgress& progress) {
            const std::wstring message = progress.message.toStdWString();
            record.onProgress(record.userData, static_cast<std::int32_t>(progress.stage), progress.percent,
                              progress.completed, progress.total, message.c_str());
        };
    }
    if (record.onDiagnostic) {
        context.diagnosticCallback = [record](const OperationDiagnostic& diagnostic) {
            const std::wstring code = diagnostic.code.toStdWString();
            const std::wstring component = diagnostic.component.toStdWString();
            const std::wstring message = diagnostic.message.toStdWString();
            record.onDiagnostic(record.userData, static_cast<std::int32_t>(diagnostic.severity), code.c_str(),
                                component.c_str(), message.c_str());
        };
    }
    return context;
}

} // namespace Vantrel::Core::Operations
