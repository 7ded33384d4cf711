#include "analysis/engine/AnalysisBackendProvider.h"

namespace Vantrel::Analysis {

AnalysisBackendProvider::~AnalysisBackendProvider() = default;

} // namespace Vantrel::Analysis
