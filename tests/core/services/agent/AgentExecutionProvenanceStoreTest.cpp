#include "core/services/agent/AgentExecutionProvenanceStore.h"

#include "core/services/agent/GisOperationValidator.h"

#include "AgentTestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel::Core::Agent;
using namespace Vantrel::Core::Agent::Tests;

namespace {

GisOperationValidationDecision allowedDecision()
{
    GisOperationValidationContext context;
    context.permissions = {QStringLiteral("gis.execute.buffer")};
    return GisOperationValidator::validate(bufferPlan(), context);
}

const QMap<QString, QString> kStoreInputs{{QStringLiteral("roads"), hexDigest('a')}};
const QMap<QString, QString> kStoreVersions{{QStringLiteral("Vantrel.Core"), QStringLiteral("0.1.0")}};

AgentExecutionProvenanceStore storeWith(int count)
{
    AgentExecutionProvenanceStore store;
    for (int i = 0; i < count; ++i)
        store.append(QStringLiteral("run-%1").arg(i + 1), bufferPlan(), kStoreInputs, kStoreVersions, allowedDecision(),
                     hexDigest("0123456789"[i % 10]), QJsonArray{QStringLiteral("note %1").arg(i)});
    return store;
}

QString appendError(AgentExecutionProvenanceStore& store, const QString& id,
                    const GisOperationValidationDecision& decision, const QMap<QString, QString>& inputs,
                    const QString& output)
{
    try {
        store.append(id, bufferPlan(), inputs, kStoreVersions, decision, output, {});
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<appended>");
}

QString importError(const QByteArray& json)
{
    try {
        AgentExecutionProvenanceStore::importJson(json);
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<imported>");
}

} // namespace

TEST(AgentExecutionProvenanceStoreTest, AppendBuildsAChain)
{
    const AgentExecutionProvenanceStore store = storeWith(2);
    ASSERT_EQ(store.records().size(), 2);
    const AgentExecutionRecord& first = store.records().at(0);
    const AgentExecutionRecord& second = store.records().at(1);
    EXPECT_EQ(first.sequence, 1);
    EXPECT_TRUE(first.previousHash.isEmpty());
    EXPECT_EQ(second.sequence, 2);
    EXPECT_EQ(second.previousHash, first.hash);
    EXPECT_EQ(first.normalizedPlan, GisOperationCatalog::serialize(bufferPlan()));
    EXPECT_EQ(first.validationAudit, allowedDecision().audit);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                    .match(first.recordedAtUtc)
                    .hasMatch())
        << first.recordedAtUtc.toStdString();
    EXPECT_TRUE(store.validateChain());

    for (const AgentExecutionRecord& record : store.records()) {
        QJsonObject object = record.toJson();
        EXPECT_EQ(object.keys().join(QLatin1Char(',')),
                  QStringLiteral("componentVersions,diagnostics,executionId,hash,inputSha256,normalizedPlan,"
                                 "outputSha256,previousHash,recordedAtUtc,sequence,validationAudit"));
        object.remove(QStringLiteral("hash"));
        const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
        EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()),
                  record.hash);
    }
}

TEST(AgentExecutionProvenanceStoreTest, AppendChecksInOrder)
{
    AgentExecutionProvenanceStore store = storeWith(1);
    GisOperationValidationDecision denied = allowedDecision();
    denied.decision = GisOperationVerdict::Deny;
    GisOperationValidationDecision confirm = allowedDecision();
    confirm.decision = GisOperationVerdict::ConfirmationRequired;
    const QString good = hexDigest('f');

    struct Case
    {
        QString id;
        GisOperationValidationDecision decision;
        QMap<QString, QString> inputs;
        QString output;
        const char* message;
    };
    const Case cases[] = {
        {QStringLiteral("  \t"), denied, {}, QString(), "Execution ID is required"},
        {QStringLiteral("run-1"), denied, {}, QString(), "Execution ID must be unique"},
        {QStringLiteral("new"), denied, kStoreInputs, good, "Only an allowed validation decision can be recorded as executed"},
        {QStringLiteral("new"), confirm, kStoreInputs, good, "Only an allowed validation decision can be recorded as executed"},
        {QStringLiteral("new"), allowedDecision(), {}, QString(), "At least one immutable input hash is required"},
        {QStringLiteral("new"), allowedDecision(), {{QStringLiteral("a"), hexDigest('A')}}, good,
         "Input SHA-256 must contain 64 lowercase hexadecimal characters"},
        {QStringLiteral("new"), allowedDecision(), {{QStringLiteral("a"), good.left(63)}}, QString(),
         "Input SHA-256 must contain 64 lowercase hexadecimal characters"},
        {QStringLiteral("new"), allowedDecision(), kStoreInputs, good.toUpper(),
         "Output SHA-256 must contain 64 lowercase hexadecimal characters"},
        {QStringLiteral("new"), allowedDecision(), kStoreInputs, good + QLatin1Char('\n'),
         "Output SHA-256 must contain 64 lowercase hexadecimal characters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appendError(store, c.id, c.decision, c.inputs, c.output), QString::fromUtf8(c.message))
            << c.message;
        EXPECT_EQ(store.records().size(), 1);
    }
    // Identifiers are compared untrimmed.
    EXPECT_EQ(appendError(store, QStringLiteral("run-1 "), allowedDecision(), kStoreInputs, good),
              QStringLiteral("<appended>"));

    GisOperationPlan badPlan = bufferPlan();
    badPlan.operation = QStringLiteral("drop");
    EXPECT_THROW(store.append(QStringLiteral("other"), badPlan, kStoreInputs, kStoreVersions, allowedDecision(), good, {}),
                 std::invalid_argument);
    EXPECT_EQ(store.records().size(), 2);
}

TEST(AgentExecutionProvenanceStoreTest, ExportImportRoundTripIsByteIdentical)
{
    const AgentExecutionProvenanceStore empty;
    EXPECT_EQ(empty.exportJson(), QByteArray(R"({"records":[],"schemaVersion":1})"));
    EXPECT_TRUE(AgentExecutionProvenanceStore::importJson(empty.exportJson()).records().isEmpty());

    AgentExecutionProvenanceStore store = storeWith(3);
    // Values of every JSON kind in the free-form members.
    GisOperationValidationDecision decision = allowedDecision();
    decision.audit.insert(QStringLiteral("ratio"), 0.25);
    decision.audit.insert(QStringLiteral("nested"), QVariantMap{{QStringLiteral("k"), QVariantList{1, true}}});
    store.append(QStringLiteral("run-4"), bufferPlan(), kStoreInputs, {}, decision, hexDigest('e'),
                 QJsonArray{1.5, QJsonValue::Null, QJsonObject{{QStringLiteral("w"), QStringLiteral(u"\u00fc")}}});

    const QByteArray exported = store.exportJson();
    const AgentExecutionProvenanceStore imported = AgentExecutionProvenanceStore::importJson(exported);
    EXPECT_TRUE(imported.validateChain());
    EXPECT_EQ(imported.exportJson(), exported);
    EXPECT_EQ(imported.records().size(), 4);
}

TEST(AgentExecutionProvenanceStoreTest, TamperingIsDetected)
{
    const QByteArray exported = storeWith(3).exportJson();
    const QJsonObject root = QJsonDocument::fromJson(exported).object();
    const QJsonArray records = root.value(QStringLiteral("records")).toArray();
    auto withRecords = [&root](const QJsonArray& changed) {
        QJsonObject copy = root;
        copy.insert(QStringLiteral("records"), changed);
        return QJsonDocument(copy).toJson(QJsonDocument::Compact);
    };

    QJsonArray digit = records;
    QJsonObject second = digit.at(1).toObject();
    second.insert(QStringLiteral("outputSha256"), hexDigest('1').replace(0, 1, QLatin1Char('2')));
    digit.replace(1, second);

    QJsonArray swapped = records;
    swapped.replace(0, records.at(1));
    swapped.replace(1, records.at(0));

    QJsonArray firstRemoved = records;
    firstRemoved.removeFirst();

    QJsonArray renumbered = records;
    QJsonObject third = renumbered.at(2).toObject();
    third.insert(QStringLiteral("sequence"), 4);
    renumbered.replace(2, third);

    const QByteArray digitText = withRecords(digit);
    ASSERT_NE(digitText, exported);
    for (const QByteArray& json : {digitText, withRecords(swapped), withRecords(firstRemoved), withRecords(renumbered)})
        EXPECT_EQ(importError(json), QStringLiteral("Provenance chain validation failed"));

    // A single changed digit in the raw text is caught as well.
    QByteArray raw = exported;
    const qsizetype at = raw.indexOf("\"outputSha256\":\"") + 16;
    raw[at] = raw[at] == '0' ? '9' : '0';
    EXPECT_EQ(importError(raw), QStringLiteral("Provenance chain validation failed"));

    for (const QByteArray& json : {QByteArray("[]"), QByteArray("{"), QByteArray(R"({"records":[]})"),
                                   QByteArray(R"({"records":[],"schemaVersion":2})")})
        EXPECT_EQ(importError(json), QStringLiteral("Invalid provenance store JSON")) << json.constData();
}

TEST(AgentExecutionProvenanceStoreTest, ReplayVerification)
{
    const AgentExecutionProvenanceStore store = storeWith(2);
    struct Case
    {
        QString id;
        QMap<QString, QString> inputs;
        QMap<QString, QString> versions;
        QString output;
        bool verified;
        const char* code;
        const char* message;
    };
    const QMap<QString, QString> otherInputs{{QStringLiteral("roads"), hexDigest('b')}};
    const QMap<QString, QString> otherVersions{{QStringLiteral("Vantrel.Core"), QStringLiteral("0.2.0")}};
    const Case cases[] = {
        {QStringLiteral("never"), kStoreInputs, kStoreVersions, hexDigest('1'), false, "agent.replay.not_found",
         "Execution record was not found"},
        {QStringLiteral("run-2"), otherInputs, otherVersions, hexDigest('1'), false, "agent.replay.input_mismatch",
         "Immutable input hashes differ"},
        {QStringLiteral("run-2"), {}, kStoreVersions, hexDigest('1'), false, "agent.replay.input_mismatch",
         "Immutable input hashes differ"},
        {QStringLiteral("run-2"), kStoreInputs, otherVersions, hexDigest('1'), false, "agent.replay.version_mismatch",
         "Component versions differ"},
        {QStringLiteral("run-2"), kStoreInputs, kStoreVersions, hexDigest('2'), false, "agent.replay.output_mismatch",
         "Replay output hash differs"},
        {QStringLiteral("run-2"), kStoreInputs, kStoreVersions, hexDigest('1'), true, "agent.replay.verified",
         "Immutable inputs, versions, and output hash match"},
    };
    for (const Case& c : cases) {
        const AgentReplayVerification result = store.verifyReplay(c.id, c.inputs, c.versions, c.output);
        EXPECT_EQ(result.verified, c.verified) << c.code;
        EXPECT_EQ(result.code, QString::fromUtf8(c.code));
        EXPECT_EQ(result.message, QString::fromUtf8(c.message));
        EXPECT_EQ(result.executionId, c.id);
    }
}

// A store written by another tool from the documented layout (hashes computed
// outside Qt) imports, and exporting it gives back the same bytes.
TEST(AgentExecutionProvenanceStoreTest, ImportsAnIndependentlyWrittenStore)
{
    QFile file(QStringLiteral(VANTREL_TEST_DATA_DIR "/store_two_records.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray json = file.readAll();
    const AgentExecutionProvenanceStore store = AgentExecutionProvenanceStore::importJson(json);
    ASSERT_EQ(store.records().size(), 2);
    EXPECT_EQ(store.records().at(1).previousHash, store.records().at(0).hash);
    EXPECT_EQ(store.exportJson(), json);
    EXPECT_TRUE(store
                    .verifyReplay(QStringLiteral("run-2"), kStoreInputs, {{QStringLiteral("host"), QStringLiteral("1.0")}},
                                  hexDigest('b'))
                    .verified);
}
