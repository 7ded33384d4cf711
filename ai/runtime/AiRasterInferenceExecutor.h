#pragma once

#include "ai/runtime/AiDecodedRasterOutput.h"
#include "ai/runtime/AiOutputDecoderSpec.h"
#include "ai/runtime/AiRasterInferenceProgress.h"
#include "ai/runtime/AiRasterInferenceRequest.h"
#include "ai/runtime/AiRasterInferenceResult.h"

#include "vantrel.ai_export.h"

#include <QList>

#include <functional>

namespace Vantrel::AI {

using AiRasterInferenceProgressCallback = std::function<void(const AiRasterInferenceProgress&)>;

// Runs an ONNX model over a raster of any size, tile by tile, blended back into full planes.
// Cancelled work comes back as a result with `cancelled` set; failures are exceptions.
class VANTREL_AI_EXPORT AiRasterInferenceExecutor
{
public:
    static AiRasterInferenceResult run(const AiRasterInferenceRequest& request,
                                       AiRasterInferenceProgressCallback progress = {});
    // Several decoded heads of one run per tile, each averaged into its own float raster.
    static QList<AiDecodedRasterOutput> runDecodedOutputs(const AiRasterInferenceRequest& request,
                                                          const QList<AiOutputDecoderSpec>& decoders,
                                                          AiRasterInferenceProgressCallback progress = {});
    // run() on one dedicated thread, joined before returning.
    static AiRasterInferenceResult runIsolated(const AiRasterInferenceRequest& request,
                                               AiRasterInferenceProgressCallback progress = {});
};

} // namespace Vantrel::AI
