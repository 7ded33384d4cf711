#pragma once

#include "ai/runtime/AiRasterObjectDetectionResult.h"
#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.analysis_export.h"

#include <QStringList>

#include <cstdint>
#include <memory>

namespace Vantrel::Analysis {

// The detection part first (a windowed run fills the pixel detections, provider, time, size,
// georeferencing and the cancelled flag only), then the layer; move-only.
struct VANTREL_ANALYSIS_EXPORT AiRasterObjectDetectionLayerResult : AI::AiRasterObjectDetectionResult {
    std::unique_ptr<Core::Layers::GisLayerVector> layer; // null when cancelled
    std::int32_t featureCount = 0;
    std::int32_t skippedCount = 0;
    QStringList warnings;

    AiRasterObjectDetectionLayerResult();
    AiRasterObjectDetectionLayerResult(AiRasterObjectDetectionLayerResult&& other) noexcept;
    AiRasterObjectDetectionLayerResult& operator=(AiRasterObjectDetectionLayerResult&& other) noexcept;
    AiRasterObjectDetectionLayerResult(const AiRasterObjectDetectionLayerResult&) = delete;
    AiRasterObjectDetectionLayerResult& operator=(const AiRasterObjectDetectionLayerResult&) = delete;
    ~AiRasterObjectDetectionLayerResult();
};

} // namespace Vantrel::Analysis
