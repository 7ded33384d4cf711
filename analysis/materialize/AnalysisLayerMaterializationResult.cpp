#include "analysis/materialize/AnalysisLayerMaterializationResult.h"

namespace Vantrel::Analysis {

AnalysisLayerMaterializationResult::AnalysisLayerMaterializationResult() = default;
AnalysisLayerMaterializationResult::AnalysisLayerMaterializationResult(AnalysisLayerMaterializationResult&& other) noexcept = default;
AnalysisLayerMaterializationResult& AnalysisLayerMaterializationResult::operator=(AnalysisLayerMaterializationResult&& other) noexcept = default;
AnalysisLayerMaterializationResult::~AnalysisLayerMaterializationResult() = default;

} // namespace Vantrel::Analysis
