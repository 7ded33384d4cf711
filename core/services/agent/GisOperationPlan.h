#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace Vantrel::Core::Agent {

// One proposed operation. After normalisation operationId is "gop_" and the
// SHA-256 of the plan's compact JSON, so equal plans share an identifier.
struct GisOperationPlan
{
    std::int32_t schemaVersion = 1;
    QString operation;
    QJsonObject parameters;
    QString operationId;
};

} // namespace Vantrel::Core::Agent
