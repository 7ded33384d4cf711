#pragma once

#include "analysis/engine/AnalysisProgress.h"
#include "analysis/raster/ChangeDetectionRequest.h"
#include "analysis/raster/ChangeDetectionResult.h"
#include "core/foundation/operations/OperationCancellationToken.h"
#include "vantrel.analysis_export.h"

#include <functional>

namespace Vantrel::Analysis {

// Two dates of one area to change polygons: the after (and probability) raster is resampled
// onto the before grid, pixels are classified, and the class raster is polygonised.
class VANTREL_ANALYSIS_EXPORT ChangeDetectionAlgorithm {
public:
    ChangeDetectionAlgorithm() = delete;

    static ChangeDetectionResult runToMemory(const ChangeDetectionRequest& request,
                                             const Core::Operations::OperationCancellationToken& cancellation,
                                             std::function<void(const AnalysisProgress&)> progress);

    // Test hook: called with the reserved class-raster path before GDAL writes to it.
    static void setClassRasterObserver(std::function<void(const QString&)> observer);
};

} // namespace Vantrel::Analysis
