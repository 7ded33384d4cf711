#include "ai/interop/VlmCatalogQueryDocument.h"

#include "ai/interop/InteropCall.h"

#include "ai/vision/AiVlmCatalogPrototype.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace Vantrel::AI {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

AiVlmDetection detectionFrom(const QJsonObject& object)
{
    AiVlmDetection detection;
    detection.label = object.value(key("label")).toString();
    detection.confidence = object.value(key("confidence")).toDouble(0.0);
    detection.extent = parseVlmGeoExtent(object.value(key("extent")).toObject());
    return detection;
}

AiVlmCatalogItem itemFrom(const QJsonObject& object)
{
    AiVlmCatalogItem item;
    item.itemId = object.value(key("id")).toString();
    item.rasterPath = object.value(key("rasterPath")).toString();
    item.crs = object.value(key("crs")).toString();
    item.extent = parseVlmGeoExtent(object.value(key("extent")).toObject());
    item.caption = object.value(key("caption")).toString();
    for (const QJsonValue tag : object.value(key("tags")).toArray())
        item.tags.append(tag.toString());
    const QJsonObject answers = object.value(key("questionAnswers")).toObject();
    for (auto it = answers.begin(); it != answers.end(); ++it)
        item.questionAnswers.insert(it.key(), it.value().toString());
    for (const QJsonValue detection : object.value(key("detections")).toArray())
        item.detections.append(detectionFrom(detection.toObject()));
    item.modelId = object.value(key("modelId")).toString();
    item.modelVersion = object.value(key("modelVersion")).toString();
    item.modelSha256 = object.value(key("modelSha256")).toString();
    return item;
}

// A number too large for an int is out of range, not the default: the query then refuses it.
std::int32_t maximumResultsFrom(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::abs(number) > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            return 0;
    }
    return value.toInt(5);
}

} // namespace

AiVlmGeoExtent parseVlmGeoExtent(const QJsonObject& extent)
{
    AiVlmGeoExtent result;
    result.minimumX = extent.value(key("minimumX")).toDouble(0.0);
    result.minimumY = extent.value(key("minimumY")).toDouble(0.0);
    result.maximumX = extent.value(key("maximumX")).toDouble(0.0);
    result.maximumY = extent.value(key("maximumY")).toDouble(0.0);
    return result;
}

QList<AiVlmCatalogItem> parseVlmCatalogItems(const wchar_t* catalogJson)
{
    const QJsonObject catalog = parseRequestObject(catalogJson);
    QList<AiVlmCatalogItem> items;
    for (const QJsonValue element : catalog.value(key("items")).toArray())
        items.append(itemFrom(element.toObject()));
    return items;
}

AiVlmQueryRequest parseVlmQueryRequest(const wchar_t* queryJson)
{
    const QJsonObject query = parseRequestObject(queryJson);
    AiVlmQueryRequest request;
    const QString mode = query.value(key("mode")).toString().toLower();
    if (mode == QLatin1String("caption"))
        request.mode = AiVlmQueryMode::Caption;
    else if (mode == QLatin1String("question-answer"))
        request.mode = AiVlmQueryMode::QuestionAnswer;
    else if (mode == QLatin1String("detection"))
        request.mode = AiVlmQueryMode::Detection;
    else
        request.mode = AiVlmQueryMode::Search;
    request.text = query.value(key("text")).toString();
    request.itemId = query.value(key("itemId")).toString();
    request.maximumResults = maximumResultsFrom(query.value(key("maximumResults")));
    request.minimumConfidence = query.value(key("minimumConfidence")).toDouble(0.5);
    return request;
}

QJsonObject vlmCatalogQueryDocument(const wchar_t* catalogJson, const wchar_t* queryJson)
{
    const AiVlmCatalogPrototype catalog(parseVlmCatalogItems(catalogJson));
    const AiVlmQueryRequest request = parseVlmQueryRequest(queryJson);
    QJsonArray results;
    for (const AiVlmQueryResult& result : catalog.query(request))
        results.append(result.toJson());
    return QJsonObject{{key("schemaVersion"), QStringLiteral("1.0")},
                       {key("catalogSize"), catalog.catalogSize()},
                       {key("results"), results}};
}

} // namespace Vantrel::AI
