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
    return Core::Serialization::JsonText::write(QJsonDocument(hashedMembers(event)), QJsonDocument::Compact);
}

QString eventHash(const AiQaAuditEvent& event)
{
    return QString::fromLatin1(QCryptographicHash::hash(canonicalText(event), QCryptographicHash::Sha256).toHex());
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
