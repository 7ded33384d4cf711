#pragma once

#include "analysis/engine/AnalysisResult.h"
#include "analysis/materialize/AnalysisLayerMaterializationResult.h"
#include "analysis/materialize/AnalysisLayerMaterializerOptions.h"
#include "vantrel.analysis_export.h"

namespace Vantrel::Analysis {

// Turns the rows of a successful analysis into an in-memory vector layer: one feature
// per row with decodable WKB, the other columns as attributes with inferred types.
class VANTREL_ANALYSIS_EXPORT AnalysisLayerMaterializer {
public:
    AnalysisLayerMaterializer() = delete;

    // std::invalid_argument for a failed result; std::runtime_error for a bad row
    // unless skipInvalidGeometries is set.
    static AnalysisLayerMaterializationResult materialize(const AnalysisResult& result,
                                                          const AnalysisLayerMaterializerOptions& options);
};

} // namespace Vantrel::Analysis
