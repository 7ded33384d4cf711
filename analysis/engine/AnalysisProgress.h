#pragma once

#include "analysis/engine/AnalysisEnums.h"
#include "vantrel.analysis_export.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel::Analysis {

// Progress report of every long-running operation of the library.
struct VANTREL_ANALYSIS_EXPORT AnalysisProgress {
    AnalysisProgressStage stage = AnalysisProgressStage::Queued;
    std::int32_t percent = 0;
    AnalysisBackend backend = AnalysisBackend::Auto;
    QString message;

    AnalysisProgress();
    AnalysisProgress(const AnalysisProgress& other);
    AnalysisProgress(AnalysisProgress&& other) noexcept;
    AnalysisProgress& operator=(const AnalysisProgress& other);
    AnalysisProgress& operator=(AnalysisProgress&& other) noexcept;
    ~AnalysisProgress();
};

using AnalysisProgressCallback = std::function<void(const AnalysisProgress&)>;

} // namespace Vantrel::Analysis
