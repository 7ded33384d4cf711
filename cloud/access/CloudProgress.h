#pragma once

#include "core/foundation/operations/OperationProgress.h"

#include <QString>
#include <QtGlobal>

namespace Vantrel::Cloud {

// One progress record of the library's reads; callers add their details.
inline Core::Operations::OperationProgress cloudProgress(Core::Operations::OperationStage stage, int percent,
                                                         qint64 completed, qint64 total, const QString& message)
{
    Core::Operations::OperationProgress report;
    report.stage = stage;
    report.percent = percent;
    report.completed = completed;
    report.total = total;
    report.message = message;
    return report;
}

} // namespace Vantrel::Cloud
