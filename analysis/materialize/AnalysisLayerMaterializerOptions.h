#pragma once

#include "vantrel.analysis_export.h"

#include <QString>

namespace Vantrel::Analysis {

struct VANTREL_ANALYSIS_EXPORT AnalysisLayerMaterializerOptions {
    QString name = QStringLiteral("Analysis result");
    QString geometryColumn = QStringLiteral("geometry"); // preferred WKB column of a row
    bool buildSpatialIndex = true;
    bool skipInvalidGeometries = false; // warn and go on instead of failing

    AnalysisLayerMaterializerOptions();
    AnalysisLayerMaterializerOptions(const AnalysisLayerMaterializerOptions& other);
    AnalysisLayerMaterializerOptions(AnalysisLayerMaterializerOptions&& other) noexcept;
    AnalysisLayerMaterializerOptions& operator=(const AnalysisLayerMaterializerOptions& other);
    AnalysisLayerMaterializerOptions& operator=(AnalysisLayerMaterializerOptions&& other) noexcept;
    ~AnalysisLayerMaterializerOptions();
};

} // namespace Vantrel::Analysis
