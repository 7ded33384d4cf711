#pragma once

#include "ai/runtime/AiInstanceSeparationOptions.h"
#include "ai/runtime/AiInstanceSeparationResult.h"
#include "ai/runtime/AiTensor.h"

#include "vantrel.ai_export.h"

namespace Vantrel::AI {

// Splits a foreground probability raster into numbered instances: seeds inside objects
// (off the predicted boundary, far enough from the edge) grow over the foreground in a
// priority flood, foreground no seed reaches becomes instances of its own, small ones go.
class VANTREL_AI_EXPORT AiInstanceSeparator
{
public:
    // boundary and signedDistance may be null. Each raster is the last two dimensions of a
    // Float32 tensor whose other dimensions are 1, under 2^31 pixels, its data exactly
    // W * H floats. Throws std::invalid_argument before any work.
    static AiInstanceSeparationResult separate(const AiTensor& foreground, const AiTensor* boundary,
                                               const AiTensor* signedDistance,
                                               const AiInstanceSeparationOptions& options);
};

} // namespace Vantrel::AI
