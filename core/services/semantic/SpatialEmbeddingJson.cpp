#include "core/services/semantic/SpatialEmbeddingJson.h"

#include <QJsonArray>

#include <cmath>
#include <stdexcept>
#include <string>

namespace Vantrel::Core::Semantic {

namespace {

QList<float> embeddingFrom(const QJsonObject& object)
{
    const QJsonArray values = object.value(QLatin1String("embedding")).toArray();
    QList<float> embedding;
    embedding.reserve(values.size());
    for (const QJsonValue& value : values) {
        // Beyond the float range a value becomes infinite and is refused later.
        embedding.append(static_cast<float>(value.toDouble(0.0)));
    }
    return embedding;
}

Shapes::GisExtent extentFrom(const QJsonObject& object)
{
    const QJsonValue member = object.value(QLatin1String("extent"));
    const QJsonArray values = member.toArray();
    if (!member.isArray() || values.size() != 4)
        throw std::invalid_argument("Extent must contain xmin, ymin, xmax, ymax");
    return Shapes::GisExtent(values.at(0).toDouble(0.0), values.at(1).toDouble(0.0), values.at(2).toDouble(0.0),
                             values.at(3).toDouble(0.0));
}

// A member that is present must have its type: a wrong one is refused by
// name, never replaced by the default (which would filter nothing).
qint64 integerMember(const QJsonObject& object, const char* name, qint64 fallback)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return fallback;
    const double number = value.toDouble();
    if (!value.isDouble() || !std::isfinite(number) || std::floor(number) != number
        || std::fabs(number) > 9007199254740992.0)
        throw std::invalid_argument(std::string(name) + " must be an integer");
    return static_cast<qint64>(number);
}

double numberMember(const QJsonObject& object, const char* name, double fallback)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        throw std::invalid_argument(std::string(name) + " must be a number");
    return value.toDouble();
}

// Present only when the "time" object names a start; the ends parse as ISO 8601.
std::optional<Temporal::TemporalRange> timeFrom(const QJsonObject& object)
{
    const QJsonObject time = object.value(QLatin1String("time")).toObject();
    if (!time.contains(QLatin1String("startUtc")))
        return std::nullopt;
    Temporal::TemporalRange range;
    range.start = QDateTime::fromString(time.value(QLatin1String("startUtc")).toString(), Qt::ISODate);
    range.end = QDateTime::fromString(time.value(QLatin1String("endUtc")).toString(), Qt::ISODate);
    return range;
}

QJsonArray extentToJson(const Shapes::GisExtent& extent)
{
    return QJsonArray{extent.xMin(), extent.yMin(), extent.xMax(), extent.yMax()};
}

} // namespace

SpatialEmbeddingRecord SpatialEmbeddingJson::record(const QJsonObject& object)
{
    SpatialEmbeddingRecord record;
    record.id = object.value(QLatin1String("id")).toString();
    record.embedding = embeddingFrom(object);
    record.extent = extentFrom(object);
    record.crs = object.value(QLatin1String("crs")).toString();
    record.time = timeFrom(object);
    record.metadata = object.value(QLatin1String("metadata")).toObject().toVariantMap();
    return record;
}

SpatialEmbeddingQuery SpatialEmbeddingJson::query(const QJsonObject& object)
{
    SpatialEmbeddingQuery query;
    query.embedding = embeddingFrom(object);
    query.extent = extentFrom(object);
    query.crs = object.value(QLatin1String("crs")).toString();
    query.time = timeFrom(object);
    query.maximumResults = integerMember(object, "maximumResults", query.maximumResults);
    query.candidateBudget = integerMember(object, "candidateBudget", query.candidateBudget);
    query.minimumSimilarity = numberMember(object, "minimumSimilarity", query.minimumSimilarity);
    return query;
}

QJsonObject SpatialEmbeddingJson::result(const SpatialEmbeddingQueryResult& result)
{
    QJsonArray matches;
    for (const SpatialEmbeddingMatch& match : result.matches) {
        QJsonObject element;
        element.insert(QLatin1String("id"), match.id);
        element.insert(QLatin1String("similarity"), match.similarity);
        element.insert(QLatin1String("crs"), match.crs);
        element.insert(QLatin1String("extent"), extentToJson(match.extent));
        element.insert(QLatin1String("metadata"), QJsonObject::fromVariantMap(match.metadata));
        matches.append(element);
    }
    QJsonObject object;
    object.insert(QLatin1String("matches"), matches);
    object.insert(QLatin1String("candidatesExamined"), qint64(result.candidatesExamined));
    object.insert(QLatin1String("bucketCount"), qint64(result.bucketCount));
    object.insert(QLatin1String("crsRejected"), qint64(result.crsRejected));
    object.insert(QLatin1String("spatialRejected"), qint64(result.spatialRejected));
    object.insert(QLatin1String("temporalRejected"), qint64(result.temporalRejected));
    object.insert(QLatin1String("candidateBudgetReached"), result.candidateBudgetReached);
    return object;
}

} // namespace Vantrel::Core::Semantic
