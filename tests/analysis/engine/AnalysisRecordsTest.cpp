#include "analysis/engine/AnalysisBackendCapability.h"
#include "analysis/engine/AnalysisProgress.h"
#include "analysis/engine/AnalysisRequest.h"
#include "analysis/engine/AnalysisResult.h"

#include <gtest/gtest.h>

using namespace Vantrel::Analysis;

TEST(AnalysisRecords, DefaultRequest)
{
    const AnalysisRequest request;
    EXPECT_EQ(request.operation, AnalysisOperation::AttributeFilter);
    EXPECT_EQ(request.backend, AnalysisBackend::Auto);
    EXPECT_EQ(request.inputKind, AnalysisInputKind::Unknown);
    EXPECT_TRUE(request.allowMixedPlan);
    EXPECT_FALSE(request.remote || request.hasAttributeFilter || request.hasSpatialFilter
                 || request.projectionRequired);
    EXPECT_EQ(request.featureCount, 0);
    EXPECT_EQ(request.maximumRowsTransferred, 0);
    EXPECT_TRUE(request.options.isEmpty());
}

TEST(AnalysisRecords, DefaultResultAndPlan)
{
    const AnalysisResult result;
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.backend, AnalysisBackend::Native);
    EXPECT_EQ(result.plan.requestedBackend, AnalysisBackend::Auto);
    EXPECT_EQ(result.plan.selectedBackend, AnalysisBackend::Native);
    EXPECT_EQ(result.plan.kind, AnalysisPlanKind::Single);
    EXPECT_TRUE(result.attempts.isEmpty());
}

TEST(AnalysisRecords, DefaultCapabilitySupportsNothing)
{
    const AnalysisBackendCapability capability;
    EXPECT_TRUE(capability.available);
    EXPECT_EQ(capability.backend, AnalysisBackend::Native);
    EXPECT_FALSE(capability.supports(AnalysisRequest()));
}

TEST(AnalysisRecords, DefaultProgress)
{
    const AnalysisProgress progress;
    EXPECT_EQ(progress.stage, AnalysisProgressStage::Queued);
    EXPECT_EQ(progress.percent, 0);
    EXPECT_EQ(progress.backend, AnalysisBackend::Auto);
}

TEST(AnalysisRecords, CopiesShareNothingVisible)
{
    AnalysisRequest a;
    a.options.insert(QStringLiteral("k"), 1);
    AnalysisRequest b = a;
    b.options.insert(QStringLiteral("k"), 2);
    EXPECT_EQ(a.options.value(QStringLiteral("k")).toInt(), 1);
    AnalysisRequest c = std::move(b);
    EXPECT_EQ(c.options.value(QStringLiteral("k")).toInt(), 2);
}

TEST(AnalysisRecords, SupportsTestsInOrder)
{
    AnalysisBackendCapability capability;
    capability.operations = {AnalysisOperation::Buffer};
    capability.inputKinds = {AnalysisInputKind::MemoryVector};
    AnalysisRequest request;
    request.operation = AnalysisOperation::Buffer;
    EXPECT_TRUE(capability.supports(request)); // Unknown input passes
    request.inputKind = AnalysisInputKind::VectorFile;
    EXPECT_FALSE(capability.supports(request));
    request.inputKind = AnalysisInputKind::MemoryVector;
    request.remote = true;
    EXPECT_FALSE(capability.supports(request));
    capability.supportsRemote = true;
    EXPECT_TRUE(capability.supports(request));
    capability.available = false;
    EXPECT_FALSE(capability.supports(request));
}
