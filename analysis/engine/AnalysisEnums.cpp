#include "analysis/engine/AnalysisEnums.h"

namespace Vantrel::Analysis {

QString analysisBackendName(AnalysisBackend backend)
{
    switch (backend) {
    case AnalysisBackend::Auto: return QStringLiteral("Auto");
    case AnalysisBackend::Native: return QStringLiteral("Native");
    case AnalysisBackend::DuckDb: return QStringLiteral("DuckDB");
    case AnalysisBackend::Gdal: return QStringLiteral("GDAL");
    }
    return QStringLiteral("Unknown");
}

QString analysisOperationName(AnalysisOperation operation)
{
    switch (operation) {
    case AnalysisOperation::AttributeFilter: return QStringLiteral("Attribute filter");
    case AnalysisOperation::SpatialFilter: return QStringLiteral("Spatial filter");
    case AnalysisOperation::SpatialPredicate: return QStringLiteral("Spatial predicate");
    case AnalysisOperation::Buffer: return QStringLiteral("Buffer");
    case AnalysisOperation::Intersection: return QStringLiteral("Intersection");
    case AnalysisOperation::Union: return QStringLiteral("Union");
    case AnalysisOperation::Aggregate: return QStringLiteral("Aggregate");
    case AnalysisOperation::Nearest: return QStringLiteral("Nearest");
    case AnalysisOperation::Reproject: return QStringLiteral("Reproject");
    case AnalysisOperation::Validate: return QStringLiteral("Validate");
    }
    return QStringLiteral("Unknown");
}

QString analysisProgressStageName(AnalysisProgressStage stage)
{
    switch (stage) {
    case AnalysisProgressStage::Queued: return QStringLiteral("Queued");
    case AnalysisProgressStage::Planning: return QStringLiteral("Planning");
    case AnalysisProgressStage::Executing: return QStringLiteral("Executing");
    case AnalysisProgressStage::Completed: return QStringLiteral("Completed");
    case AnalysisProgressStage::Cancelled: return QStringLiteral("Cancelled");
    case AnalysisProgressStage::Failed: return QStringLiteral("Failed");
    }
    return QStringLiteral("Unknown");
}

} // namespace Vantrel::Analysis
