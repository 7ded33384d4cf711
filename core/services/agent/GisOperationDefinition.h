#pragma once

#include "core/services/agent/GisOperationParameter.h"

#include <QList>
#include <QString>

namespace Vantrel::Core::Agent {

// An allow-listed operation; parameters are validated and listed in this order.
struct GisOperationDefinition
{
    QString name;
    QList<GisOperationParameter> parameters;
};

} // namespace Vantrel::Core::Agent
