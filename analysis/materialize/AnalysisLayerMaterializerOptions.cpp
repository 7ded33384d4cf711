#include "analysis/materialize/AnalysisLayerMaterializerOptions.h"

namespace Vantrel::Analysis {

AnalysisLayerMaterializerOptions::AnalysisLayerMaterializerOptions() = default;
AnalysisLayerMaterializerOptions::AnalysisLayerMaterializerOptions(const AnalysisLayerMaterializerOptions& other) = default;
AnalysisLayerMaterializerOptions::AnalysisLayerMaterializerOptions(AnalysisLayerMaterializerOptions&& other) noexcept = default;
AnalysisLayerMaterializerOptions& AnalysisLayerMaterializerOptions::operator=(const AnalysisLayerMaterializerOptions& other) = default;
AnalysisLayerMaterializerOptions& AnalysisLayerMaterializerOptions::operator=(AnalysisLayerMaterializerOptions&& other) noexcept = default;
AnalysisLayerMaterializerOptions::~AnalysisLayerMaterializerOptions() = default;

} // namespace Vantrel::Analysis
