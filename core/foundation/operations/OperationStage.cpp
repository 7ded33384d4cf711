#include "core/foundation/operations/OperationStage.h"

namespace Vantrel::Core::Operations {

QString operationStageName(OperationStage stage)
{
    switch (stage) {
    case OperationStage::Queued:
        return QStringLiteral("Queued");
    case OperationStage::Planning:
        return QStringLiteral("Planning");
    case OperationStage::Executing:
        return QStringLiteral("Executing");
    case OperationStage::Materializing:
        return QStringLiteral("Materializing");
    case OperationStage::Completed:
        return QStringLiteral("Completed");
    case OperationStage::Cancelled:
        return QStringLiteral("Cancelled");
    case OperationStage::Failed:
        return QStringLiteral("Failed");
    }
    return QStringLiteral("Unknown");
}

} // namespace Vantrel::Core::Operations
