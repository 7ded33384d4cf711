#include "core/services/agent/VantrelAgentProvenance.h"

#include "core/foundation/operations/InteropKeptResponse.h"
#include "core/services/agent/AgentExecutionProvenanceStore.h"
#include "core/services/agent/AgentInterop.h"
#include "core/services/agent/AgentJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <cstdint>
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

using KeptResponse = Vantrel::Core::Interop::InteropKeptResponse<AgentProvenanceFamily>;

// Bumped whenever a store goes, so a response kept for a freed store never
// answers for a new one at the same address.
std::atomic<std::uint64_t> storeGeneration{0};

QString append(VantrelAgentProvenanceStore* handle, const QJsonObject& request)
{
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
    KeptResponse::dropFor(store);
    if (store)
        storeGeneration.fetch_add(1);
    delete reinterpret_cast<AgentExecutionProvenanceStore*>(store);
}

int VantrelAgentProvenance_AppendJson(VantrelAgentProvenanceStore* store, const wchar_t* requestJson,
                                      wchar_t* buffer, int capacity)
{
    // The size query and a too-small buffer keep the record text, so the retry
    // reads it instead of appending a second time.
    return LastError::guard(-1, QStringLiteral("Unexpected agent interop failure"), [&] {
        QString text;
        try {
            text = Vantrel::Core::Interop::textFromWide(requestJson);
        } catch (...) {
            KeptResponse::dropFor(store);
            throw;
        }
        return KeptResponse::call(store, storeGeneration.load(), text, buffer, capacity, [&] {
            return append(store, AgentInterop::requestObject(requestJson, "Append request must be JSON"));
        });
    });
}

int VantrelAgentProvenance_ExportJson(VantrelAgentProvenanceStore* store, wchar_t* buffer, int capacity)
{
    KeptResponse::dropFor(store);
    return AgentInterop::textCall<AgentProvenanceFamily>(
        buffer, capacity, [store] { return QString::fromUtf8(storeOf(store).exportJson()); });
}

int VantrelAgentProvenance_LastError(wchar_t* buffer, int capacity)
{
    return AgentInterop::lastError<AgentProvenanceFamily>(buffer, capacity);
}

} // extern "C"
