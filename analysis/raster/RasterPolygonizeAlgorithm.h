#pragma once

#include "analysis/engine/AnalysisProgress.h"
#include "analysis/raster/RasterPolygonizeRequest.h"
#include "analysis/raster/RasterPolygonizeResult.h"
#include "core/foundation/operations/OperationCancellationToken.h"
#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.analysis_export.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel::Analysis {

// Regions of one raster band to cleaned polygons carrying their pixel value, written to
// a vector file (run) or an in-memory layer (runToMemory). Runs on the calling thread.
class VANTREL_ANALYSIS_EXPORT RasterPolygonizeAlgorithm {
public:
    struct VANTREL_ANALYSIS_EXPORT MemoryResult {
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

        MemoryResult();
        MemoryResult(MemoryResult&& other) noexcept;
        MemoryResult& operator=(MemoryResult&& other) noexcept;
        MemoryResult(const MemoryResult&) = delete;
        MemoryResult& operator=(const MemoryResult&) = delete;
        ~MemoryResult();
    };

    RasterPolygonizeAlgorithm() = delete;

    static RasterPolygonizeResult run(const RasterPolygonizeRequest& request,
                                      const Core::Operations::OperationCancellationToken& cancellation,
                                      std::function<void(const AnalysisProgress&)> progress);
    static MemoryResult runToMemory(const RasterPolygonizeRequest& request,
                                    const Core::Operations::OperationCancellationToken& cancellation,
                                    std::function<void(const AnalysisProgress&)> progress);
};

} // namespace Vantrel::Analysis
