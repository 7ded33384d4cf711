#pragma once

#include "analysis/ai/AiInstanceVectorizationRequest.h"
#include "analysis/ai/AiInstanceVectorizationResult.h"
#include "analysis/engine/AnalysisProgress.h"
#include "core/foundation/operations/OperationCancellationToken.h"
#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.analysis_export.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel::Analysis {

// Instance segmentation to polygons: the model's label raster is written as a GeoTIFF and its
// labels 1..count are polygonised, each polygon carrying its instance number. Runs on the
// calling thread; progress is 0-75 inference, 76 writing, 80-100 polygonisation.
class VANTREL_ANALYSIS_EXPORT AiInstanceVectorizationAlgorithm {
public:
    struct VANTREL_ANALYSIS_EXPORT MemoryResult {
        AI::AiInstanceSegmentationResult segmentation;
        std::unique_ptr<Core::Layers::GisLayerVector> layer;
        QString coordinateSystemWkt;
        std::int64_t polygonCount = 0;
        int width = 0;
        int height = 0;
        std::int64_t invalidGeometryCount = 0;
        std::int64_t repairedGeometryCount = 0;
        std::int64_t skippedGeometryCount = 0;
        std::int64_t transformedGeometryCount = 0;
        QStringList warnings;
        QString labelRasterPath;
        bool labelRasterTemporary = false;

        MemoryResult();
        MemoryResult(MemoryResult&& other) noexcept;
        MemoryResult& operator=(MemoryResult&& other) noexcept;
        MemoryResult(const MemoryResult&) = delete;
        MemoryResult& operator=(const MemoryResult&) = delete;
        ~MemoryResult();
    };

    AiInstanceVectorizationAlgorithm() = delete;

    // Into the vector file of `outputPath`.
    static AiInstanceVectorizationResult run(const AiInstanceVectorizationRequest& request,
                                             const Core::Operations::OperationCancellationToken& cancellation,
                                             std::function<void(const AnalysisProgress&)> progress);
    // Into an in-memory layer; no instances fail before any label raster is written.
    static MemoryResult runToMemory(const AiInstanceVectorizationRequest& request,
                                    const Core::Operations::OperationCancellationToken& cancellation,
                                    std::function<void(const AnalysisProgress&)> progress);
};

} // namespace Vantrel::Analysis
