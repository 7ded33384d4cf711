#pragma once

#include "vantrel.viewer3d_export.h"

#include <QJsonArray>

namespace Vantrel3D {

// The one gate for a project's saved analysis results (profiles, viewsheds,
// lines of sight, cut/fill): at most 32 records and 4 MiB of compact JSON,
// each record checked by kind. Returns when every record passes, else throws
// std::runtime_error "Invalid or oversized saved analysis result." at the
// first violation. Both the project reader and writer call it.
VANTREL_VIEWER3D_EXPORT void validateAnalysisResults(const QJsonArray& results);

} // namespace Vantrel3D
