#include "analysis/engine/AnalysisPlanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Vantrel::Analysis;

namespace {

using Op = AnalysisOperation;
using Kind = AnalysisInputKind;
using Backend = AnalysisBackend;

const AnalysisCostEstimate& estimateOf(const AnalysisExecutionPlan& plan, Backend backend)
{
    for (const auto& estimate : plan.estimates) {
        if (estimate.backend == backend)
            return estimate;
    }
    throw std::logic_error("no estimate");
}

std::string planError(const AnalysisRequest& request, const QList<AnalysisBackendCapability>& capabilities)
{
    try {
        AnalysisPlanner::plan(request, capabilities);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

const QList<AnalysisBackendCapability> allAvailable = AnalysisPlanner::defaultCapabilities(true, true);

AnalysisRequest intersectionOverParquet()
{
    AnalysisRequest request;
    request.operation = Op::Intersection;
    request.inputKind = Kind::GeoParquet;
    request.featureCount = 1000000;
    request.hasSpatialFilter = true;
    return request;
}

} // namespace

TEST(AnalysisPlanner, DefaultCapabilityTable)
{
    const auto table = AnalysisPlanner::defaultCapabilities(false, true);
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table[0].backend, Backend::Native);
    EXPECT_TRUE(table[0].available);
    EXPECT_EQ(table[0].operations, (QList<Op>{Op::SpatialFilter, Op::SpatialPredicate, Op::Buffer,
                                              Op::Intersection, Op::Union, Op::Nearest, Op::Reproject,
                                              Op::Validate}));
    EXPECT_EQ(table[0].inputKinds, QList<Kind>{Kind::MemoryVector});
    EXPECT_EQ(table[1].backend, Backend::DuckDb);
    EXPECT_FALSE(table[1].available);
    EXPECT_TRUE(table[1].supportsRemote && table[1].supportsPredicatePushdown && table[1].supportsProjectionPushdown);
    EXPECT_EQ(table[1].operations, (QList<Op>{Op::AttributeFilter, Op::SpatialFilter, Op::SpatialPredicate,
                                              Op::Aggregate, Op::Nearest}));
    EXPECT_EQ(table[2].backend, Backend::Gdal);
    EXPECT_TRUE(table[2].available);
    EXPECT_FALSE(table[2].supportsPredicatePushdown);
    EXPECT_TRUE(table[2].supportsProjectionPushdown);
    EXPECT_EQ(table[2].inputKinds, (QList<Kind>{Kind::VectorFile, Kind::GeoParquet, Kind::Raster}));
}

TEST(AnalysisPlanner, SpatialFilterOverUnknownInputPicksNative)
{
    AnalysisRequest request;
    request.operation = Op::SpatialFilter;
    request.featureCount = 10000;
    const auto plan = AnalysisPlanner::plan(request, allAvailable);
    ASSERT_EQ(plan.estimates.size(), 3);
    EXPECT_DOUBLE_EQ(estimateOf(plan, Backend::Native).score, 6.457763671875);
    EXPECT_DOUBLE_EQ(estimateOf(plan, Backend::DuckDb).score, 20.45599365234375);
    EXPECT_DOUBLE_EQ(estimateOf(plan, Backend::Gdal).score, 31.8204345703125);
    for (const auto& estimate : plan.estimates)
        EXPECT_EQ(estimate.estimatedBytesTransferred, 960000);
    EXPECT_EQ(plan.selectedBackend, Backend::Native);
    EXPECT_EQ(plan.fallbackOrder, (QList<Backend>{Backend::Native, Backend::DuckDb, Backend::Gdal}));
    EXPECT_EQ(plan.explanation, QStringLiteral("Requested Auto; selected Native (score 6.46). The backend "
                                               "materializes the input before completing the operation."));
    ASSERT_EQ(plan.steps.size(), 1);
    EXPECT_EQ(plan.steps[0].index, 1);
    EXPECT_EQ(plan.steps[0].estimatedInputRows, 10000);
    EXPECT_EQ(plan.kind, AnalysisPlanKind::Single);
}

TEST(AnalysisPlanner, RemoteGeoParquetAttributeFilterPushesDownIntoDuckDb)
{
    AnalysisRequest request;
    request.operation = Op::AttributeFilter;
    request.inputKind = Kind::GeoParquet;
    request.featureCount = 1000000;
    request.estimatedBytes = 500000000;
    request.hasAttributeFilter = true;
    request.remote = true;
    request.projectionRequired = true;
    const auto plan = AnalysisPlanner::plan(request, allAvailable);
    const auto& native = estimateOf(plan, Backend::Native);
    EXPECT_FALSE(native.supported);
    EXPECT_TRUE(std::isinf(native.score));
    EXPECT_EQ(native.reason, QStringLiteral("The backend does not support this operation and input combination."));
    const auto& duck = estimateOf(plan, Backend::DuckDb);
    EXPECT_EQ(duck.estimatedRowsTransferred, 200000);
    EXPECT_EQ(duck.estimatedBytesTransferred, 100000000);
    EXPECT_DOUBLE_EQ(duck.score, 30.40543212890625);
    EXPECT_NEAR(estimateOf(plan, Backend::Gdal).score, 4204.52, 0.01);
    EXPECT_EQ(plan.selectedBackend, Backend::DuckDb);
    EXPECT_TRUE(plan.usesPredicatePushdown);
    EXPECT_TRUE(plan.usesProjectionPushdown);
    EXPECT_EQ(plan.fallbackOrder, (QList<Backend>{Backend::DuckDb, Backend::Gdal}));
}

TEST(AnalysisPlanner, MixedPlanForFilteredGeoParquetIntersection)
{
    const auto plan = AnalysisPlanner::plan(intersectionOverParquet(), allAvailable);
    EXPECT_EQ(plan.kind, AnalysisPlanKind::Mixed);
    EXPECT_EQ(plan.selectedBackend, Backend::DuckDb);
    EXPECT_EQ(plan.fallbackOrder, (QList<Backend>{Backend::DuckDb, Backend::Native}));
    EXPECT_EQ(plan.estimates.size(), 3);
    EXPECT_EQ(plan.estimatedRowsTransferred, 150000);
    EXPECT_EQ(plan.estimatedBytesTransferred, 14400000);
    ASSERT_EQ(plan.steps.size(), 2);
    EXPECT_EQ(plan.steps[0].operation, Op::SpatialFilter);
    EXPECT_EQ(plan.steps[0].backend, Backend::DuckDb);
    EXPECT_EQ(plan.steps[0].outputKind, Kind::MemoryVector);
    EXPECT_EQ(plan.steps[0].estimatedInputRows, 1000000);
    EXPECT_EQ(plan.steps[1].backend, Backend::Native);
    EXPECT_EQ(plan.steps[1].operation, Op::Intersection);
    EXPECT_EQ(plan.steps[1].estimatedInputRows, 150000);
    EXPECT_EQ(plan.steps[1].estimatedTransferBytes, 0);
    EXPECT_EQ(plan.explanation, QStringLiteral("Requested Auto; selected a mixed DuckDB -> Native plan. Transfer "
                                               "estimate: 150000 rows, 14400000 bytes; transfer policy accepted."));
}

TEST(AnalysisPlanner, Failures)
{
    const std::string none = "No analysis backend supports the requested operation and input.";
    struct Case {
        const char* name;
        AnalysisRequest request;
        std::string message;
    };
    QList<Case> cases;
    AnalysisRequest r = intersectionOverParquet();
    r.maximumRowsTransferred = 100000;
    cases.append({"mixed over row limit", r, "Mixed analysis plan exceeds the configured transfer policy."});
    r = intersectionOverParquet();
    r.hasSpatialFilter = false;
    cases.append({"no filter", r, none});
    r = intersectionOverParquet();
    r.allowMixedPlan = false;
    cases.append({"mixed not allowed", r, none});
    r = intersectionOverParquet();
    r.backend = Backend::DuckDb;
    cases.append({"named back end", r, none});
    r = AnalysisRequest();
    r.operation = Op::Buffer;
    r.inputKind = Kind::MemoryVector;
    r.remote = true;
    cases.append({"remote memory vector", r, none});
    r = AnalysisRequest();
    r.operation = Op::SpatialFilter;
    r.featureCount = 500;
    r.maximumRowsTransferred = 499;
    cases.append({"row limit", r, "Analysis plan exceeds the configured transfer policy."});
    r.maximumRowsTransferred = 0;
    r.maximumBytesTransferred = 500 * 96 - 1;
    cases.append({"byte limit", r, "Analysis plan exceeds the configured transfer policy."});
    for (const Case& c : cases)
        EXPECT_EQ(planError(c.request, allAvailable), c.message) << c.name;
}

TEST(AnalysisPlanner, RequestedButUnsupportedFallsBack)
{
    AnalysisRequest request;
    request.operation = Op::SpatialFilter;
    request.inputKind = Kind::MemoryVector;
    request.backend = Backend::Gdal;
    const auto plan = AnalysisPlanner::plan(request, allAvailable);
    EXPECT_EQ(plan.requestedBackend, Backend::Gdal);
    EXPECT_EQ(plan.selectedBackend, Backend::Native);
    EXPECT_TRUE(plan.explanation.startsWith(QStringLiteral("Requested GDAL; selected Native (score ")));
    EXPECT_TRUE(plan.explanation.endsWith(
        QStringLiteral(". The requested backend was unavailable or unsupported, so fallback was applied.")));
}

TEST(AnalysisPlanner, RequestedSupportedBackEndIsKeptBeforeCheaperOnes)
{
    AnalysisRequest request;
    request.operation = Op::SpatialFilter;
    request.backend = Backend::Gdal;
    const auto plan = AnalysisPlanner::plan(request, allAvailable);
    EXPECT_EQ(plan.selectedBackend, Backend::Gdal);
    EXPECT_EQ(plan.fallbackOrder, (QList<Backend>{Backend::Gdal, Backend::Native, Backend::DuckDb}));
    EXPECT_FALSE(plan.explanation.contains(QStringLiteral("fallback")));
}

TEST(AnalysisPlanner, ZeroCountsBecomeOneRowAndNinetySixBytes)
{
    AnalysisRequest request;
    request.operation = Op::SpatialFilter;
    request.hasAttributeFilter = true;
    request.hasSpatialFilter = true;
    const auto plan = AnalysisPlanner::plan(request, allAvailable);
    for (const auto& estimate : plan.estimates) {
        EXPECT_GE(estimate.estimatedRowsTransferred, 1);
        EXPECT_GE(estimate.estimatedBytesTransferred, 1);
    }
    EXPECT_EQ(estimateOf(plan, Backend::Native).estimatedBytesTransferred, 96);
    EXPECT_EQ(plan.steps[0].estimatedInputRows, 1);
}

TEST(AnalysisPlanner, UnavailableBackEndsOnlyNativeSelected)
{
    AnalysisRequest request;
    request.operation = Op::SpatialFilter;
    const auto plan = AnalysisPlanner::plan(request, AnalysisPlanner::defaultCapabilities(false, false));
    EXPECT_EQ(plan.fallbackOrder, QList<Backend>{Backend::Native});
    EXPECT_EQ(estimateOf(plan, Backend::DuckDb).reason,
              QStringLiteral("The backend is not available in this build."));
    EXPECT_EQ(estimateOf(plan, Backend::Gdal).reason, QStringLiteral("The backend is not available in this build."));
}

TEST(AnalysisPlanner, EqualScoresOrderedByBackEndValue)
{
    // Back ends of other values have no overhead and factor 1, so they are cheapest.
    AnalysisBackendCapability gdal;
    gdal.backend = Backend::Gdal;
    gdal.operations = {Op::Buffer};
    AnalysisBackendCapability duck = gdal;
    duck.backend = Backend::DuckDb;
    AnalysisBackendCapability custom = gdal;
    custom.backend = static_cast<Backend>(7); // overhead 0, factor 1: cheapest
    AnalysisRequest request;
    request.operation = Op::Buffer;
    const auto plan = AnalysisPlanner::plan(request, {gdal, duck, custom});
    EXPECT_EQ(plan.fallbackOrder, (QList<Backend>{static_cast<Backend>(7), Backend::DuckDb, Backend::Gdal}));

    AnalysisBackendCapability a = custom;
    AnalysisBackendCapability b = custom;
    b.backend = static_cast<Backend>(5);
    const auto tie = AnalysisPlanner::plan(request, {a, b});
    EXPECT_EQ(tie.fallbackOrder, (QList<Backend>{static_cast<Backend>(5), static_cast<Backend>(7)}));
}

TEST(AnalysisPlanner, HugeFeatureCountSaturates)
{
    AnalysisRequest request;
    request.operation = Op::SpatialFilter;
    request.featureCount = std::int64_t(1) << 62;
    const auto plan = AnalysisPlanner::plan(request, allAvailable);
    for (const auto& estimate : plan.estimates) {
        EXPECT_TRUE(std::isfinite(estimate.score));
        EXPECT_EQ(estimate.estimatedBytesTransferred, std::numeric_limits<std::int64_t>::max());
    }
    request.featureCount = std::numeric_limits<std::int64_t>::max();
    request.estimatedBytes = std::numeric_limits<std::int64_t>::max();
    EXPECT_GT(AnalysisPlanner::plan(request, allAvailable).steps[0].estimatedTransferBytes, 0);
}
