// VantrelGisOperation_ValidateJson and its own last error (see VantrelGisOperation.h).
#include "core/services/agent/AgentInterop.h"
#include "core/services/agent/AgentJson.h"
#include "core/services/agent/GisOperationValidator.h"
#include "core/services/agent/VantrelGisOperation.h"

#include <QJsonObject>

using namespace Vantrel::Core::Agent;

namespace {

struct GisOperationValidationFamily;

QString validate(const wchar_t* requestJson)
{
    const QJsonObject request = AgentInterop::requestObject(requestJson, "Validation request must be a JSON object");
    const GisOperationPlan plan = AgentInterop::planMember(request, QStringLiteral("plan"));

    GisOperationValidationContext context = AgentInterop::validationContext(request);
    const QJsonObject budget = request.value(QStringLiteral("budget")).toObject();
    context.budget.maximumOutputRows = budget.value(QStringLiteral("maximumOutputRows")).toInteger(0);
    context.budget.maximumMemoryBytes = budget.value(QStringLiteral("maximumMemoryBytes")).toInteger(0);
    context.budget.maximumRuntimeMilliseconds =
        budget.value(QStringLiteral("maximumRuntimeMilliseconds")).toInteger(0);
    context.budget.maximumNetworkBytes = budget.value(QStringLiteral("maximumNetworkBytes")).toInteger(0);
    context.budget.maximumSpatialArea = budget.value(QStringLiteral("maximumSpatialArea")).toDouble(0.0);
    const QJsonObject usage = request.value(QStringLiteral("estimatedUsage")).toObject();
    context.estimatedUsage.outputRows = usage.value(QStringLiteral("outputRows")).toInteger(0);
    context.estimatedUsage.memoryBytes = usage.value(QStringLiteral("memoryBytes")).toInteger(0);
    context.estimatedUsage.runtimeMilliseconds = usage.value(QStringLiteral("runtimeMilliseconds")).toInteger(0);
    context.estimatedUsage.networkBytes = usage.value(QStringLiteral("networkBytes")).toInteger(0);
    context.estimatedUsage.spatialArea = usage.value(QStringLiteral("spatialArea")).toDouble(0.0);

    const GisOperationValidationDecision decision = GisOperationValidator::validate(plan, context);
    QJsonObject response;
    response.insert(QStringLiteral("allowed"), decision.allowed());
    response.insert(QStringLiteral("audit"), QJsonObject::fromVariantMap(decision.audit));
    response.insert(QStringLiteral("code"), decision.code);
    response.insert(QStringLiteral("message"), decision.message);
    response.insert(QStringLiteral("operationId"), decision.operationId);
    response.insert(QStringLiteral("status"),
                    AgentInterop::responseStatus(decision.decision, QStringLiteral("denied")));
    return QString::fromUtf8(AgentJson::compact(response));
}

} // namespace

extern "C" {

int VantrelGisOperation_ValidateJson(const wchar_t* requestJson, wchar_t* buffer, int capacity)
{
    return AgentInterop::textCall<GisOperationValidationFamily>(buffer, capacity,
                                                                [requestJson] { return validate(requestJson); });
}

int VantrelGisOperation_ValidationLastError(wchar_t* buffer, int capacity)
{
    return AgentInterop::lastError<GisOperationValidationFamily>(buffer, capacity);
}

} // extern "C"
