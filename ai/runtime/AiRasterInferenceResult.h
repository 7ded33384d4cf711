#pragma once

#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiInferenceExecutionProvenance.h"
#include "ai/runtime/AiTensorDataType.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// Band-sequential planes of 4-byte pixels with the input raster's georeferencing.
struct AiRasterInferenceResult
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bandCount = 0;
    AiTensorDataType dataType = AiTensorDataType::Float32;
    QByteArray data;
    QList<double> geoTransform;
    QString projectionWkt;
    std::int32_t processedTiles = 0;
    std::int64_t elapsedMilliseconds = 0;
    AiExecutionProvider provider = AiExecutionProvider::CPU;
    std::int64_t workerThreadId = 0;
    bool isolatedWorker = false;
    bool cancelled = false;
    std::int64_t peakMemoryBytes = 0;
    std::int64_t cancellationLatencyMilliseconds = 0;
    AiInferenceExecutionProvenance provenance;
};

} // namespace Vantrel::AI
