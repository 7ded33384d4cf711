#pragma once

#include <QJsonArray>
#include <QString>

namespace Vantrel::Core::Agent {

// What a host's deterministic executor reports for one plan.
struct GisExecutionOutcome
{
    QString outputSha256; // 64 lowercase hexadecimal digits
    QJsonArray diagnostics;
};

} // namespace Vantrel::Core::Agent
