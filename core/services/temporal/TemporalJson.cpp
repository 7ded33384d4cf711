#include "core/services/temporal/TemporalJson.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

namespace Vantrel::Core::Temporal {

QString TemporalJson::utcText(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime TemporalJson::parseUtc(const QString& text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}

std::optional<QJsonObject> TemporalJson::readObject(const QString& json)
{
    QJsonParseError error{};
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString TemporalJson::compact(const QJsonObject& object)
{
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact));
}

} // namespace Vantrel::Core::Temporal
