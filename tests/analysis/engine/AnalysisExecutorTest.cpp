#include "analysis/engine/AnalysisExecutor.h"

#include "../support/AnalysisTestSupport.h"
#include "TestProviders.h"
#include "core/foundation/operations/OperationCancellationSource.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::anyRequest;
using Vantrel::Analysis::Testing::TestProvider;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationCancellationToken;
using Vantrel::Core::Operations::OperationContext;
using Vantrel::Core::Operations::OperationDiagnostic;
using Vantrel::Core::Operations::OperationProgress;

namespace {

using B = AnalysisBackend;
using S = AnalysisProgressStage;
using Report = std::tuple<S, int, B, QString>;
using Behaviour = TestProvider::Behaviour;

struct Recorder {
    QList<Report> reports;
    std::function<void(const AnalysisProgress&)> callback()
    {
        return [this](const AnalysisProgress& p) { reports.append({p.stage, p.percent, p.backend, p.message}); };
    }
};

// Two back ends: Native is planned first (lower overhead), then GDAL.
struct Pair {
    std::shared_ptr<TestProvider> first;
    std::shared_ptr<TestProvider> second;
    AnalysisExecutor executor;

    Pair(Behaviour a, Behaviour b)
        : first(std::make_shared<TestProvider>(B::Native, a)), second(std::make_shared<TestProvider>(B::Gdal, b))
    {
        executor.registerProvider(first);
        executor.registerProvider(second);
    }
};

const Report planning{S::Planning, 5, B::Auto, QStringLiteral("Selecting an analysis backend.")};
Report executing(B b) { return {S::Executing, 10, b, QStringLiteral("Executing with %1.").arg(analysisBackendName(b))}; }
Report own(B b) { return {S::Executing, 50, b, QStringLiteral("own report")}; }

} // namespace

TEST(AnalysisExecutor, Registration)
{
    EXPECT_EQ(AnalysisExecutor::createDefault().registeredBackends(), (QList<B>{B::Native, B::DuckDb, B::Gdal}));
    AnalysisExecutor executor;
    executor.registerProvider(std::make_shared<TestProvider>(B::Native, Behaviour::Return));
    const struct {
        std::shared_ptr<AnalysisBackendProvider> provider;
        const char* message;
    } refusals[] = {
        {nullptr, "Analysis backend provider cannot be null."},
        {std::make_shared<TestProvider>(B::Auto, Behaviour::Return), "An analysis provider cannot register the Auto backend."},
        {std::make_shared<TestProvider>(B::Native, Behaviour::Return),
         "An analysis provider is already registered for this backend."},
    };
    for (const auto& r : refusals) {
        try {
            executor.registerProvider(r.provider);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), r.message);
        }
        EXPECT_EQ(executor.registeredBackends(), QList<B>{B::Native});
    }
    // Copies share providers but not the list.
    AnalysisExecutor copy = executor;
    copy.clearProviders();
    EXPECT_EQ(executor.registeredBackends(), QList<B>{B::Native});
    EXPECT_TRUE(copy.registeredBackends().isEmpty());
}

TEST(AnalysisExecutor, OutcomeSuccessOnFirst)
{
    Pair pair(Behaviour::Return, Behaviour::Return);
    Recorder recorder;
    const AnalysisResult result = pair.executor.execute(anyRequest(), OperationCancellationToken(), recorder.callback());
    EXPECT_TRUE(result.succeeded);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.backend, B::Native);
    EXPECT_EQ(result.message, QStringLiteral("Analysis completed with Native."));
    EXPECT_EQ(result.output.value(QStringLiteral("from")).toInt(), 1);
    ASSERT_EQ(result.attempts.size(), 1);
    EXPECT_TRUE(result.attempts[0].succeeded);
    EXPECT_EQ(result.attempts[0].message, QStringLiteral("Completed successfully."));
    EXPECT_EQ(recorder.reports, (QList<Report>{planning, executing(B::Native), own(B::Native),
                                               {S::Completed, 100, B::Native,
                                                QStringLiteral("Analysis completed with Native.")}}));
    EXPECT_EQ(result.plan.fallbackOrder, (QList<B>{B::Native, B::Gdal}));
}

TEST(AnalysisExecutor, OutcomeThrowThenSucceed)
{
    Pair pair(Behaviour::Throw, Behaviour::Return);
    Recorder recorder;
    const AnalysisResult result = pair.executor.execute(anyRequest(), OperationCancellationToken(), recorder.callback());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.backend, B::Gdal);
    ASSERT_EQ(result.attempts.size(), 2);
    EXPECT_EQ(result.attempts[0].backend, B::Native);
    EXPECT_FALSE(result.attempts[0].succeeded);
    EXPECT_EQ(result.attempts[0].message, QStringLiteral("x"));
    EXPECT_GE(result.attempts[0].elapsedMilliseconds, 0);
    EXPECT_EQ(result.attempts[1].backend, B::Gdal);
    EXPECT_TRUE(result.attempts[1].succeeded);
    // No report between the first back end's own report and the second's Executing report.
    EXPECT_EQ(recorder.reports,
              (QList<Report>{planning, executing(B::Native), own(B::Native), executing(B::Gdal), own(B::Gdal),
                             {S::Completed, 100, B::Gdal, QStringLiteral("Analysis completed with GDAL.")}}));
}

TEST(AnalysisExecutor, OutcomeAllFailed)
{
    Pair pair(Behaviour::Throw, Behaviour::Throw);
    pair.second->message = QStringLiteral("y");
    Recorder recorder;
    AnalysisRequest request = anyRequest();
    request.backend = B::Gdal;
    const AnalysisResult result = pair.executor.execute(request, OperationCancellationToken(), recorder.callback());
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.backend, B::Native);
    EXPECT_EQ(result.message, QStringLiteral("All compatible analysis backends failed."));
    EXPECT_EQ(result.attempts.size(), 2);
    EXPECT_TRUE(result.output.isEmpty());
    EXPECT_EQ(recorder.reports.last(),
              Report(S::Failed, 100, B::Gdal, QStringLiteral("All compatible analysis backends failed.")));
    EXPECT_EQ(std::get<2>(recorder.reports.first()), B::Gdal); // planning names the requested back end
}

TEST(AnalysisExecutor, OutcomeCancelledBeforeExecution)
{
    Pair pair(Behaviour::Return, Behaviour::Return);
    const int callsBefore = pair.first->capabilityCalls;
    OperationCancellationSource source;
    source.cancel();
    Recorder recorder;
    const AnalysisResult result = pair.executor.execute(anyRequest(), source.token(), recorder.callback());
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, QStringLiteral("Analysis was cancelled before execution."));
    EXPECT_EQ(recorder.reports,
              QList<Report>{Report(S::Cancelled, 100, B::Auto, QStringLiteral("Analysis was cancelled before execution."))});
    EXPECT_EQ(pair.first->capabilityCalls, callsBefore);
    EXPECT_TRUE(result.attempts.isEmpty());
    EXPECT_EQ(result.plan.selectedBackend, B::Native);
    EXPECT_TRUE(result.plan.fallbackOrder.isEmpty());
}

TEST(AnalysisExecutor, OutcomeNoProviders)
{
    AnalysisExecutor executor = AnalysisExecutor::createDefault();
    executor.clearProviders();
    Recorder recorder;
    const AnalysisResult result = executor.execute(anyRequest(), OperationCancellationToken(), recorder.callback());
    EXPECT_EQ(result.message, QStringLiteral("No analysis backend providers are registered."));
    EXPECT_EQ(recorder.reports, (QList<Report>{planning, {S::Failed, 100, B::Auto,
                                                          QStringLiteral("No analysis backend providers are registered.")}}));
}

TEST(AnalysisExecutor, OutcomePlanningThrew)
{
    AnalysisExecutor executor = AnalysisExecutor::createDefault();
    AnalysisRequest request;
    request.operation = AnalysisOperation::Buffer;
    request.inputKind = AnalysisInputKind::MemoryVector;
    request.remote = true;
    Recorder recorder;
    const AnalysisResult result = executor.execute(request, OperationCancellationToken(), recorder.callback());
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.message, QStringLiteral("No analysis backend supports the requested operation and input."));
    EXPECT_TRUE(result.attempts.isEmpty());
    EXPECT_TRUE(result.plan.estimates.isEmpty());
    EXPECT_EQ(recorder.reports.size(), 2);
    EXPECT_EQ(std::get<0>(recorder.reports.last()), S::Failed);
}

TEST(AnalysisExecutor, OutcomeReturnedThenCancelled)
{
    Pair pair(Behaviour::Return, Behaviour::Return);
    OperationCancellationSource source;
    pair.first->beforeFinish = [&] { source.cancel(); };
    Recorder recorder;
    const AnalysisResult result = pair.executor.execute(anyRequest(), source.token(), recorder.callback());
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.backend, B::Native);
    EXPECT_EQ(result.message, QStringLiteral("Analysis was cancelled."));
    ASSERT_EQ(result.attempts.size(), 1);
    EXPECT_EQ(result.attempts[0].message, QStringLiteral("Cancelled after backend execution."));
    EXPECT_EQ(result.output.value(QStringLiteral("from")).toInt(), 1);
    EXPECT_EQ(recorder.reports, (QList<Report>{planning, executing(B::Native), own(B::Native),
                                               {S::Cancelled, 100, B::Native, QStringLiteral("Analysis was cancelled.")}}));
}

TEST(AnalysisExecutor, OutcomeThrewAndCancelled)
{
    Pair pair(Behaviour::Throw, Behaviour::Return);
    OperationCancellationSource source;
    pair.first->beforeFinish = [&] { source.cancel(); };
    pair.first->message = QStringLiteral("boom");
    Recorder recorder;
    const AnalysisResult result = pair.executor.execute(anyRequest(), source.token(), recorder.callback());
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.attempts.size(), 1);
    EXPECT_EQ(result.attempts[0].message, QStringLiteral("boom"));
    EXPECT_EQ(pair.second->executeCalls, 0);
    EXPECT_EQ(recorder.reports.last(), Report(S::Cancelled, 100, B::Native, QStringLiteral("Analysis was cancelled.")));
}

TEST(AnalysisExecutor, UnregisteredBackEndSkippedThenCancelledBeforeTheNext)
{
    // The first provider stops answering as Native after planning, so the Native entry of the
    // fallback order has no provider; its lookup also requests cancellation.
    Pair pair(Behaviour::Return, Behaviour::Return);
    OperationCancellationSource source;
    const int planned = pair.first->capabilityCalls + 1;
    pair.first->capabilityBackend = [planned](int call) { return call <= planned ? B::Native : static_cast<B>(9); };
    pair.first->capabilityHook = [&, planned](int call) {
        if (call > planned)
            source.cancel();
    };
    Recorder recorder;
    const AnalysisResult result = pair.executor.execute(anyRequest(), source.token(), recorder.callback());
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.attempts.isEmpty());
    EXPECT_EQ(pair.first->executeCalls, 0);
    EXPECT_EQ(recorder.reports,
              (QList<Report>{planning, {S::Cancelled, 100, B::Gdal, QStringLiteral("Analysis was cancelled.")}}));
}

TEST(AnalysisExecutor, ThrowingHostCallbackIsHarmless)
{
    Pair pair(Behaviour::Throw, Behaviour::Return);
    const AnalysisResult result = pair.executor.execute(anyRequest(), OperationCancellationToken(),
                                                        [](const AnalysisProgress&) { throw std::runtime_error("host"); });
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.attempts.size(), 2);
    EXPECT_EQ(result.attempts[0].message, QStringLiteral("x"));
}

TEST(AnalysisExecutor, CapabilityExceptionsPassThroughSynchronously)
{
    Pair pair(Behaviour::Return, Behaviour::Return);
    pair.first->capabilityHook = [](int) { throw std::runtime_error("capability"); };
    EXPECT_THROW(pair.executor.execute(anyRequest(), OperationCancellationToken(), {}), std::runtime_error);
    Pair ints(Behaviour::ThrowInt, Behaviour::Return);
    EXPECT_THROW(ints.executor.execute(anyRequest(), OperationCancellationToken(), {}), int);
}

TEST(AnalysisExecutor, ContextOverload)
{
    const auto runWith = [](AnalysisExecutor& executor, OperationContext& context, const AnalysisRequest& request,
                            QList<OperationDiagnostic>& diagnostics, QList<OperationProgress>& progress) {
        context.diagnosticCallback = [&](const OperationDiagnostic& d) { diagnostics.append(d); };
        context.progressCallback = [&](const OperationProgress& p) { progress.append(p); };
        return executor.execute(request, context);
    };
    {
        Pair pair(Behaviour::Return, Behaviour::Return);
        OperationContext context;
        QList<OperationDiagnostic> diagnostics;
        QList<OperationProgress> progress;
        EXPECT_TRUE(runWith(pair.executor, context, anyRequest(), diagnostics, progress).succeeded);
        EXPECT_TRUE(diagnostics.isEmpty());
        ASSERT_EQ(progress.size(), 4);
        EXPECT_EQ(progress[0].stage, Vantrel::Core::Operations::OperationStage::Planning);
        EXPECT_EQ(progress[3].stage, Vantrel::Core::Operations::OperationStage::Completed);
        EXPECT_EQ(progress[3].details.value(QStringLiteral("backend")).toString(), QStringLiteral("Native"));
        EXPECT_EQ(progress[1].details.size(), 1);
    }
    {
        Pair pair(Behaviour::Throw, Behaviour::Throw);
        OperationContext context;
        QList<OperationDiagnostic> diagnostics;
        QList<OperationProgress> progress;
        runWith(pair.executor, context, anyRequest(), diagnostics, progress);
        ASSERT_EQ(diagnostics.size(), 1);
        EXPECT_EQ(diagnostics[0].code, QStringLiteral("analysis.failed"));
        EXPECT_EQ(diagnostics[0].severity, Vantrel::Core::Operations::OperationDiagnosticSeverity::Error);
        EXPECT_EQ(diagnostics[0].component, QStringLiteral("Vantrel.Analysis"));
        EXPECT_EQ(diagnostics[0].message, QStringLiteral("All compatible analysis backends failed."));
    }
    {
        Pair pair(Behaviour::Return, Behaviour::Return);
        OperationCancellationSource source;
        source.cancel();
        OperationContext context;
        context.cancellationToken = source.token();
        QList<OperationDiagnostic> diagnostics;
        QList<OperationProgress> progress;
        EXPECT_TRUE(runWith(pair.executor, context, anyRequest(), diagnostics, progress).cancelled);
        ASSERT_EQ(diagnostics.size(), 1);
        EXPECT_EQ(diagnostics[0].code, QStringLiteral("operation.cancelled"));
        EXPECT_EQ(diagnostics[0].severity, Vantrel::Core::Operations::OperationDiagnosticSeverity::Information);
    }
    {
        Pair pair(Behaviour::Return, Behaviour::Return);
        OperationContext context;
        context.resourceBudget.maximumOutputRows = 10;
        context.resourceBudget.maximumNetworkBytes = 100;
        QList<OperationDiagnostic> diagnostics;
        QList<OperationProgress> progress;
        AnalysisRequest request = anyRequest();
        request.featureCount = 11;
        EXPECT_THROW(runWith(pair.executor, context, request, diagnostics, progress), std::runtime_error);
        EXPECT_TRUE(progress.isEmpty());
        EXPECT_EQ(pair.first->executeCalls + pair.second->executeCalls, 0);
        ASSERT_EQ(diagnostics.size(), 1);
        EXPECT_EQ(diagnostics[0].code, QStringLiteral("resource_policy.output_rows_exceeded"));

        // estimatedBytes counts against the network budget only for remote sources.
        request.featureCount = 1;
        request.estimatedBytes = 1000;
        diagnostics.clear();
        EXPECT_TRUE(runWith(pair.executor, context, request, diagnostics, progress).succeeded);
        request.remote = true;
        EXPECT_THROW(runWith(pair.executor, context, request, diagnostics, progress), std::runtime_error);
        EXPECT_EQ(diagnostics.last().code, QStringLiteral("resource_policy.network_bytes_exceeded"));
    }
}

TEST(AnalysisExecutor, DefaultExecutorFallsBackToGdal)
{
    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("p.geojson"));
    {
        QFile file(json);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"n":1},)"
                   R"("geometry":{"type":"Point","coordinates":[1,2]}}]})");
    }
    const QString gpkg = dir.filePath(QStringLiteral("p.gpkg"));
    Testing::runTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GPKG"), gpkg, json});
    AnalysisRequest request;
    request.operation = AnalysisOperation::SpatialFilter;
    request.source = gpkg;
    request.options.insert(QStringLiteral("extent"), QVariantList{0, 0, 5, 5});
    const AnalysisResult result = AnalysisExecutor::createDefault().execute(request, OperationCancellationToken(), {});
    EXPECT_TRUE(result.succeeded) << result.message.toStdString();
    EXPECT_EQ(result.backend, B::Gdal);
    ASSERT_EQ(result.attempts.size(), 3);
    EXPECT_EQ(result.attempts[0].message, QStringLiteral("Native analysis requires a non-empty geometries WKB list."));
    EXPECT_EQ(result.attempts[1].message,
              QStringLiteral("The DuckDB P0 backend currently executes GeoParquet inputs only."));
    EXPECT_EQ(result.output.value(QStringLiteral("rowCount")).toLongLong(), 1);
}
