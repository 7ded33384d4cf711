#pragma once

#include "ai/runtime/AiDetection.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiGeoreferencedDetection.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// Detections over a raster, boxes in raster pixels; defaults kept when cancelled.
struct VANTREL_AI_EXPORT AiRasterObjectDetectionResult
{
    QList<AiDetection> detections;
    AiExecutionProvider provider = AiExecutionProvider::CPU;
    std::int64_t elapsedMilliseconds = 0;
    QList<AiDetection> pixelDetections;
    QList<AiGeoreferencedDetection> georeferencedDetections;
    std::int32_t rasterWidth = 0;
    std::int32_t rasterHeight = 0;
    QList<double> geoTransform;
    QString projectionWkt;
    bool cancelled = false;

    AiRasterObjectDetectionResult();
    AiRasterObjectDetectionResult(const AiRasterObjectDetectionResult& other);
    AiRasterObjectDetectionResult(AiRasterObjectDetectionResult&& other) noexcept;
    AiRasterObjectDetectionResult& operator=(const AiRasterObjectDetectionResult& other);
    AiRasterObjectDetectionResult& operator=(AiRasterObjectDetectionResult&& other) noexcept;
    ~AiRasterObjectDetectionResult();
};

} // namespace Vantrel::AI
