#include "viewer3d/scene/SceneTimeFilter.h"

#include "viewer3d/scene/CityGmlDate.h"
#include "viewer3d/scene/Feature.h"

#include <QRegularExpression>

#include <optional>
#include <stdexcept>

namespace Vantrel3D {

namespace {

// Null: no time. Invalid: a text that is not a time (the feature fails).
std::optional<QDateTime> attributeTime(const QHash<QString, QVariant>& attributes, const QString& field)
{
    const auto found = attributes.constFind(field);
    if (found == attributes.constEnd() || found.value().isNull())
        return QDateTime();
    const QString text = found.value().toString().trimmed();
    if (text.isEmpty())
        return QDateTime();
    const QDateTime time = parseFeatureTime(text);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace

void SceneTimeFilter::validate() const
{
    if (!enabled)
        return;
    const QString from = fromField.trimmed();
    const QString to = toField.trimmed();
    if (!instant.isValid() || from.isEmpty() || to.isEmpty() || fromField == toField)
        throw std::invalid_argument("Time filter requires an instant and distinct validity fields");
}

bool SceneTimeFilter::matchesAttributes(const QHash<QString, QVariant>& attributes) const
{
    if (!enabled)
        return true;
    validate();
    const std::optional<QDateTime> from = attributeTime(attributes, fromField);
    const std::optional<QDateTime> to = attributeTime(attributes, toField);
    if (!from || !to)
        return false;
    if (from->isValid() && to->isValid() && *from >= *to)
        return false;
    if (from->isValid() && *from > instant)
        return false;
    return !to->isValid() || instant < *to;
}

bool SceneTimeFilter::matches(const Feature& feature) const
{
    return matchesAttributes(feature.attributes);
}

QDateTime parseFeatureTime(const QString& text)
{
    const QString s = text.trimmed();
    const bool dateOnly = s.size() <= 10 || s.at(10) == QLatin1Char('Z') || s.at(10) == QLatin1Char('+')
        || s.at(10) == QLatin1Char('-');
    if (dateOnly)
        return citygml_detail::parseDate(s);
    static const QRegularExpression zone(QStringLiteral("(Z|[+-][0-9]{2}:[0-9]{2})\\z"));
    if (!zone.match(s).hasMatch())
        return {};
    const QDateTime time = QDateTime::fromString(s, Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}

SceneTimeFilter readSceneTimeJson(const QJsonValue& value)
{
    SceneTimeFilter filter;
    if (value.isUndefined())
        return filter;
    if (!value.isObject())
        throw std::invalid_argument("Invalid project time filter");
    const QJsonObject object = value.toObject();
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    const QJsonValue instant = object.value(QLatin1String("instant"));
    const QJsonValue from = object.value(QLatin1String("fromField"));
    const QJsonValue to = object.value(QLatin1String("toField"));
    if (!enabled.isBool() || !instant.isString() || !from.isString() || !to.isString())
        throw std::invalid_argument("Invalid project time fields");
    filter.enabled = enabled.toBool();
    filter.instant = parseFeatureTime(instant.toString());
    filter.fromField = from.toString();
    filter.toField = to.toString();
    filter.validate();
    return filter;
}

QJsonObject sceneTimeJson(const SceneTimeFilter& filter)
{
    filter.validate();
    return QJsonObject{{QLatin1String("enabled"), filter.enabled},
        {QLatin1String("instant"),
            filter.instant.isValid() ? filter.instant.toUTC().toString(Qt::ISODateWithMs) : QString()},
        {QLatin1String("fromField"), filter.fromField}, {QLatin1String("toField"), filter.toField}};
}

} // namespace Vantrel3D
