#include "ai/interop/VlmCatalogQueryDocument.h"

#include "ai/interop/InteropCall.h"

#include "ai/vision/AiVlmCatalogPrototype.h"

#include <QJsonArray>

#include <cmath>
#include <cwchar>
#include <limits>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

constexpr char kUnknownModeText[] = "VLM query mode must be search, caption, question-answer or detection.";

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
    // Measured before the text is converted and parsed: a host's catalog must
    // not make the library hold hundreds of megabytes.
    if (catalogJson && wcsnlen(catalogJson, std::size_t(kMaxVlmCatalogCharacters) + 1) > std::size_t(kMaxVlmCatalogCharacters))
        throw std::invalid_argument("VLM catalog JSON must not be longer than 16777216 characters.");
    const QJsonObject catalog = parseRequestObject(catalogJson);
    const QJsonArray elements = catalog.value(key("items")).toArray();
    if (elements.size() > AiVlmCatalogPrototype::kMaxItems)
        throw std::invalid_argument("VLM catalog must not hold more than 10000 items.");
    QList<AiVlmCatalogItem> items;
    items.reserve(elements.size());
    for (const QJsonValue element : elements)
        items.append(itemFrom(element.toObject()));
    return items;
}

AiVlmQueryRequest parseVlmQueryRequest(const wchar_t* queryJson)
{
    const QJsonObject query = parseRequestObject(queryJson);
    AiVlmQueryRequest request;
    // A mode the library does not know is refused: answering it as a search
    // would report a wrong kind of answer as a success.
    const QJsonValue modeValue = query.value(key("mode"));
    if (!modeValue.isUndefined() && !modeValue.isNull() && !modeValue.isString())
        throw std::invalid_argument(kUnknownModeText);
    const QString mode = modeValue.toString().toLower();
    if (mode == QLatin1String("caption"))
        request.mode = AiVlmQueryMode::Caption;
    else if (mode == QLatin1String("question-answer"))
        request.mode = AiVlmQueryMode::QuestionAnswer;
    else if (mode == QLatin1String("detection"))
        request.mode = AiVlmQueryMode::Detection;
    else if (mode.isEmpty() || mode == QLatin1String("search"))
        request.mode = AiVlmQueryMode::Search;
    else
        throw std::invalid_argument(kUnknownModeText);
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
