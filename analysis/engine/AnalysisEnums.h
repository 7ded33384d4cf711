#pragma once

#include "vantrel.analysis_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

// The values are part of the JSON interface: requests may name them by number.
enum class AnalysisBackend : std::int32_t {
    Auto = 0,
    Native = 1,
    DuckDb = 2,
    Gdal = 3,
};

enum class AnalysisOperation : std::int32_t {
    AttributeFilter = 0,
    SpatialFilter = 1,
    SpatialPredicate = 2,
    Buffer = 3,
    Intersection = 4,
    Union = 5,
    Aggregate = 6,
    Nearest = 7,
    Reproject = 8,
    Validate = 9,
};

enum class AnalysisInputKind : std::int32_t {
    Unknown = 0,
    MemoryVector = 1,
    VectorFile = 2,
    GeoParquet = 3,
    Raster = 4,
};

enum class AnalysisProgressStage : std::int32_t {
    Queued = 0,
    Planning = 1,
    Executing = 2,
    Completed = 3,
    Cancelled = 4,
    Failed = 5,
};

enum class AnalysisPlanKind : std::int32_t {
    Single = 0,
    Mixed = 1,
};

// Display names; "Unknown" for values outside the enumerations.
VANTREL_ANALYSIS_EXPORT QString analysisBackendName(AnalysisBackend backend);
VANTREL_ANALYSIS_EXPORT QString analysisOperationName(AnalysisOperation operation);
VANTREL_ANALYSIS_EXPORT QString analysisProgressStageName(AnalysisProgressStage stage);

} // namespace Vantrel::Analysis
