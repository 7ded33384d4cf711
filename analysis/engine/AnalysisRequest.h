#pragma once

#include "analysis/engine/AnalysisEnums.h"
#include "vantrel.analysis_export.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace Vantrel::Analysis {

// What a host asks the engine to run; field names are the keys of its JSON form.
struct VANTREL_ANALYSIS_EXPORT AnalysisRequest {
    AnalysisOperation operation = AnalysisOperation::AttributeFilter;
    AnalysisBackend backend = AnalysisBackend::Auto;
    AnalysisInputKind inputKind = AnalysisInputKind::Unknown;
    std::int64_t featureCount = 0;
    std::int64_t estimatedBytes = 0;
    bool remote = false;
    bool hasAttributeFilter = false;
    bool hasSpatialFilter = false;
    bool projectionRequired = false;
    std::int64_t maximumRowsTransferred = 0; // below 1: no limit
    std::int64_t maximumBytesTransferred = 0; // below 1: no limit
    bool allowMixedPlan = true;
    QString source;
    QMap<QString, QVariant> options;

    AnalysisRequest();
    AnalysisRequest(const AnalysisRequest& other);
    AnalysisRequest(AnalysisRequest&& other) noexcept;
    AnalysisRequest& operator=(const AnalysisRequest& other);
    AnalysisRequest& operator=(AnalysisRequest&& other) noexcept;
    ~AnalysisRequest();
};

} // namespace Vantrel::Analysis
