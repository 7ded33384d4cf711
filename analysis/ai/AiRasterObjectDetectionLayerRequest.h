#pragma once

#include "ai/runtime/AiRasterObjectDetectionRequest.h"
#include "vantrel.analysis_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

// The detection settings (used as they are for every model run) and how the image is
// scanned and the detections become a layer.
struct VANTREL_ANALYSIS_EXPORT AiRasterObjectDetectionLayerRequest : AI::AiRasterObjectDetectionRequest {
    QString layerName = QStringLiteral("detections");
    bool buildSpatialIndex = true;
    std::int32_t windowSize = 0; // 0 or less: one run over the whole raster
    std::int32_t overlap = 0;    // 0 <= overlap < windowSize when windows are used
    double nmsThreshold = 0.3;   // same-class IoU above which the weaker box of two windows goes
};

} // namespace Vantrel::Analysis
