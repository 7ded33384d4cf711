#include "core/foundation/operations/OperationCancellationSource.h"
#include "core/foundation/operations/OperationContext.h"

#include <gtest/gtest.h>

#include <QList>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Vantrel::Core::Operations;

TEST(OperationContext, DefaultContextIsQuietAndUnlimited)
{
    const OperationContext context;
    EXPECT_FALSE(context.isCancellationRequested());
    OperationProgress progress;
    progress.percent = 50;
    context.reportProgress(progress);
    context.reportDiagnostic(OperationDiagnostic());
    EXPECT_EQ(context.resourceBudget.maximumMemoryBytes, 0);
    EXPECT_EQ(context.resourceBudget.maximumOutputRows, 0);
    EXPECT_EQ(context.resourceBudget.maximumRuntimeMilliseconds, 0);
    EXPECT_EQ(context.resourceBudget.maximumNetworkBytes, 0);
    EXPECT_EQ(context.resourceBudget.maximumSpatialArea, 0.0);
    OperationResourceUsage usage;
    usage.memoryBytes = 1LL << 50;
    EXPECT_TRUE(context.enforceResourceUsage(usage, {}, {}).allowed);
}

TEST(OperationContext, RecordsHaveTheirDefaults)
{
    const OperationProgress progress;
    EXPECT_EQ(progress.stage, OperationStage::Queued);
    EXPECT_EQ(progress.percent, 0);
    EXPECT_EQ(progress.completed, 0);
    EXPECT_EQ(progress.total, 0);
    EXPECT_TRUE(progress.message.isEmpty());
    EXPECT_TRUE(progress.details.isEmpty());
    const OperationDiagnostic diagnostic;
    EXPECT_EQ(diagnostic.severity, OperationDiagnosticSeverity::Information);
    EXPECT_TRUE(diagnostic.code.isEmpty() && diagnostic.component.isEmpty() && diagnostic.message.isEmpty());
    EXPECT_TRUE(diagnostic.details.isEmpty());
}

TEST(OperationContext, CancelFromAnotherThreadReachesCopiesMadeBefore)
{
    OperationCancellationSource source;
    OperationContext context;
    context.cancellationToken = source.token();
    const OperationContext copy = context;
    std::vector<OperationContext> workerCopies(3, context);

    std::thread worker([polled = context]() {
        while (!polled.isCancellationRequested())
            std::this_thread::yield();
    });
    std::thread host([source]() mutable { source.cancel(); });
    host.join();
    worker.join();

    EXPECT_TRUE(context.isCancellationRequested());
    EXPECT_TRUE(copy.isCancellationRequested());
    for (const OperationContext& c : workerCopies)
        EXPECT_TRUE(c.isCancellationRequested());
}

TEST(OperationContext, CancellationCallbackAnswersWhileTheTokenIsUnset)
{
    const struct
    {
        const char* what;
        int behaviour; // 0 false, 1 true, 2 throws std::exception, 3 throws a non-standard value
        bool expected;
    } cases[] = {
        {"answers false", 0, false},
        {"answers true", 1, true},
        {"throws std::runtime_error", 2, true},
        {"throws an int", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        OperationContext context;
        context.cancellationCallback = [&calls, behaviour = c.behaviour]() -> bool {
            ++calls;
            if (behaviour == 2)
                throw std::runtime_error("host failure");
            if (behaviour == 3)
                throw 7;
            return behaviour == 1;
        };
        EXPECT_EQ(context.isCancellationRequested(), c.expected);
        EXPECT_EQ(calls, 1);
    }
}

TEST(OperationContext, SetTokenAnswersWithoutAskingTheCallback)
{
    for (const bool callbackThrows : {false, true}) {
        OperationCancellationSource source;
        source.cancel();
        int calls = 0;
        OperationContext context;
        context.cancellationToken = source.token();
        context.cancellationCallback = [&calls, callbackThrows]() -> bool {
            ++calls;
            if (callbackThrows)
                throw std::runtime_error("host failure");
            return false;
        };
        EXPECT_TRUE(context.isCancellationRequested());
        EXPECT_EQ(calls, 0);
    }
}

TEST(OperationContext, ReportsReachCallbacksAndTheirExceptionsAreSwallowed)
{
    QList<OperationProgress> progress;
    QList<OperationDiagnostic> diagnostics;
    OperationContext context;
    context.progressCallback = [&progress](const OperationProgress& report) {
        progress.append(report);
        throw std::runtime_error("progress sink failed");
    };
    context.diagnosticCallback = [&diagnostics](const OperationDiagnostic& diagnostic) {
        diagnostics.append(diagnostic);
        throw 1;
    };

    OperationProgress report;
    report.stage = OperationStage::Executing;
    report.percent = 40;
    report.completed = 400;
    report.total = 1000;
    report.message = QStringLiteral("Reading cloud byte range");
    report.details.insert(QStringLiteral("cacheHit"), false);
    EXPECT_NO_THROW(context.reportProgress(report));
    EXPECT_NO_THROW(context.reportProgress(report));

    OperationDiagnostic diagnostic;
    diagnostic.severity = OperationDiagnosticSeverity::Warning;
    diagnostic.code = QStringLiteral("operation.cancelled");
    EXPECT_NO_THROW(context.reportDiagnostic(diagnostic));

    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[0].stage, OperationStage::Executing);
    EXPECT_EQ(progress[0].completed, 400);
    EXPECT_EQ(progress[0].message, QStringLiteral("Reading cloud byte range"));
    EXPECT_EQ(progress[0].details.value(QStringLiteral("cacheHit")), QVariant(false));
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_EQ(diagnostics[0].code, QStringLiteral("operation.cancelled"));
}

TEST(OperationContext, EnforceResourceUsageReturnsAllowingDecisionAfterTheCallback)
{
    QList<OperationResourcePolicyDecision> decisions;
    int diagnostics = 0;
    OperationContext context;
    context.resourceBudget.maximumOutputRows = 10;
    context.resourceDecisionCallback = [&decisions](const OperationResourcePolicyDecision& d) { decisions.append(d); };
    context.diagnosticCallback = [&diagnostics](const OperationDiagnostic&) { ++diagnostics; };

    OperationResourceUsage usage;
    usage.outputRows = 10;
    const OperationResourcePolicyDecision decision =
        context.enforceResourceUsage(usage, QStringLiteral("Vantrel.Analysis"), QStringLiteral("job"));
    EXPECT_TRUE(decision.allowed);
    EXPECT_EQ(decision.code, QStringLiteral("resource_policy.allowed"));
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_TRUE(decisions[0].allowed);
    EXPECT_EQ(diagnostics, 0);
}

TEST(OperationContext, EnforceResourceUsageReportsThenThrowsADenial)
{
    QList<QString> events;
    QList<OperationDiagnostic> diagnostics;
    OperationContext context;
    context.resourceBudget.maximumMemoryBytes = 1024;
    context.resourceDecisionCallback = [&events](const OperationResourcePolicyDecision& d) {
        events.append(d.allowed ? QStringLiteral("allow") : QStringLiteral("deny"));
    };
    context.diagnosticCallback = [&events, &diagnostics](const OperationDiagnostic& d) {
        events.append(QStringLiteral("diagnostic"));
        diagnostics.append(d);
    };

    OperationResourceUsage usage;
    usage.memoryBytes = 2048;
    try {
        context.enforceResourceUsage(usage, QStringLiteral("Vantrel.AI.RasterInference"), QStringLiteral("tile-3"));
        FAIL() << "expected a denial";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "[resource_policy.memory_bytes_exceeded] Resource policy rejected the operation: "
                  "resource_policy.memory_bytes_exceeded (observed=2048, limit=1024).");
    }
    EXPECT_EQ(events, (QList<QString>{QStringLiteral("deny"), QStringLiteral("diagnostic")}));
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_EQ(diagnostics[0].severity, OperationDiagnosticSeverity::Error);
    EXPECT_EQ(diagnostics[0].code, QStringLiteral("resource_policy.memory_bytes_exceeded"));
    EXPECT_EQ(diagnostics[0].component, QStringLiteral("Vantrel.AI.RasterInference"));
    EXPECT_EQ(diagnostics[0].message, QStringLiteral("Resource policy rejected the operation: "
                                                     "resource_policy.memory_bytes_exceeded (observed=2048, limit=1024)."));
    EXPECT_EQ(diagnostics[0].details.value(QStringLiteral("operationId")).toString(), QStringLiteral("tile-3"));
    EXPECT_EQ(diagnostics[0].details.value(QStringLiteral("observed")).toDouble(), 2048.0);
}

TEST(OperationContext, ThrowingObserversDoNotChangeTheVerdict)
{
    OperationContext context;
    context.resourceBudget.maximumNetworkBytes = 1;
    context.resourceDecisionCallback = [](const OperationResourcePolicyDecision&) { throw std::logic_error("observer"); };
    context.diagnosticCallback = [](const OperationDiagnostic&) { throw std::logic_error("sink"); };

    OperationResourceUsage usage;
    usage.networkBytes = 1;
    EXPECT_TRUE(context.enforceResourceUsage(usage, {}, {}).allowed);
    usage.networkBytes = 2;
    try {
        context.enforceResourceUsage(usage, {}, {});
        FAIL() << "expected a denial";
    } catch (const std::logic_error&) {
        FAIL() << "an observer's exception escaped";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("[resource_policy.network_bytes_exceeded]"), std::string::npos);
    }
}

TEST(OperationContext, InvalidBudgetIsDeniedThroughTheContext)
{
    OperationContext context;
    context.resourceBudget.maximumRuntimeMilliseconds = -5;
    EXPECT_THROW(context.enforceResourceUsage({}, {}, {}), std::runtime_error);
}
