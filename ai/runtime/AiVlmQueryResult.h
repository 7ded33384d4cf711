#pragma once

#include "ai/runtime/AiVlmDetection.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// One answer of a catalog query.
struct VANTREL_AI_EXPORT AiVlmQueryResult
{
    QString itemId;
    double relevance = 0;
    QString caption;
    QString answer;
    QString crs;
    QList<AiVlmDetection> detections;
    QJsonObject geoJson;
    QJsonObject provenance;
    std::int64_t elapsedMicroseconds = 0;

    AiVlmQueryResult();
    AiVlmQueryResult(const AiVlmQueryResult& other);
    AiVlmQueryResult(AiVlmQueryResult&& other) noexcept;
    AiVlmQueryResult& operator=(const AiVlmQueryResult& other);
    AiVlmQueryResult& operator=(AiVlmQueryResult&& other) noexcept;
    ~AiVlmQueryResult();

    // Every field by name; detections as {"label", "confidence", "extent": polygon}.
    QJsonObject toJson() const;
};

} // namespace Vantrel::AI
