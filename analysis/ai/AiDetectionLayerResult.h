#pragma once

#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.analysis_export.h"

#include <QStringList>

#include <cstdint>
#include <memory>

namespace Vantrel::Analysis {

// The footprint layer of a detection list; move-only, the layer is the caller's.
struct VANTREL_ANALYSIS_EXPORT AiDetectionLayerResult {
    std::unique_ptr<Core::Layers::GisLayerVector> layer;
    std::int32_t featureCount = 0;
    std::int32_t skippedCount = 0; // featureCount + skippedCount = detections given
    QStringList warnings;

    AiDetectionLayerResult();
    AiDetectionLayerResult(AiDetectionLayerResult&& other) noexcept;
    AiDetectionLayerResult& operator=(AiDetectionLayerResult&& other) noexcept;
    AiDetectionLayerResult(const AiDetectionLayerResult&) = delete;
    AiDetectionLayerResult& operator=(const AiDetectionLayerResult&) = delete;
    ~AiDetectionLayerResult();
};

} // namespace Vantrel::Analysis
