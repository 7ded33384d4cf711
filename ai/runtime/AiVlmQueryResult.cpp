#include "ai/runtime/AiVlmQueryResult.h"

#include <QJsonArray>

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmQueryResult::AiVlmQueryResult() = default;
AiVlmQueryResult::AiVlmQueryResult(const AiVlmQueryResult&) = default;
AiVlmQueryResult::AiVlmQueryResult(AiVlmQueryResult&&) noexcept = default;
AiVlmQueryResult& AiVlmQueryResult::operator=(const AiVlmQueryResult&) = default;
AiVlmQueryResult& AiVlmQueryResult::operator=(AiVlmQueryResult&&) noexcept = default;
AiVlmQueryResult::~AiVlmQueryResult() = default;

QJsonObject AiVlmQueryResult::toJson() const
{
    QJsonArray detectionList;
    for (const AiVlmDetection& detection : detections)
        detectionList.append(QJsonObject{{QStringLiteral("label"), detection.label},
                                         {QStringLiteral("confidence"), detection.confidence},
                                         {QStringLiteral("extent"), detection.extent.toGeoJsonPolygon()}});
    return QJsonObject{{QStringLiteral("itemId"), itemId},
                       {QStringLiteral("relevance"), relevance},
                       {QStringLiteral("caption"), caption},
                       {QStringLiteral("answer"), answer},
                       {QStringLiteral("crs"), crs},
                       {QStringLiteral("detections"), detectionList},
                       {QStringLiteral("geoJson"), geoJson},
                       {QStringLiteral("provenance"), provenance},
                       {QStringLiteral("elapsedMicroseconds"), static_cast<qint64>(elapsedMicroseconds)}};
}

} // namespace Vantrel::AI
