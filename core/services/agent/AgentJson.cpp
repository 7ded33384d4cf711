#include "core/services/agent/AgentJson.h"
#include "core/foundation/serialization/JsonText.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace Vantrel::Core::Agent {

QByteArray AgentJson::compact(const QJsonObject& object)
{
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact);
}

QString AgentJson::sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::optional<QJsonObject> AgentJson::readObject(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QSet<QString> AgentJson::stringSetFromJson(const QJsonValue& value)
{
    QSet<QString> set;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        set.insert(element.toString());
    return set;
}

QMap<QString, QString> AgentJson::stringMapFromJson(const QJsonObject& object)
{
    QMap<QString, QString> map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

QJsonObject AgentJson::stringMapToJson(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace Vantrel::Core::Agent
