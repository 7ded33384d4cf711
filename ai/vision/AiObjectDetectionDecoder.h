#pragma once

#include "ai/runtime/AiDetection.h"
#include "ai/runtime/AiObjectDetectionOptions.h"
#include "ai/runtime/AiTensor.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace Vantrel::AI {

// Turns the boxes, scores and classes tensors of a detection model into pixel-space
// detections: score filter, corner form, then greedy non-maximum suppression.
class VANTREL_AI_EXPORT AiObjectDetectionDecoder
{
public:
    // Highest score first, at most options.maximumDetections entries. Equal scores keep
    // their tensor order. A class value is rounded half away from zero and keeps its low
    // 32 bits; NaN, infinities and values outside the 64-bit range give class -1, which
    // names no label. Throws std::invalid_argument.
    static QList<AiDetection> decode(const AiTensor& boxes, const AiTensor& scores, const AiTensor& classes,
                                     const AiObjectDetectionOptions& options, const QList<QString>& labels);

    // Overlays a decoder's options map; a missing key leaves its field alone. Lenient
    // conversions, no validation: decode() reports what matters.
    static void applyDetectionOptions(AiObjectDetectionOptions& options, const QVariantMap& map);
};

} // namespace Vantrel::AI
