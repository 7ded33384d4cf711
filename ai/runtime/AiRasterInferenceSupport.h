#pragma once

#include "ai/runtime/AiRasterInferenceRequest.h"
#include "ai/runtime/AiRasterInferenceResult.h"
#include "ai/runtime/AiTensor.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// Pieces shared by the raster executor's entry points. Internal.
struct AiRasterInferenceSupport
{
    // FNV-1a of the 4-byte kernel thread id, least significant byte first, bit 63 cleared.
    static std::int64_t currentThreadHash();
    // Asks the context first, then the request's own query.
    static bool isCancelled(const AiRasterInferenceRequest& request);
    // Identity, source, runtime and options of the run; computes the model digest when absent.
    static void fillProvenance(AiInferenceExecutionProvenance& provenance, const AiRasterInferenceRequest& request,
                               const QList<int>& bands, const QString& projectionWkt, std::int32_t outputMode);
    // Output fields copied from a finished result.
    static void finishProvenance(AiRasterInferenceResult& result);
    // The named output, or the first when the name is empty.
    static const AiTensor& selectOutput(const QList<AiTensor>& outputs, const QString& name);
    static std::int32_t percent(std::int64_t done, std::int64_t total);
};

} // namespace Vantrel::AI
