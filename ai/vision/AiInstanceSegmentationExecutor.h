#pragma once

#include "ai/runtime/AiDecodedRasterOutput.h"
#include "ai/runtime/AiInstanceSegmentationRequest.h"
#include "ai/runtime/AiInstanceSegmentationResult.h"
#include "ai/runtime/AiModelManifest.h"
#include "ai/runtime/AiRasterInferenceProgress.h"
#include "ai/runtime/AiTensor.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::AI {

// Instance labels from a raster and a package whose instance-separation materialization
// names the foreground decoder and, optionally, boundary and signed-distance decoders:
// one tiled inference for all of them, then AiInstanceSeparator.
class VANTREL_AI_EXPORT AiInstanceSegmentationExecutor
{
public:
    using ProgressFunction = std::function<void(const AiRasterInferenceProgress&)>;

    // Progress is the tiled inference's. A cancelled inference is no error: the result
    // carries the flag and no instances.
    static AiInstanceSegmentationResult run(const AiInstanceSegmentationRequest& request,
                                            ProgressFunction progress = {});

    // The decoder whose id equals id exactly; throws std::invalid_argument.
    static const AiOutputDecoderSpec& findDecoderById(const AiModelManifest& manifest, const QString& id);
    // The decoded raster of that decoder; throws std::runtime_error.
    static const AiDecodedRasterOutput& findDecodedOutput(const QList<AiDecodedRasterOutput>& outputs,
                                                          const QString& decoderId);
    // A [1, 1, H, W] Float32 tensor named after the decoder; empty for a cancelled output.
    // Throws std::runtime_error unless the raster is one Float32 band.
    static AiTensor decodedOutputTensor(const AiDecodedRasterOutput& output);
};

} // namespace Vantrel::AI
