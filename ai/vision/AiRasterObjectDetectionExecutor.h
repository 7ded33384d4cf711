#pragma once

#include "ai/runtime/AiModelManifest.h"
#include "ai/runtime/AiRasterObjectDetectionProgress.h"
#include "ai/runtime/AiRasterObjectDetectionRequest.h"
#include "ai/runtime/AiRasterObjectDetectionResult.h"

#include "vantrel.ai_export.h"

#include <cstdint>
#include <functional>

namespace Vantrel::AI {

// Object detection over a whole raster: one input tensor of the model's fixed size
// (resampled when the manifest asks for it), one model run, boxes scaled back to raster
// pixels and georeferenced. Tiling large images is the caller's business.
class VANTREL_AI_EXPORT AiRasterObjectDetectionExecutor
{
public:
    using ProgressFunction = std::function<void(const AiRasterObjectDetectionProgress&)>;

    // Reports 5, 20, 55 and 100 on the calling thread. Cancellation is looked at before the
    // raster is opened and before the model runs; the run itself is not cancellable.
    static AiRasterObjectDetectionResult run(const AiRasterObjectDetectionRequest& request,
                                             ProgressFunction progress = {});

    // Adds "imageWidth" and "imageHeight" to the detection decoders' options, each key only
    // when none of those decoders sets it already: the manifest's own size always wins.
    static void fillDetectionImageSize(AiModelManifest& manifest, std::int32_t width, std::int32_t height);
    // The operation context first, then the request's own query.
    static bool isRasterRunCancelled(const AiRasterObjectDetectionRequest& request);
};

} // namespace Vantrel::AI
