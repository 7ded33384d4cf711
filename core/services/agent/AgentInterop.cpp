#include "core/services/agent/AgentInterop.h"

#include "core/services/agent/AgentJson.h"
#include "core/services/agent/GisOperationCatalog.h"

#include <optional>
#include <stdexcept>

namespace Vantrel::Core::Agent {

QJsonObject AgentInterop::requestObject(const wchar_t* requestJson, const char* message)
{
    const std::optional<QJsonObject> object = AgentJson::readObject(Interop::textFromWide(requestJson).toUtf8());
    if (!object)
        throw std::invalid_argument(message);
    return *object;
}

GisOperationPlan AgentInterop::planMember(const QJsonObject& request, const QString& key)
{
    return GisOperationCatalog::parse(AgentJson::compact(request.value(key).toObject()));
}

GisOperationValidationContext AgentInterop::validationContext(const QJsonObject& request)
{
    GisOperationValidationContext context;
    context.permissions = AgentJson::stringSetFromJson(request.value(QStringLiteral("permissions")));
    context.allowedOperations = AgentJson::stringSetFromJson(request.value(QStringLiteral("allowedOperations")));
    context.confirmationRequiredOperations =
        AgentJson::stringSetFromJson(request.value(QStringLiteral("confirmationRequiredOperations")));
    context.confirmed = request.value(QStringLiteral("confirmed")).toBool(false);
    context.sql = request.value(QStringLiteral("sql")).toString();
    return context;
}

QString AgentInterop::responseStatus(GisOperationVerdict verdict, const QString& deniedStatus)
{
    switch (verdict) {
    case GisOperationVerdict::Allow:
        return QStringLiteral("allowed");
    case GisOperationVerdict::ConfirmationRequired:
        return QStringLiteral("confirmation-required");
    case GisOperationVerdict::Deny:
        break;
    }
    return deniedStatus;
}

} // namespace Vantrel::Core::Agent
