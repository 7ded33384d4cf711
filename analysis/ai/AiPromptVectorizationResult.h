#pragma once

#include "ai/runtime/AiPromptSegmentationResult.h"
#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.analysis_export.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace Vantrel::Analysis {

// The segmentation (mask first) followed by the polygons made from it. The polygon fields
// `width`, `height` and `warnings` hide the segmentation's own, which stay reachable through
// the base class.
struct VANTREL_ANALYSIS_EXPORT AiPromptVectorizationResult : AI::AiPromptSegmentationResult {
    std::unique_ptr<Core::Layers::GisLayerVector> layer;
    QString coordinateSystemWkt;
    std::int64_t polygonCount = 0;
    int width = 0;
    int height = 0;
    std::int64_t invalidGeometryCount = 0;
    std::int64_t repairedGeometryCount = 0;
    std::int64_t skippedGeometryCount = 0;
    std::int64_t transformedGeometryCount = 0;
    QStringList warnings;

    AiPromptVectorizationResult();
    AiPromptVectorizationResult(AiPromptVectorizationResult&& other) noexcept;
    AiPromptVectorizationResult& operator=(AiPromptVectorizationResult&& other) noexcept;
    AiPromptVectorizationResult(const AiPromptVectorizationResult&) = delete;
    AiPromptVectorizationResult& operator=(const AiPromptVectorizationResult&) = delete;
    ~AiPromptVectorizationResult();
};

} // namespace Vantrel::Analysis
