#pragma once

#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.analysis_export.h"

#include <QStringList>

#include <memory>

namespace Vantrel::Analysis {

// Owns the layer; movable, not copyable.
struct VANTREL_ANALYSIS_EXPORT AnalysisLayerMaterializationResult {
    std::unique_ptr<Core::Layers::GisLayerVector> layer;
    int sourceRowCount = 0;
    int materializedCount = 0;
    int skippedCount = 0;
    QStringList warnings; // one per skipped row, in row order

    AnalysisLayerMaterializationResult();
    AnalysisLayerMaterializationResult(AnalysisLayerMaterializationResult&& other) noexcept;
    AnalysisLayerMaterializationResult& operator=(AnalysisLayerMaterializationResult&& other) noexcept;
    AnalysisLayerMaterializationResult(const AnalysisLayerMaterializationResult&) = delete;
    AnalysisLayerMaterializationResult& operator=(const AnalysisLayerMaterializationResult&) = delete;
    ~AnalysisLayerMaterializationResult();
};

} // namespace Vantrel::Analysis
