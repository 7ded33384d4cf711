#pragma once

#include "analysis/engine/AnalysisEnums.h"
#include "analysis/engine/AnalysisExecutionAttempt.h"
#include "analysis/engine/AnalysisExecutionPlan.h"
#include "vantrel.analysis_export.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace Vantrel::Analysis {

// Outcome of an analysis; failure and cancellation are carried here, not thrown.
struct VANTREL_ANALYSIS_EXPORT AnalysisResult {
    bool succeeded = false;
    bool cancelled = false;
    AnalysisBackend backend = AnalysisBackend::Native;
    AnalysisExecutionPlan plan;
    QMap<QString, QVariant> output;
    QList<AnalysisExecutionAttempt> attempts;
    QString message;

    AnalysisResult();
    AnalysisResult(const AnalysisResult& other);
    AnalysisResult(AnalysisResult&& other) noexcept;
    AnalysisResult& operator=(const AnalysisResult& other);
    AnalysisResult& operator=(AnalysisResult&& other) noexcept;
    ~AnalysisResult();
};

} // namespace Vantrel::Analysis
