#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace Vantrel::Core::Agent {

// JSON helpers shared by the operation language, its validation, the plan guard
// and the provenance store. Identifiers and record hashes are digests of the
// compact text, so every writer goes through compact() here.
class AgentJson
{
public:
    AgentJson() = delete;

    // Qt's compact writer: no white space, object keys in ascending order.
    static QByteArray compact(const QJsonObject& object);

    // Lowercase hexadecimal SHA-256 of the bytes.
    static QString sha256Hex(const QByteArray& bytes);

    // The object in the text, or nothing when the text is not a JSON object.
    static std::optional<QJsonObject> readObject(const QByteArray& json);

    // A non-array gives the empty set; a non-string element gives the empty string.
    static QSet<QString> stringSetFromJson(const QJsonValue& value);

    // A value that is not a string becomes the empty string.
    static QMap<QString, QString> stringMapFromJson(const QJsonObject& object);
    static QJsonObject stringMapToJson(const QMap<QString, QString>& map);
};

} // namespace Vantrel::Core::Agent
