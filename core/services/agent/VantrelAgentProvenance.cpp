#include "core/services/agent/VantrelAgentProvenance.h"

#include "core/services/agent/AgentExecutionProvenanceStore.h"
#include "core/services/agent/AgentInterop.h"
#include "core/services/agent/AgentJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <new>
#include <stdexcept>

using namespace Vantrel::Core::Agent;

namespace {

struct AgentProvenanceFamily;
using LastError = Vantrel::Core::Interop::InteropLastError<AgentProvenanceFamily>;

AgentExecutionProvenanceStore& storeOf(VantrelAgentProvenanceStore* handle)
{
    if (!handle)
        throw std::invalid_argument("Provenance store is null");
    return *reinterpret_cast<AgentExecutionProvenanceStore*>(handle);
}

QString append(VantrelAgentProvenanceStore* handle, const wchar_t* requestJson)
{
    const QJsonObject request = AgentInterop::requestObject(requestJson, "Append request must be JSON");
    const GisOperationPlan plan = AgentInterop::planMember(request, QStringLiteral("plan"));

    // The host passes the audit of its own validation call; it is recorded as given.
    GisOperationValidationDecision decision;
    decision.decision = GisOperationVerdict::Allow;
    decision.code = QStringLiteral("agent.validation.allowed");
    decision.message = QStringLiteral("allowed");
    decision.operationId = plan.operationId;
    decision.audit = request.value(QStringLiteral("validationAudit")).toObject().toVariantMap();

    AgentExecutionProvenanceStore& store = storeOf(handle);
    const AgentExecutionRecord& record = store.append(
        request.value(QStringLiteral("executionId")).toString(), plan,
        AgentJson::stringMapFromJson(request.value(QStringLiteral("inputSha256")).toObject()),
        AgentJson::stringMapFromJson(request.value(QStringLiteral("componentVersions")).toObject()), decision,
        request.value(QStringLiteral("outputSha256")).toString(),
        request.value(QStringLiteral("diagnostics")).toArray());
    return QString::fromUtf8(AgentJson::compact(record.toJson()));
}

} // namespace

extern "C" {

VantrelAgentProvenanceStore* VantrelAgentProvenance_Create(void)
{
    LastError::clear();
    return reinterpret_cast<VantrelAgentProvenanceStore*>(new (std::nothrow) AgentExecutionProvenanceStore());
}

void VantrelAgentProvenance_Destroy(VantrelAgentProvenanceStore* store)
{
    delete reinterpret_cast<AgentExecutionProvenanceStore*>(store);
}

int VantrelAgentProvenance_AppendJson(VantrelAgentProvenanceStore* store, const wchar_t* requestJson,
                                      wchar_t* buffer, int capacity)
{
    return AgentInterop::textCall<AgentProvenanceFamily>(buffer, capacity,
                                                         [store, requestJson] { return append(store, requestJson); });
}

int VantrelAgentProvenance_ExportJson(VantrelAgentProvenanceStore* store, wchar_t* buffer, int capacity)
{
    return AgentInterop::textCall<AgentProvenanceFamily>(
        buffer, capacity, [store] { return QString::fromUtf8(storeOf(store).exportJson()); });
}

int VantrelAgentProvenance_LastError(wchar_t* buffer, int capacity)
{
    return AgentInterop::lastError<AgentProvenanceFamily>(buffer, capacity);
}

} // extern "C"
