#include "analysis/engine/AnalysisPlanner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Vantrel::Analysis {

namespace {

constexpr double BytesPerRow = 96.0;
constexpr double AttributeSelectivity = 0.2;
constexpr double SpatialFactor = 0.15;
constexpr double LowestSelectivity = 0.01;
constexpr double BytesToMiB = 9.5367431640625e-07;
constexpr double RowsDivisor = 1000.0;
constexpr double RemotePenaltyPerMiB = 8.0;

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();

double operationWeight(AnalysisOperation operation)
{
    switch (operation) {
    case AnalysisOperation::AttributeFilter: return 0.35;
    case AnalysisOperation::SpatialFilter: return 0.5;
    case AnalysisOperation::SpatialPredicate: return 0.8;
    case AnalysisOperation::Buffer: return 1.5;
    case AnalysisOperation::Intersection: return 2.0;
    case AnalysisOperation::Union: return 2.4;
    case AnalysisOperation::Aggregate: return 0.65;
    case AnalysisOperation::Nearest: return 0.75;
    case AnalysisOperation::Reproject: return 1.2;
    default: return 1.0;
    }
}

double fixedOverhead(AnalysisBackend backend)
{
    switch (backend) {
    case AnalysisBackend::Native: return 1.0;
    case AnalysisBackend::DuckDb: return 18.0;
    case AnalysisBackend::Gdal: return 28.0;
    default: return 0.0;
    }
}

double engineFactor(AnalysisBackend backend, AnalysisInputKind inputKind)
{
    switch (backend) {
    case AnalysisBackend::Native: return 1.0;
    case AnalysisBackend::DuckDb: return inputKind == AnalysisInputKind::GeoParquet ? 0.12 : 0.45;
    case AnalysisBackend::Gdal: return inputKind == AnalysisInputKind::Raster ? 0.2 : 0.7;
    default: return 1.0;
    }
}

// Row counts come from host JSON, so huge values saturate instead of wrapping.
std::int64_t saturatingMultiply(std::int64_t value, std::int64_t factor)
{
    if (value > Int64Max / factor)
        return Int64Max;
    return value * factor;
}

// Half away from zero (std::llround), at least 1, saturated at the 64-bit maximum.
std::int64_t roundAtLeastOne(double value)
{
    if (!(value < 9223372036854775807.0))
        return Int64Max;
    return std::max<std::int64_t>(1, std::llround(value));
}

std::int64_t inputRows(const AnalysisRequest& request)
{
    return request.featureCount < 1 ? 1 : request.featureCount;
}

bool hasFilter(const AnalysisRequest& request)
{
    return request.hasAttributeFilter || request.hasSpatialFilter;
}

bool breaksLimits(const AnalysisRequest& request, std::int64_t rows, std::int64_t bytes)
{
    return (request.maximumRowsTransferred >= 1 && rows > request.maximumRowsTransferred)
        || (request.maximumBytesTransferred >= 1 && bytes > request.maximumBytesTransferred);
}

const AnalysisBackendCapability* findCapability(const QList<AnalysisBackendCapability>& capabilities,
                                                AnalysisBackend backend)
{
    for (const AnalysisBackendCapability& capability : capabilities) {
        if (capability.backend == backend)
            return &capability;
    }
    return nullptr;
}

} // namespace

QList<AnalysisBackendCapability> AnalysisPlanner::defaultCapabilities(bool duckDbAvailable, bool gdalAvailable)
{
    using Op = AnalysisOperation;
    using Kind = AnalysisInputKind;

    AnalysisBackendCapability native;
    native.backend = AnalysisBackend::Native;
    native.available = true;
    native.operations = {Op::SpatialFilter, Op::SpatialPredicate, Op::Buffer, Op::Intersection,
                         Op::Union, Op::Nearest, Op::Reproject, Op::Validate};
    native.inputKinds = {Kind::MemoryVector};

    AnalysisBackendCapability duckDb;
    duckDb.backend = AnalysisBackend::DuckDb;
    duckDb.available = duckDbAvailable;
    duckDb.operations = {Op::AttributeFilter, Op::SpatialFilter, Op::SpatialPredicate, Op::Aggregate, Op::Nearest};
    duckDb.inputKinds = {Kind::GeoParquet};
    duckDb.supportsRemote = true;
    duckDb.supportsPredicatePushdown = true;
    duckDb.supportsProjectionPushdown = true;

    AnalysisBackendCapability gdal;
    gdal.backend = AnalysisBackend::Gdal;
    gdal.available = gdalAvailable;
    gdal.operations = {Op::AttributeFilter, Op::SpatialFilter, Op::SpatialPredicate, Op::Reproject, Op::Validate};
    gdal.inputKinds = {Kind::VectorFile, Kind::GeoParquet, Kind::Raster};
    gdal.supportsRemote = true;
    gdal.supportsProjectionPushdown = true;

    return {native, duckDb, gdal};
}

namespace Planning {

AnalysisCostEstimate estimateBackendCost(const AnalysisRequest& request, const AnalysisBackendCapability& capability)
{
    AnalysisCostEstimate estimate;
    estimate.backend = capability.backend;
    estimate.supported = capability.supports(request);
    if (!estimate.supported) {
        estimate.score = std::numeric_limits<double>::infinity();
        estimate.reason = capability.available
            ? QStringLiteral("The backend does not support this operation and input combination.")
            : QStringLiteral("The backend is not available in this build.");
        return estimate;
    }

    const std::int64_t rows = inputRows(request);
    const std::int64_t bytes = std::max(request.estimatedBytes,
                                        saturatingMultiply(rows, static_cast<std::int64_t>(BytesPerRow)));

    const bool pushdown = capability.supportsPredicatePushdown && hasFilter(request);
    double selectivity = 1.0;
    if (pushdown) {
        selectivity = request.hasAttributeFilter ? AttributeSelectivity : 1.0;
        if (request.hasSpatialFilter)
            selectivity *= SpatialFactor;
        selectivity = std::max(selectivity, LowestSelectivity);
    }

    estimate.estimatedRowsTransferred = roundAtLeastOne(static_cast<double>(rows) * selectivity);
    estimate.estimatedBytesTransferred = roundAtLeastOne(static_cast<double>(bytes) * selectivity);

    const double mib = static_cast<double>(estimate.estimatedBytesTransferred) * BytesToMiB;
    const double remotePenalty = (request.remote && !pushdown) ? mib * RemotePenaltyPerMiB : 0.0;
    estimate.score = (mib + static_cast<double>(estimate.estimatedRowsTransferred) / RowsDivisor)
            * (operationWeight(request.operation) * engineFactor(capability.backend, request.inputKind))
        + fixedOverhead(capability.backend) + remotePenalty;
    estimate.reason = pushdown
        ? QStringLiteral("Predicate pushdown reduces rows and bytes before materialization.")
        : QStringLiteral("The backend materializes the input before completing the operation.");
    return estimate;
}

bool tryBuildMixedPlan(const AnalysisRequest& request, const QList<AnalysisBackendCapability>& capabilities,
                       AnalysisExecutionPlan& plan)
{
    if (request.backend != AnalysisBackend::Auto || !request.allowMixedPlan
        || request.inputKind != AnalysisInputKind::GeoParquet || !hasFilter(request))
        return false;

    const AnalysisBackendCapability* duckDb = findCapability(capabilities, AnalysisBackend::DuckDb);
    const AnalysisBackendCapability* native = findCapability(capabilities, AnalysisBackend::Native);
    if (!duckDb || !native)
        return false;

    AnalysisRequest duckRequest = request;
    duckRequest.operation = request.hasSpatialFilter ? AnalysisOperation::SpatialFilter
                                                     : AnalysisOperation::AttributeFilter;
    duckRequest.backend = AnalysisBackend::DuckDb;

    if (!duckDb->supports(duckRequest) || !native->available || !native->operations.contains(request.operation)
        || !native->inputKinds.contains(AnalysisInputKind::MemoryVector))
        return false;

    const AnalysisCostEstimate stage = estimateBackendCost(duckRequest, *duckDb);
    if (breaksLimits(request, stage.estimatedRowsTransferred, stage.estimatedBytesTransferred))
        throw std::runtime_error("Mixed analysis plan exceeds the configured transfer policy.");

    plan.kind = AnalysisPlanKind::Mixed;
    plan.selectedBackend = AnalysisBackend::DuckDb;
    plan.fallbackOrder = {AnalysisBackend::DuckDb, AnalysisBackend::Native};
    plan.usesPredicatePushdown = true;
    plan.usesProjectionPushdown = request.projectionRequired && duckDb->supportsProjectionPushdown;
    plan.estimatedRowsTransferred = stage.estimatedRowsTransferred;
    plan.estimatedBytesTransferred = stage.estimatedBytesTransferred;

    AnalysisPlanStep first;
    first.index = 1;
    first.backend = AnalysisBackend::DuckDb;
    first.operation = duckRequest.operation;
    first.inputKind = request.inputKind;
    first.outputKind = AnalysisInputKind::MemoryVector;
    first.estimatedInputRows = inputRows(request);
    first.estimatedOutputRows = stage.estimatedRowsTransferred;
    first.estimatedTransferBytes = stage.estimatedBytesTransferred;
    first.predicatePushdown = true;
    first.projectionPushdown = plan.usesProjectionPushdown;
    first.explanation = QStringLiteral(
        "Push predicates into DuckDB and materialize only the bounded intermediate batch.");

    AnalysisPlanStep second;
    second.index = 2;
    second.backend = AnalysisBackend::Native;
    second.operation = request.operation;
    second.inputKind = AnalysisInputKind::MemoryVector;
    second.outputKind = AnalysisInputKind::MemoryVector;
    second.estimatedInputRows = stage.estimatedRowsTransferred;
    second.estimatedOutputRows = stage.estimatedRowsTransferred;
    second.estimatedTransferBytes = 0;
    second.explanation = QStringLiteral("Complete the topology-sensitive operation with the native engine.");

    plan.steps = {first, second};
    plan.explanation = QStringLiteral("Requested Auto; selected a mixed DuckDB -> Native plan. Transfer estimate: "
                                      "%1 rows, %2 bytes; transfer policy accepted.")
                           .arg(stage.estimatedRowsTransferred)
                           .arg(stage.estimatedBytesTransferred);
    return true;
}

} // namespace Planning

AnalysisExecutionPlan AnalysisPlanner::plan(const AnalysisRequest& request,
                                            const QList<AnalysisBackendCapability>& capabilities)
{
    AnalysisExecutionPlan plan;
    plan.requestedBackend = request.backend;
    plan.selectedBackend = AnalysisBackend::Native;

    QList<AnalysisCostEstimate> supported;
    for (const AnalysisBackendCapability& capability : capabilities) {
        AnalysisCostEstimate estimate = Planning::estimateBackendCost(request, capability);
        if (estimate.supported)
            supported.append(estimate);
        plan.estimates.append(std::move(estimate));
    }

    if (supported.isEmpty()) {
        if (Planning::tryBuildMixedPlan(request, capabilities, plan))
            return plan;
        throw std::runtime_error("No analysis backend supports the requested operation and input.");
    }

    std::stable_sort(supported.begin(), supported.end(),
                     [](const AnalysisCostEstimate& a, const AnalysisCostEstimate& b) {
                         if (a.score != b.score)
                             return a.score < b.score;
                         return static_cast<int>(a.backend) < static_cast<int>(b.backend);
                     });

    qsizetype selectedIndex = 0;
    if (request.backend != AnalysisBackend::Auto) {
        for (qsizetype i = 0; i < supported.size(); ++i) {
            if (supported[i].backend == request.backend) {
                selectedIndex = i;
                break;
            }
        }
    }
    const AnalysisCostEstimate selected = supported[selectedIndex];
    plan.selectedBackend = selected.backend;
    plan.fallbackOrder.append(selected.backend);
    for (qsizetype i = 0; i < supported.size(); ++i) {
        if (i != selectedIndex)
            plan.fallbackOrder.append(supported[i].backend);
    }

    if (const AnalysisBackendCapability* capability = findCapability(capabilities, selected.backend)) {
        plan.usesPredicatePushdown = capability->supportsPredicatePushdown && hasFilter(request);
        plan.usesProjectionPushdown = capability->supportsProjectionPushdown && request.projectionRequired;
    }
    plan.estimatedRowsTransferred = selected.estimatedRowsTransferred;
    plan.estimatedBytesTransferred = selected.estimatedBytesTransferred;

    if (breaksLimits(request, plan.estimatedRowsTransferred, plan.estimatedBytesTransferred))
        throw std::runtime_error("Analysis plan exceeds the configured transfer policy.");

    AnalysisPlanStep step;
    step.index = 1;
    step.backend = selected.backend;
    step.operation = request.operation;
    step.inputKind = request.inputKind;
    step.outputKind = request.inputKind;
    step.estimatedInputRows = inputRows(request);
    step.estimatedOutputRows = selected.estimatedRowsTransferred;
    step.estimatedTransferBytes = selected.estimatedBytesTransferred;
    step.predicatePushdown = plan.usesPredicatePushdown;
    step.projectionPushdown = plan.usesProjectionPushdown;
    step.explanation = selected.reason;
    plan.steps = {step};

    plan.explanation = QStringLiteral("Requested %1; selected %2 (score %3). %4")
                           .arg(request.backend == AnalysisBackend::Auto ? QStringLiteral("Auto")
                                                                         : analysisBackendName(request.backend),
                                analysisBackendName(selected.backend),
                                QString::number(selected.score, 'f', 2), selected.reason);
    if (request.backend != AnalysisBackend::Auto && selected.backend != request.backend)
        plan.explanation += QStringLiteral(
            " The requested backend was unavailable or unsupported, so fallback was applied.");
    return plan;
}

} // namespace Vantrel::Analysis
