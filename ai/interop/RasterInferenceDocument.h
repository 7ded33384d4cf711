#pragma once

// VantrelAI_RunRasterInference's request reader and document builder.

#include "ai/interop/VantrelAI.h"

#include "ai/runtime/AiClassColor.h"
#include "ai/runtime/AiModelManifest.h"
#include "ai/runtime/AiRasterInferenceRequest.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

namespace Vantrel::AI {

// A request as read before the run, with the package manifest it was filled from (a
// default manifest without a package).
struct RasterInferenceCall
{
    AiRasterInferenceRequest request;
    AiModelManifest manifest;
};

// A non-array is empty; elements read with default 0 (0.0).
VANTREL_AI_EXPORT QList<int> jsonIntList(const QJsonValue& value);
VANTREL_AI_EXPORT QList<double> jsonDoubleList(const QJsonValue& value);

// Reads rasterPath to normalization: opens the package when "modelPackagePath" is present
// (whatever its value) and fills the request from it first, then lets request keys
// override. Throws for a package with validation errors and an unknown provider.
VANTREL_AI_EXPORT RasterInferenceCall readRasterInferenceRequest(const QJsonObject& object);

// "classPalette": every element an object (else empty), code/red/green/blue as integers.
VANTREL_AI_EXPORT QList<AiClassColor> readClassPalette(const QJsonValue& value);

// The builder run under runInteropCall: reads, runs on the isolated worker, remaps, writes
// the GeoTIFF and then the preview, and answers.
VANTREL_AI_EXPORT QJsonObject rasterInferenceDocument(const wchar_t* requestJson, AiRasterProgressCallback progress,
                                                      void* userData);

} // namespace Vantrel::AI
