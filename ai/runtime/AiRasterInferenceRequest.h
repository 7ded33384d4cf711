#pragma once

#include "ai/runtime/AiNormalization.h"
#include "ai/runtime/AiOutputDecoderSettings.h"
#include "ai/runtime/AiSessionOptions.h"
#include "ai/runtime/AiTileOptions.h"

#include "core/foundation/operations/OperationContext.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel::AI {

// One model over one raster. Copies share the operation context's cancellation source.
struct AiRasterInferenceRequest
{
    QString modelPath;
    QString modelId;
    QString modelVersion;
    QString modelRevision;
    QString modelSha256;
    QString rasterPath;
    QString inputName;
    QString outputName;
    QList<int> bands;
    AiTileOptions tiling;
    AiNormalization normalization;
    AiOutputDecoderSpec outputDecoder;
    AiSessionOptions sessionOptions;
    // 0 float bands; any other value a single-band Int32 class mask.
    std::int32_t outputMode = 1;
    std::function<bool()> cancellationRequested;
    Vantrel::Core::Operations::OperationContext operationContext;
};

} // namespace Vantrel::AI
