#pragma once

#include "ai/runtime/AiInferenceResult.h"
#include "ai/runtime/AiModelManifest.h"
#include "ai/runtime/AiObjectDetectionResult.h"
#include "ai/runtime/AiSessionOptions.h"
#include "ai/runtime/AiTensor.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

namespace Vantrel::AI {

// Runs an object-detection package on ready-made input tensors and decodes the outputs
// that its manifest names by role ("boxes", "scores", "classes").
class VANTREL_AI_EXPORT AiObjectDetectionExecutor
{
public:
    static AiObjectDetectionResult decode(const AiModelManifest& manifest, const AiInferenceResult& inference);
    // One run without a run control: it cannot be cancelled.
    static AiObjectDetectionResult run(const QString& modelPackagePath, const QList<AiTensor>& inputs,
                                       const AiSessionOptions& sessionOptions);

    // The one output decoder whose trimmed, lower-cased "role" option equals role.
    static const AiOutputDecoderSpec& findDetectionDecoder(const AiModelManifest& manifest, const QString& role);
    // The first output named exactly tensorName; throws std::runtime_error when none is.
    static const AiTensor& findInferenceOutput(const AiInferenceResult& inference, const QString& tensorName);
};

} // namespace Vantrel::AI
