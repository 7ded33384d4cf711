#pragma once

#include "ai/runtime/AiSessionOptions.h"

#include "core/foundation/operations/OperationContext.h"

#include "vantrel.ai_export.h"

#include <QString>

#include <functional>

namespace Vantrel::AI {

// Instance segmentation over a whole raster; a separate type from the detection
// request although the fields are the same.
struct VANTREL_AI_EXPORT AiInstanceSegmentationRequest
{
    QString modelPackagePath;
    QString rasterPath;
    AiSessionOptions sessionOptions;
    std::function<bool()> cancellationRequested;
    Vantrel::Core::Operations::OperationContext operationContext;

    AiInstanceSegmentationRequest();
    AiInstanceSegmentationRequest(const AiInstanceSegmentationRequest& other);
    AiInstanceSegmentationRequest(AiInstanceSegmentationRequest&& other) noexcept;
    AiInstanceSegmentationRequest& operator=(const AiInstanceSegmentationRequest& other);
    AiInstanceSegmentationRequest& operator=(AiInstanceSegmentationRequest&& other) noexcept;
    ~AiInstanceSegmentationRequest();
};

} // namespace Vantrel::AI
