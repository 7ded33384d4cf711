#include "core/services/agent/AgentExecutionProvenanceStore.h"

#include "core/services/agent/AgentJson.h"
#include "core/services/agent/GisOperationCatalog.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRegularExpression>

#include <stdexcept>

namespace Vantrel::Core::Agent {

namespace {

constexpr int kStoreSchemaVersion = 1;

bool isSha256Hex(const QString& text)
{
    // \z rather than $: a $ also matches before a final line feed, which would let
    // a 65-character value with a trailing newline through.
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    return pattern.match(text).hasMatch();
}

// SHA-256 of the record's compact JSON without "hash".
QString recordHash(const AgentExecutionRecord& record)
{
    QJsonObject object = record.toJson();
    object.remove(QStringLiteral("hash"));
    return AgentJson::sha256Hex(AgentJson::compact(object));
}

[[noreturn]] void fail(const char* message)
{
    throw std::invalid_argument(message);
}

AgentExecutionRecord recordFromJson(const QJsonObject& object)
{
    AgentExecutionRecord record;
    record.sequence = object.value(QStringLiteral("sequence")).toInteger(0);
    record.executionId = object.value(QStringLiteral("executionId")).toString();
    record.recordedAtUtc = object.value(QStringLiteral("recordedAtUtc")).toString();
    record.normalizedPlan = object.value(QStringLiteral("normalizedPlan")).toString().toUtf8();
    record.inputSha256 = AgentJson::stringMapFromJson(object.value(QStringLiteral("inputSha256")).toObject());
    record.componentVersions =
        AgentJson::stringMapFromJson(object.value(QStringLiteral("componentVersions")).toObject());
    record.validationAudit = object.value(QStringLiteral("validationAudit")).toObject().toVariantMap();
    record.outputSha256 = object.value(QStringLiteral("outputSha256")).toString();
    record.diagnostics = object.value(QStringLiteral("diagnostics")).toArray();
    record.previousHash = object.value(QStringLiteral("previousHash")).toString();
    record.hash = object.value(QStringLiteral("hash")).toString();
    return record;
}

} // namespace

void AgentExecutionProvenanceStore::checkAppend(const QString& executionId,
                                                const GisOperationValidationDecision& decision,
                                                const QMap<QString, QString>& inputSha256) const
{
    if (executionId.trimmed().isEmpty())
        fail("Execution ID is required");
    for (const AgentExecutionRecord& record : m_records) {
        if (record.executionId == executionId)
            fail("Execution ID must be unique");
    }
    if (!decision.allowed())
        fail("Only an allowed validation decision can be recorded as executed");
    if (inputSha256.isEmpty())
        fail("At least one immutable input hash is required");
    for (const QString& hash : inputSha256) {
        if (!isSha256Hex(hash))
            fail("Input SHA-256 must contain 64 lowercase hexadecimal characters");
    }
}

const AgentExecutionRecord& AgentExecutionProvenanceStore::append(
    const QString& executionId, const GisOperationPlan& plan, const QMap<QString, QString>& inputSha256,
    const QMap<QString, QString>& componentVersions, const GisOperationValidationDecision& decision,
    const QString& outputSha256, const QJsonArray& diagnostics)
{
    checkAppend(executionId, decision, inputSha256);
    if (!isSha256Hex(outputSha256))
        fail("Output SHA-256 must contain 64 lowercase hexadecimal characters");

    AgentExecutionRecord record;
    record.sequence = m_records.size() + 1;
    record.executionId = executionId;
    record.recordedAtUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    record.normalizedPlan = GisOperationCatalog::serialize(plan);
    record.inputSha256 = inputSha256;
    record.componentVersions = componentVersions;
    record.validationAudit = decision.audit;
    record.outputSha256 = outputSha256;
    record.diagnostics = diagnostics;
    record.previousHash = m_records.isEmpty() ? QString() : m_records.constLast().hash;
    record.hash = recordHash(record);
    m_records.append(std::move(record));
    return m_records.constLast();
}

const QList<AgentExecutionRecord>& AgentExecutionProvenanceStore::records() const
{
    return m_records;
}

QByteArray AgentExecutionProvenanceStore::exportJson() const
{
    QJsonArray records;
    for (const AgentExecutionRecord& record : m_records)
        records.append(record.toJson());
    QJsonObject store;
    store.insert(QStringLiteral("records"), records);
    store.insert(QStringLiteral("schemaVersion"), kStoreSchemaVersion);
    return AgentJson::compact(store);
}

AgentExecutionProvenanceStore AgentExecutionProvenanceStore::importJson(const QByteArray& json)
{
    const std::optional<QJsonObject> object = AgentJson::readObject(json);
    if (!object || object->value(QStringLiteral("schemaVersion")).toInt(0) != kStoreSchemaVersion)
        fail("Invalid provenance store JSON");

    AgentExecutionProvenanceStore store;
    const QJsonArray records = object->value(QStringLiteral("records")).toArray();
    store.m_records.reserve(records.size());
    for (const QJsonValue& value : records)
        store.m_records.append(recordFromJson(value.toObject()));
    if (!store.validateChain())
        fail("Provenance chain validation failed");
    return store;
}

bool AgentExecutionProvenanceStore::validateChain() const
{
    QString expectedPrevious;
    for (qsizetype index = 0; index < m_records.size(); ++index) {
        const AgentExecutionRecord& record = m_records.at(index);
        if (record.sequence != index + 1 || record.previousHash != expectedPrevious ||
            record.hash != recordHash(record))
            return false;
        expectedPrevious = record.hash;
    }
    return true;
}

AgentReplayVerification AgentExecutionProvenanceStore::verifyReplay(const QString& executionId,
                                                                    const QMap<QString, QString>& inputSha256,
                                                                    const QMap<QString, QString>& componentVersions,
                                                                    const QString& outputSha256) const
{
    AgentReplayVerification result;
    result.executionId = executionId;
    auto outcome = [&result](bool verified, const char* code, const char* message) {
        result.verified = verified;
        result.code = QString::fromLatin1(code);
        result.message = QString::fromLatin1(message);
        return result;
    };

    const AgentExecutionRecord* found = nullptr;
    for (const AgentExecutionRecord& record : m_records) {
        if (record.executionId == executionId) {
            found = &record;
            break;
        }
    }
    if (!found)
        return outcome(false, "agent.replay.not_found", "Execution record was not found");
    if (found->inputSha256 != inputSha256)
        return outcome(false, "agent.replay.input_mismatch", "Immutable input hashes differ");
    if (found->componentVersions != componentVersions)
        return outcome(false, "agent.replay.version_mismatch", "Component versions differ");
    if (found->outputSha256 != outputSha256)
        return outcome(false, "agent.replay.output_mismatch", "Replay output hash differs");
    return outcome(true, "agent.replay.verified", "Immutable inputs, versions, and output hash match");
}

} // namespace Vantrel::Core::Agent
