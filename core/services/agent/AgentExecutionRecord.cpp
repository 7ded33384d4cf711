#include "core/services/agent/AgentExecutionRecord.h"

#include "core/services/agent/AgentJson.h"

namespace Vantrel::Core::Agent {

QJsonObject AgentExecutionRecord::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("componentVersions"), AgentJson::stringMapToJson(componentVersions));
    object.insert(QStringLiteral("diagnostics"), diagnostics);
    object.insert(QStringLiteral("executionId"), executionId);
    object.insert(QStringLiteral("hash"), hash);
    object.insert(QStringLiteral("inputSha256"), AgentJson::stringMapToJson(inputSha256));
    object.insert(QStringLiteral("normalizedPlan"), QString::fromUtf8(normalizedPlan));
    object.insert(QStringLiteral("outputSha256"), outputSha256);
    object.insert(QStringLiteral("previousHash"), previousHash);
    object.insert(QStringLiteral("recordedAtUtc"), recordedAtUtc);
    object.insert(QStringLiteral("sequence"), static_cast<qint64>(sequence));
    object.insert(QStringLiteral("validationAudit"), QJsonObject::fromVariantMap(validationAudit));
    return object;
}

} // namespace Vantrel::Core::Agent
