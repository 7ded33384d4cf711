// VantrelGisOperation_ValidateJson and its own last error (see VantrelGisOperation.h).
#include "core/services/agent/AgentInterop.h"
#include "core/services/agent/AgentJson.h"
#include "core/services/agent/GisOperationValidator.h"
#include "core/services/agent/VantrelGisOperation.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstdint>
#include <optional>

using namespace Vantrel::Core::Agent;

namespace {

struct GisOperationValidationFamily;

// A missing member reads as 0; otherwise a JSON number that is a whole,
// non-negative value in the signed 64-bit range.
std::optional<qint64> wholeAmount(const QJsonValue& value)
{
    if (value.isUndefined())
        return 0;
    if (!value.isDouble())
        return std::nullopt;
    const qint64 amount = value.toInteger(-1);
    return amount >= 0 ? std::optional<qint64>(amount) : std::nullopt;
}

std::optional<double> areaAmount(const QJsonValue& value)
{
    if (value.isUndefined())
        return 0.0;
    if (!value.isDouble())
        return std::nullopt;
    const double amount = value.toDouble();
    return std::isfinite(amount) && amount >= 0.0 ? std::optional<double>(amount) : std::nullopt;
}

QString validate(const wchar_t* requestJson)
{
    const QJsonObject request = AgentInterop::requestObject(requestJson, "Validation request must be a JSON object");
    const GisOperationPlan plan = AgentInterop::planMember(request, QStringLiteral("plan"));

    GisOperationValidationContext context = AgentInterop::validationContext(request);
    // A limit or an estimate that is not a non-negative number of its kind
    // (a text, a fraction where a count is due, a count past 64 bits, an
    // infinite area) must not read as 0, which would mean "no limit" or
    // "uses nothing": it makes the budget invalid, and the resource rule
    // denies with its invalid-budget message.
    const QJsonObject budget = request.value(QStringLiteral("budget")).toObject();
    const QJsonObject usage = request.value(QStringLiteral("estimatedUsage")).toObject();
    const auto quantity = [&](const char* limitKey, const char* usageKey, std::int64_t& limit, std::int64_t& used) {
        const std::optional<qint64> limitValue = wholeAmount(budget.value(QLatin1String(limitKey)));
        const std::optional<qint64> usedValue = wholeAmount(usage.value(QLatin1String(usageKey)));
        limit = limitValue && usedValue ? *limitValue : -1;
        used = usedValue.value_or(0);
    };
    quantity("maximumOutputRows", "outputRows", context.budget.maximumOutputRows, context.estimatedUsage.outputRows);
    quantity("maximumMemoryBytes", "memoryBytes", context.budget.maximumMemoryBytes,
             context.estimatedUsage.memoryBytes);
    quantity("maximumRuntimeMilliseconds", "runtimeMilliseconds", context.budget.maximumRuntimeMilliseconds,
             context.estimatedUsage.runtimeMilliseconds);
    quantity("maximumNetworkBytes", "networkBytes", context.budget.maximumNetworkBytes,
             context.estimatedUsage.networkBytes);
    const std::optional<double> areaLimit = areaAmount(budget.value(QStringLiteral("maximumSpatialArea")));
    const std::optional<double> areaUsed = areaAmount(usage.value(QStringLiteral("spatialArea")));
    context.budget.maximumSpatialArea = areaLimit && areaUsed ? *areaLimit : -1.0;
    context.estimatedUsage.spatialArea = areaUsed.value_or(0.0);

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
