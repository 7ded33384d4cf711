#pragma once

#include "ai/runtime/AiClassColor.h"
#include "ai/runtime/AiDecodedRasterOutput.h"
#include "ai/runtime/AiOutputDecoderSettings.h"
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

    // Class indices 0..n-1 become codes[index]; other values stay. All or nothing.
    static void remapClassMask(AiRasterInferenceResult& result, const QList<int>& codes);
    // An RGB Float32 preview of a class mask; unknown classes are grey (128).
    static AiRasterInferenceResult colorizeClassMask(const AiRasterInferenceResult& mask,
                                                     const QList<AiClassColor>& palette);
    // A tiled, deflated GeoTIFF carrying the provenance and its digest. Written under a
    // temporary name and renamed, so a failure leaves an earlier file at path as it was.
    static void writeGeoTiff(const AiRasterInferenceResult& result, const QString& path);
};

} // namespace Vantrel::AI
