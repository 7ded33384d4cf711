#include "analysis/ai/AiQaAuditEvent.h"
#include "analysis/ai/AiQaReviewWorkflow.h"
#include "core/foundation/serialization/JsonText.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using Vantrel::Analysis::AiQaAuditEvent;
using Vantrel::Analysis::AiQaFeature;
using Vantrel::Analysis::AiQaReviewWorkflow;
namespace AuditChain = Vantrel::Analysis::AiQaAuditChain;

QString auditText(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The first event of a trail: f1 ingested by system with confidence 0.95.
AiQaAuditEvent auditWorkedExample()
{
    AiQaAuditEvent event;
    event.sequence = 1;
    event.recordedAtUtc = auditText("2024-05-01T10:00:00.000Z");
    event.featureId = auditText("f1");
    event.action = auditText("auto-accepted");
    event.actor = auditText("system");
    event.note = auditText("confidence=0.950000");
    return event;
}

// sha256sum over the exact bytes, the way a shell would hash the line with printf %s.
QString auditSha256Sum(const QByteArray& bytes)
{
    QProcess process;
    process.start(auditText("sh"), {auditText("-c"), auditText("printf %s \"$1\" | sha256sum"), auditText("sh"),
                                    QString::fromUtf8(bytes)});
    EXPECT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitCode(), 0);
    return QString::fromLatin1(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

AiQaFeature auditFeature(const char* id, double confidence)
{
    AiQaFeature feature;
    feature.featureId = auditText(id);
    feature.confidence = confidence;
    return feature;
}

// A trail with every kind of event: ingestions in three states and both decisions.
QList<AiQaAuditEvent> auditSampleTrail()
{
    AiQaReviewWorkflow workflow;
    workflow.ingest({auditFeature("a", 0.95), auditFeature("b", 0.6), auditFeature("c", 0.2),
                     auditFeature("d", 0.7)},
                    auditText("system"));
    workflow.approve(auditText("b"), auditText("ann"), auditText("looks right"));
    workflow.reject(auditText("d"), auditText("bob"), QString());
    return workflow.auditTrail();
}

} // namespace

TEST(AiQaAuditEventTest, WorkedExampleCanonicalTextAndHash)
{
    const AiQaAuditEvent event = auditWorkedExample();
    const QByteArray expected = "{\"action\":\"auto-accepted\",\"actor\":\"system\",\"featureId\":\"f1\","
                                "\"note\":\"confidence=0.950000\",\"previousHash\":\"\","
                                "\"recordedAtUtc\":\"2024-05-01T10:00:00.000Z\",\"sequence\":1}";
    EXPECT_EQ(AuditChain::canonicalText(event), expected);
    const QString peer = auditSha256Sum(expected);
    ASSERT_EQ(peer.size(), 64);
    EXPECT_EQ(AuditChain::eventHash(event), peer);
}

TEST(AiQaAuditEventTest, CanonicalTextEscapesAndNonAscii)
{
    AiQaAuditEvent event = auditWorkedExample();
    event.sequence = 9007199254740993; // above 2^53: still bare digits, not a rounded double
    event.actor = QString::fromUtf8("Zoë \"Q\"\\\n\t");
    event.note = QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8c\x8d");
    const QByteArray text = AuditChain::canonicalText(event);
    EXPECT_TRUE(text.contains("\"actor\":\"Zo\xc3\xab \\\"Q\\\"\\\\\\n\\t\"")) << text.constData();
    EXPECT_TRUE(text.contains("\"note\":\"\xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8c\x8d\"")) << text.constData();
    EXPECT_TRUE(text.endsWith("\"sequence\":9007199254740993}")) << text.constData();
    EXPECT_EQ(AuditChain::eventHash(event), auditSha256Sum(text));
}

TEST(AiQaAuditEventTest, CanonicalTextEqualsTheJsonWriterForAnyText)
{
    // Plain ASCII, the characters JSON escapes, DEL, Latin-1, a byte order mark, CJK and a pair.
    const QString alphabet = QString::fromUtf8("aZ09-_:.= {}\"\\/\x01\x1f\x7f\xc3\xa9\xef\xbb\xbf\xe6\x9d\xb1\xf0\x9f\x8c\x8d");
    std::mt19937 random(117);
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> plainOnly(0, 1);
    const auto text = [&]() {
        QString out;
        const bool plain = plainOnly(random) == 1;
        for (int i = length(random); i > 0; --i) {
            qsizetype at = pick(random);
            if (plain)
                at %= 10;
            if (alphabet.at(at).isHighSurrogate() && at + 1 < alphabet.size())
                out.append(alphabet.mid(at, 2)); // whole pairs: the writer's reading of lone halves is its own
            else if (!alphabet.at(at).isLowSurrogate())
                out.append(alphabet.at(at));
        }
        return out;
    };
    const std::int64_t sequences[] = {0, 1, 42, -7, 9007199254740993, std::numeric_limits<std::int64_t>::max()};
    for (int round = 0; round < 600; ++round) {
        AiQaAuditEvent event;
        event.sequence = sequences[round % 6];
        event.recordedAtUtc = text();
        event.featureId = text();
        event.action = text();
        event.actor = text();
        event.note = text();
        event.previousHash = text();
        QJsonObject members;
        members.insert(auditText("action"), event.action);
        members.insert(auditText("actor"), event.actor);
        members.insert(auditText("featureId"), event.featureId);
        members.insert(auditText("note"), event.note);
        members.insert(auditText("previousHash"), event.previousHash);
        members.insert(auditText("recordedAtUtc"), event.recordedAtUtc);
        members.insert(auditText("sequence"), static_cast<qint64>(event.sequence));
        const QByteArray expected =
            Vantrel::Core::Serialization::JsonText::write(QJsonDocument(members), QJsonDocument::Compact);
        ASSERT_EQ(AuditChain::canonicalText(event), expected) << "round " << round;
        ASSERT_EQ(AuditChain::eventHash(event),
                  QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));
    }
}

TEST(AiQaAuditEventTest, ToJsonHasEightMembers)
{
    AiQaAuditEvent event = auditWorkedExample();
    event.hash = AuditChain::eventHash(event);
    const QJsonObject json = event.toJson();
    EXPECT_EQ(json.keys(), (QStringList{auditText("action"), auditText("actor"), auditText("featureId"),
                                        auditText("hash"), auditText("note"), auditText("previousHash"),
                                        auditText("recordedAtUtc"), auditText("sequence")}));
    EXPECT_TRUE(json.value(auditText("sequence")).isDouble());
    EXPECT_EQ(json.value(auditText("sequence")).toInteger(), 1);
    EXPECT_EQ(json.value(auditText("hash")).toString(), event.hash);
    EXPECT_EQ(json.value(auditText("previousHash")).toString(), QString());
}

TEST(AiQaAuditEventTest, RecordedEventsFollowTheChainRules)
{
    const QList<AiQaAuditEvent> trail = auditSampleTrail();
    ASSERT_EQ(trail.size(), 6);
    const QRegularExpression utcTime(auditText("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));
    const QRegularExpression lowerHex(auditText("^[0-9a-f]{64}$"));
    for (qsizetype i = 0; i < trail.size(); ++i) {
        const AiQaAuditEvent& event = trail.at(i);
        EXPECT_EQ(event.sequence, i + 1);
        EXPECT_TRUE(utcTime.match(event.recordedAtUtc).hasMatch()) << event.recordedAtUtc.toStdString();
        EXPECT_TRUE(lowerHex.match(event.hash).hasMatch()) << event.hash.toStdString();
        EXPECT_EQ(event.previousHash, i == 0 ? QString() : trail.at(i - 1).hash);
        EXPECT_EQ(event.hash, QString::fromLatin1(QCryptographicHash::hash(AuditChain::canonicalText(event),
                                                                           QCryptographicHash::Sha256)
                                                      .toHex()));
    }
    EXPECT_EQ(trail.at(0).note, auditText("confidence=0.950000"));
    EXPECT_EQ(trail.at(0).action, auditText("auto-accepted"));
    EXPECT_EQ(trail.at(1).action, auditText("pending-review"));
    EXPECT_EQ(trail.at(2).action, auditText("rejected-by-threshold"));
    EXPECT_EQ(trail.at(2).note, auditText("confidence=0.200000"));
    EXPECT_EQ(trail.at(4).action, auditText("approved"));
    EXPECT_EQ(trail.at(4).actor, auditText("ann"));
    EXPECT_EQ(trail.at(4).note, auditText("looks right"));
    EXPECT_EQ(trail.at(5).action, auditText("rejected"));
    EXPECT_EQ(trail.at(5).featureId, auditText("d"));
    EXPECT_TRUE(AuditChain::isValid(trail));
    EXPECT_TRUE(AuditChain::isValid({}));
}

TEST(AiQaAuditEventTest, ChangingOneCharacterOfAnyFieldBreaksTheChain)
{
    const QList<AiQaAuditEvent> trail = auditSampleTrail();
    // Each edit changes one character of one field (or adds one to an empty field).
    const auto touch = [](QString& text) {
        if (text.isEmpty())
            text = auditText("x");
        else
            text[text.size() - 1] = QChar(text.at(text.size() - 1).unicode() ^ 1);
    };
    const std::vector<std::pair<const char*, std::function<void(AiQaAuditEvent&)>>> edits = {
        {"sequence", [](AiQaAuditEvent& e) { e.sequence ^= 2; }},
        {"recordedAtUtc", [&](AiQaAuditEvent& e) { touch(e.recordedAtUtc); }},
        {"featureId", [&](AiQaAuditEvent& e) { touch(e.featureId); }},
        {"action", [&](AiQaAuditEvent& e) { touch(e.action); }},
        {"actor", [&](AiQaAuditEvent& e) { touch(e.actor); }},
        {"note", [&](AiQaAuditEvent& e) { touch(e.note); }},
        {"previousHash", [&](AiQaAuditEvent& e) { touch(e.previousHash); }},
        {"hash", [&](AiQaAuditEvent& e) { touch(e.hash); }},
        {"hash upper case", [](AiQaAuditEvent& e) { e.hash = e.hash.toUpper(); }},
    };
    for (qsizetype i = 0; i < trail.size(); ++i) {
        for (const auto& [name, edit] : edits) {
            QList<AiQaAuditEvent> copy = trail;
            edit(copy[i]);
            EXPECT_FALSE(AuditChain::isValid(copy)) << "event " << i << " field " << name;
        }
    }
    // A hash recomputed after the edit still breaks the next link.
    QList<AiQaAuditEvent> resealed = trail;
    resealed[2].actor = auditText("mallory");
    resealed[2].hash = AuditChain::eventHash(resealed[2]);
    EXPECT_FALSE(AuditChain::isValid(resealed));

    QList<AiQaAuditEvent> dropped = trail;
    dropped.removeAt(3);
    EXPECT_FALSE(AuditChain::isValid(dropped));
    QList<AiQaAuditEvent> swapped = trail;
    swapped.swapItemsAt(1, 2);
    EXPECT_FALSE(AuditChain::isValid(swapped));
    // Cutting the tail leaves a valid, shorter trail; only the start is anchored.
    EXPECT_TRUE(AuditChain::isValid(trail.mid(0, 3)));
}
