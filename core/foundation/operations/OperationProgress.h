#pragma once

#include "core/foundation/operations/OperationStage.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace Vantrel::Core::Operations {

// One progress report of an operation.
struct OperationProgress
{
    OperationStage stage = OperationStage::Queued;
    std::int32_t percent = 0;     // 0 to 100
    std::int64_t completed = 0;   // units done (bytes for a byte-range read); 0 when not counted
    std::int64_t total = 0;       // units expected; 0 when unknown
    QString message;
    QMap<QString, QVariant> details;
};

} // namespace Vantrel::Core::Operations
