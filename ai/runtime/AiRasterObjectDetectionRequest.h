#pragma once

#include "ai/runtime/AiSessionOptions.h"

#include "core/foundation/operations/OperationContext.h"

#include "vantrel.ai_export.h"

#include <QString>

#include <functional>

namespace Vantrel::AI {

// Detection over a whole raster. Cancelled when the context or the query says so;
// copies share the context's cancellation token.
struct VANTREL_AI_EXPORT AiRasterObjectDetectionRequest
{
    QString modelPackagePath;
    QString rasterPath;
    AiSessionOptions sessionOptions;
    std::function<bool()> cancellationRequested;
    Vantrel::Core::Operations::OperationContext operationContext;

    AiRasterObjectDetectionRequest();
    AiRasterObjectDetectionRequest(const AiRasterObjectDetectionRequest& other);
    AiRasterObjectDetectionRequest(AiRasterObjectDetectionRequest&& other) noexcept;
    AiRasterObjectDetectionRequest& operator=(const AiRasterObjectDetectionRequest& other);
    AiRasterObjectDetectionRequest& operator=(AiRasterObjectDetectionRequest&& other) noexcept;
    ~AiRasterObjectDetectionRequest();
};

} // namespace Vantrel::AI
