#include "ai/vision/AiVlmCatalogPrototype.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel::AI {

namespace {

const QString kNotInCatalog = QStringLiteral("answer-not-in-evaluation-catalog");

AiVlmQueryMode knownMode(AiVlmQueryMode mode)
{
    switch (mode) {
    case AiVlmQueryMode::Caption:
    case AiVlmQueryMode::QuestionAnswer:
    case AiVlmQueryMode::Detection:
        return mode;
    default:
        return AiVlmQueryMode::Search;
    }
}

// Written so that NaN fails too.
bool withinUnitRange(double value)
{
    return value >= 0.0 && value <= 1.0;
}

void checkItem(const AiVlmCatalogItem& item, QSet<QString>& ids)
{
    if (item.itemId.trimmed().isEmpty() || ids.contains(item.itemId))
        throw std::invalid_argument("VLM catalog item IDs must be unique and non-empty.");
    ids.insert(item.itemId);
    if (!item.extent.isValid() || item.crs.trimmed().isEmpty())
        throw std::invalid_argument("VLM catalog spatial metadata is invalid.");
    for (const AiVlmDetection& detection : item.detections) {
        if (!withinUnitRange(detection.confidence) || !detection.extent.isValid())
            throw std::invalid_argument("VLM detection is invalid.");
    }
}

// Keys equal after trimming and lower-casing: the smallest key in code-unit order answers, so
// the answer does not depend on the hash order.
QString answerFor(const AiVlmCatalogItem& item, const QString& text)
{
    const QString question = text.trimmed().toLower();
    const QString* chosenKey = nullptr;
    const QString* chosenValue = nullptr;
    for (auto it = item.questionAnswers.cbegin(); it != item.questionAnswers.cend(); ++it) {
        if (it.key().trimmed().toLower() != question)
            continue;
        if (!chosenKey || it.key() < *chosenKey) {
            chosenKey = &it.key();
            chosenValue = &it.value();
        }
    }
    if (!chosenValue || chosenValue->isEmpty())
        return kNotInCatalog;
    return *chosenValue;
}

} // namespace

QString aiVlmQueryModeName(AiVlmQueryMode mode)
{
    switch (knownMode(mode)) {
    case AiVlmQueryMode::Caption:
        return QStringLiteral("caption");
    case AiVlmQueryMode::QuestionAnswer:
        return QStringLiteral("question-answer");
    case AiVlmQueryMode::Detection:
        return QStringLiteral("detection");
    default:
        return QStringLiteral("search");
    }
}

AiVlmCatalogPrototype::AiVlmCatalogPrototype(QList<AiVlmCatalogItem> items)
    : m_items(std::move(items))
{
    if (m_items.isEmpty())
        throw std::invalid_argument("VLM catalog must not be empty.");
    if (m_items.size() > kMaxItems)
        throw std::invalid_argument("VLM catalog must not hold more than 10000 items.");
    QSet<QString> ids;
    ids.reserve(m_items.size());
    for (const AiVlmCatalogItem& item : m_items)
        checkItem(item, ids);
}

int AiVlmCatalogPrototype::catalogSize() const
{
    return static_cast<int>(m_items.size());
}

QStringList AiVlmCatalogPrototype::tokens(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList kept;
    for (const QString& part : text.toLower().split(separators, Qt::SkipEmptyParts)) {
        if (part.size() >= 2 && !kept.contains(part))
            kept.append(part);
    }
    return kept;
}

double AiVlmCatalogPrototype::relevance(const AiVlmCatalogItem& item, const QStringList& queryTokens)
{
    if (queryTokens.isEmpty())
        return 0.0;
    const QString haystack = item.itemId + QLatin1Char(' ') + item.caption + QLatin1Char(' ')
                             + item.tags.join(QLatin1Char(' ')) + QLatin1Char(' ')
                             + item.questionAnswers.keys().join(QLatin1Char(' '));
    const QStringList itemTokens = tokens(haystack);
    const auto found = std::count_if(queryTokens.cbegin(), queryTokens.cend(),
                                     [&itemTokens](const QString& token) { return itemTokens.contains(token); });
    return static_cast<double>(found) / static_cast<double>(queryTokens.size());
}

QList<AiVlmQueryResult> AiVlmCatalogPrototype::query(const AiVlmQueryRequest& request) const
{
    if (request.maximumResults < 1 || request.maximumResults > 100)
        throw std::invalid_argument("VLM maximumResults must be between 1 and 100.");
    if (!withinUnitRange(request.minimumConfidence))
        throw std::invalid_argument("VLM minimumConfidence must be between zero and one.");
    QElapsedTimer timer;
    timer.start();
    const AiVlmQueryMode mode = knownMode(request.mode);
    const QStringList queryTokens = tokens(request.text);

    const auto cancelled = [&request] { return request.cancellationRequested && request.cancellationRequested(); };
    // Candidates in answer order with their relevance.
    std::vector<std::pair<double, const AiVlmCatalogItem*>> candidates;
    if (request.itemId.isEmpty()) {
        // Each item's relevance once, the cancellation asked between items: the ordering is
        // the long part of a query over a large catalog.
        candidates.reserve(std::size_t(m_items.size()));
        for (const AiVlmCatalogItem& item : m_items) {
            if (cancelled())
                throw std::runtime_error("VLM catalog query was cancelled.");
            candidates.emplace_back(relevance(item, queryTokens), &item);
        }
        std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first > b.first;
            return a.second->itemId < b.second->itemId;
        });
    } else {
        const auto found = std::find_if(m_items.cbegin(), m_items.cend(), [&request](const AiVlmCatalogItem& item) {
            return item.itemId == request.itemId;
        });
        if (found == m_items.cend())
            throw std::out_of_range("VLM catalog item was not found.");
        candidates.emplace_back(1.0, &*found);
    }

    QList<AiVlmQueryResult> results;
    for (const auto& [itemRelevance, item] : candidates) {
        if (cancelled())
            throw std::runtime_error("VLM catalog query was cancelled.");
        if (mode == AiVlmQueryMode::Search && itemRelevance <= 0.0)
            continue;

        AiVlmQueryResult result;
        result.itemId = item->itemId;
        result.relevance = itemRelevance;
        result.caption = item->caption;
        result.crs = item->crs;
        if (mode == AiVlmQueryMode::QuestionAnswer)
            result.answer = answerFor(*item, request.text);
        QJsonArray features;
        if (mode == AiVlmQueryMode::Detection) {
            for (const AiVlmDetection& detection : item->detections) {
                if (detection.confidence < request.minimumConfidence)
                    continue;
                result.detections.append(detection);
                features.append(QJsonObject{
                    {QStringLiteral("type"), QStringLiteral("Feature")},
                    {QStringLiteral("geometry"), detection.extent.toGeoJsonPolygon()},
                    {QStringLiteral("properties"), QJsonObject{{QStringLiteral("itemId"), item->itemId},
                                                               {QStringLiteral("label"), detection.label},
                                                               {QStringLiteral("confidence"), detection.confidence}}}});
            }
        }
        result.geoJson = QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                     {QStringLiteral("features"), features},
                                     {QStringLiteral("crs"), item->crs}};
        result.provenance = QJsonObject{{QStringLiteral("prototype"), QStringLiteral("bounded-catalog-v1")},
                                        {QStringLiteral("mode"), aiVlmQueryModeName(mode)},
                                        {QStringLiteral("modelId"), item->modelId},
                                        {QStringLiteral("modelVersion"), item->modelVersion},
                                        {QStringLiteral("modelSha256"), item->modelSha256},
                                        {QStringLiteral("deterministic"), true}};
        result.elapsedMicroseconds = timer.nsecsElapsed() / 1000;
        results.append(std::move(result));
        if (results.size() >= request.maximumResults)
            break;
    }
    return results;
}

AiVlmEvaluationReport AiVlmCatalogPrototype::evaluate(const QList<AiVlmEvaluationCase>& cases) const
{
    QElapsedTimer timer;
    timer.start();
    AiVlmEvaluationReport report;
    report.caseCount = static_cast<std::int32_t>(cases.size());
    for (const AiVlmEvaluationCase& evaluationCase : cases) {
        const QList<AiVlmQueryResult> results = query(evaluationCase);
        if (results.isEmpty())
            continue;
        const AiVlmQueryResult& first = results.first();
        const bool itemMatches = evaluationCase.expectedItemId.isEmpty() || first.itemId == evaluationCase.expectedItemId;
        const bool answerMatches =
            evaluationCase.expectedAnswer.isEmpty() || first.answer == evaluationCase.expectedAnswer;
        const bool countMatches = evaluationCase.expectedDetectionCount < 0
                                  || first.detections.size() == evaluationCase.expectedDetectionCount;
        if (itemMatches && answerMatches && countMatches)
            ++report.passedCount;
    }
    report.accuracy = report.caseCount > 0 ? static_cast<double>(report.passedCount) / report.caseCount : 0.0;
    report.elapsedMilliseconds = timer.elapsed();
    return report;
}

} // namespace Vantrel::AI
