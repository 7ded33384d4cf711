#include "core/services/agent/VantrelNaturalLanguagePlan.h"

#include "core/services/agent/AgentInterop.h"
#include "core/services/agent/AgentJson.h"
#include "core/services/agent/GisOperationCatalog.h"
#include "core/services/agent/GisOperationValidator.h"
#include "core/services/agent/NaturalLanguageGisPlanner.h"

#include <QJsonObject>

using namespace Vantrel::Core::Agent;

namespace {

struct NaturalLanguagePlanFamily;

QString evaluate(const wchar_t* requestJson)
{
    const QJsonObject request = AgentInterop::requestObject(requestJson, "Planner evaluation request must be JSON");
    const GisOperationPlan plan = AgentInterop::planMember(request, QStringLiteral("proposal"));
    const GisOperationValidationDecision decision =
        GisOperationValidator::validate(plan, AgentInterop::validationContext(request));

    QJsonObject response;
    response.insert(QStringLiteral("allowed"), decision.allowed());
    response.insert(QStringLiteral("code"), decision.code);
    response.insert(QStringLiteral("normalizedPlan"), QString::fromUtf8(GisOperationCatalog::serialize(plan)));
    response.insert(QStringLiteral("operationId"), plan.operationId);
    response.insert(QStringLiteral("status"),
                    AgentInterop::responseStatus(decision.decision, QStringLiteral("rejected")));
    return QString::fromUtf8(AgentJson::compact(response));
}

} // namespace

extern "C" {

int VantrelNaturalLanguagePlan_EvaluateProposalJson(const wchar_t* requestJson, wchar_t* buffer, int capacity)
{
    return AgentInterop::textCall<NaturalLanguagePlanFamily>(buffer, capacity,
                                                             [requestJson] { return evaluate(requestJson); });
}

int VantrelNaturalLanguagePlan_SystemContract(wchar_t* buffer, int capacity)
{
    try {
        return Vantrel::Core::Interop::copyTextToWide(NaturalLanguageGisPlanner::systemContract(), buffer, capacity);
    } catch (...) {
        // Only exhaustion of memory gets here; the contract has no other failure.
        if (buffer && capacity > 0)
            buffer[0] = L'\0';
        return 0;
    }
}

int VantrelNaturalLanguagePlan_LastError(wchar_t* buffer, int capacity)
{
    return AgentInterop::lastError<NaturalLanguagePlanFamily>(buffer, capacity);
}

} // extern "C"
