#pragma once

#include "core/services/agent/GisOperationVerdict.h"

#include "vantrel.core_export.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace Vantrel::Core::Agent {

// The validator's verdict. The audit map always holds "schemaVersion", "decision",
// "code", "operation" and "operationId"; a resource denial adds "resourceCode".
struct VANTREL_CORE_EXPORT GisOperationValidationDecision
{
    GisOperationVerdict decision = GisOperationVerdict::Deny;
    QString code;
    QString message;
    QString operationId;
    QMap<QString, QVariant> audit;

    bool allowed() const;
};

} // namespace Vantrel::Core::Agent
