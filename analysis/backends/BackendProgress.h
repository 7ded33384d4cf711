#pragma once

#include "analysis/engine/AnalysisProgress.h"

#include <QString>

#include <functional>

namespace Vantrel::Analysis {

// One Executing report of a back end, sent only when the callback is set.
void reportExecuting(const std::function<void(const AnalysisProgress&)>& progress, AnalysisBackend backend,
                     int percent, const QString& message);

} // namespace Vantrel::Analysis
