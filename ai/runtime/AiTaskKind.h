#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

enum class AiTaskKind : std::int32_t {
    Unspecified = 0,
    Classification = 1,
    MultilabelClassification = 2,
    SemanticSegmentation = 3,
    PixelRegression = 4,
    ObjectDetection = 5,
    InstanceSegmentation = 6,
    ChangeDetection = 7,
    RasterTransform = 8,
};

VANTREL_AI_EXPORT QString aiTaskKindName(AiTaskKind value);

} // namespace Vantrel::AI
