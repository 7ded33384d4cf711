// Feeds arbitrary bytes to the three readers of agent input: the read-only SQL
// gate, the plan normaliser and the provenance import, and checks what each one
// accepts against a property of its own.
#include "core/services/agent/AgentExecutionProvenanceStore.h"
#include "core/services/agent/GisOperationCatalog.h"
#include "core/services/agent/GisOperationSqlGate.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel::Core::Agent;

namespace {

// Nothing a text can open is closed by this suffix, so whatever the gate accepts
// must be refused once a second statement follows on a new line.
void checkSqlGate(const QString& sql)
{
    if (!GisOperationSqlGate::violation(sql).isEmpty())
        return;
    if (GisOperationSqlGate::violation(sql + QStringLiteral("\n;DROP TABLE t")).isEmpty())
        std::abort();
}

void checkPlan(const QByteArray& bytes)
{
    try {
        const GisOperationPlan plan = GisOperationCatalog::parse(bytes);
        const QByteArray text = GisOperationCatalog::serialize(plan);
        const GisOperationPlan again = GisOperationCatalog::parse(text);
        if (again.operationId != plan.operationId || GisOperationCatalog::serialize(again) != text)
            std::abort();
    } catch (const std::invalid_argument&) {
    }
}

void checkStore(const QByteArray& bytes)
{
    try {
        const AgentExecutionProvenanceStore store = AgentExecutionProvenanceStore::importJson(bytes);
        const QByteArray exported = store.exportJson();
        if (AgentExecutionProvenanceStore::importJson(exported).exportJson() != exported)
            std::abort();
    } catch (const std::invalid_argument&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    checkSqlGate(QString::fromUtf8(bytes));
    checkPlan(bytes);
    checkStore(bytes);
    return 0;
}
