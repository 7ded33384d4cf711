#pragma once

#include "ai/runtime/AiVlmDetection.h"
#include "ai/runtime/AiVlmGeoExtent.h"

#include "vantrel.ai_export.h"

#include <QHash>
#include <QList>
#include <QString>

namespace Vantrel::AI {

// One catalog raster with its prepared captions, answers and detections.
struct VANTREL_AI_EXPORT AiVlmCatalogItem
{
    QString itemId;
    QString rasterPath;
    QString crs;
    AiVlmGeoExtent extent;
    QString caption;
    QList<QString> tags;
    QHash<QString, QString> questionAnswers;
    QList<AiVlmDetection> detections;
    QString modelId;
    QString modelVersion;
    QString modelSha256;

    AiVlmCatalogItem();
    AiVlmCatalogItem(const AiVlmCatalogItem& other);
    AiVlmCatalogItem(AiVlmCatalogItem&& other) noexcept;
    AiVlmCatalogItem& operator=(const AiVlmCatalogItem& other);
    AiVlmCatalogItem& operator=(AiVlmCatalogItem&& other) noexcept;
    ~AiVlmCatalogItem();
};

} // namespace Vantrel::AI
