#include "analysis/ai/AiQaAuditEvent.h"

#include "core/foundation/serialization/JsonText.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace Vantrel::Analysis {

namespace {

QJsonObject hashedMembers(const AiQaAuditEvent& event)
{
    QJsonObject object;
    object.insert(QStringLiteral("action"), event.action);
    object.insert(QStringLiteral("actor"), event.actor);
    object.insert(QStringLiteral("featureId"), event.featureId);
    object.insert(QStringLiteral("note"), event.note);
    object.insert(QStringLiteral("previousHash"), event.previousHash);
    object.insert(QStringLiteral("recordedAtUtc"), event.recordedAtUtc);
    object.insert(QStringLiteral("sequence"), static_cast<qint64>(event.sequence));
    return object;
}

// Printable ASCII other than '"' and '\\' is written by the JSON writer exactly as it stands.
bool isVerbatimJson(const QString& text)
{
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || unit > 0x7E || unit == u'"' || unit == u'\\')
            return false;
    }
    return true;
}

void appendMember(QByteArray& out, const char* keyAndOpening, const QString& value)
{
    out.append(keyAndOpening);
    const qsizetype start = out.size();
    out.resize(start + value.size());
    char* target = out.data() + start;
    for (const QChar c : value)
        *target++ = static_cast<char>(c.unicode());
}

} // namespace

QJsonObject AiQaAuditEvent::toJson() const
{
    QJsonObject object = hashedMembers(*this);
    object.insert(QStringLiteral("hash"), hash);
    return object;
}

namespace AiQaAuditChain {

QByteArray canonicalText(const AiQaAuditEvent& event)
{
    // Hashing runs once per recorded event and once per event at each validation. The usual
    // fields (ids, names, hex digests, times) need no escaping; for them the JSON writer's
    // compact output is assembled directly, byte for byte the same. Anything else goes through it.
    if (isVerbatimJson(event.action) && isVerbatimJson(event.actor) && isVerbatimJson(event.featureId)
        && isVerbatimJson(event.note) && isVerbatimJson(event.previousHash) && isVerbatimJson(event.recordedAtUtc)) {
        QByteArray out;
        out.reserve(120 + event.action.size() + event.actor.size() + event.featureId.size() + event.note.size()
                    + event.previousHash.size() + event.recordedAtUtc.size());
        appendMember(out, "{\"action\":\"", event.action);
        appendMember(out, "\",\"actor\":\"", event.actor);
        appendMember(out, "\",\"featureId\":\"", event.featureId);
        appendMember(out, "\",\"note\":\"", event.note);
        appendMember(out, "\",\"previousHash\":\"", event.previousHash);
        appendMember(out, "\",\"recordedAtUtc\":\"", event.recordedAtUtc);
        out.append("\",\"sequence\":");
        out.append(QByteArray::number(static_cast<qint64>(event.sequence)));
        out.append('}');
        return out;
    }
    return Core::Serialization::JsonText::write(QJsonDocument(hashedMembers(event)), QJsonDocument::Compact);
}

QString eventHash(const AiQaAuditEvent& event)
{
    const QByteArray digest = QCryptographicHash::hash(canonicalText(event), QCryptographicHash::Sha256);
    static constexpr char16_t Digits[] = u"0123456789abcdef";
    QString hex(digest.size() * 2, Qt::Uninitialized);
    char16_t* target = reinterpret_cast<char16_t*>(hex.data());
    for (const char byte : digest) {
        const auto value = static_cast<unsigned char>(byte);
        *target++ = Digits[value >> 4];
        *target++ = Digits[value & 0x0F];
    }
    return hex;
}

bool isValid(const QList<AiQaAuditEvent>& trail)
{
    std::int64_t expectedSequence = 1;
    QString expectedPrevious;
    for (const AiQaAuditEvent& event : trail) {
        if (event.sequence != expectedSequence || event.previousHash != expectedPrevious
            || event.hash != eventHash(event))
            return false;
        ++expectedSequence;
        expectedPrevious = event.hash;
    }
    return true;
}

} // namespace AiQaAuditChain

} // namespace Vantrel::Analysis
