#pragma once

#include "analysis/engine/AnalysisEnums.h"
#include "vantrel.analysis_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

// One back end that the executor ran.
struct VANTREL_ANALYSIS_EXPORT AnalysisExecutionAttempt {
    AnalysisBackend backend = AnalysisBackend::Native;
    bool succeeded = false;
    QString message;
    std::int64_t elapsedMilliseconds = 0;

    AnalysisExecutionAttempt();
    AnalysisExecutionAttempt(const AnalysisExecutionAttempt& other);
    AnalysisExecutionAttempt(AnalysisExecutionAttempt&& other) noexcept;
    AnalysisExecutionAttempt& operator=(const AnalysisExecutionAttempt& other);
    AnalysisExecutionAttempt& operator=(AnalysisExecutionAttempt&& other) noexcept;
    ~AnalysisExecutionAttempt();
};

} // namespace Vantrel::Analysis
