#pragma once

#include "ai/runtime/AiOutputDecoderSettings.h"
#include "ai/runtime/AiTensor.h"

#include "vantrel.ai_export.h"

namespace Vantrel::AI {

// Turns a model output into blendable values (activation or channel softmax, optionally one
// channel) and thresholds values into a 0/1 mask.
class VANTREL_AI_EXPORT AiOutputDecoder
{
public:
    static AiTensor decode(const AiTensor& tensor, const AiOutputDecoderSpec& spec);
    static AiTensor threshold(const AiTensor& tensor, double threshold);
};

} // namespace Vantrel::AI
