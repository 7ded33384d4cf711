#include "analysis/engine/AnalysisExecutor.h"

#include "analysis/backends/DuckDbAnalysisBackend.h"
#include "analysis/backends/GdalAnalysisBackend.h"
#include "analysis/backends/NativeAnalysisBackend.h"
#include "analysis/engine/AnalysisPlanner.h"
#include "analysis/engine/AnalysisProgressRelay.h"

#include <QElapsedTimer>

#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Vantrel::Analysis {

using Core::Operations::OperationCancellationToken;
using Core::Operations::OperationContext;
using Core::Operations::OperationDiagnostic;
using Core::Operations::OperationDiagnosticSeverity;
using Core::Operations::OperationProgress;
using Core::Operations::OperationResourceUsage;
using Core::Operations::OperationStage;

namespace {

const QString Component = QStringLiteral("Vantrel.Analysis");

OperationStage operationStage(AnalysisProgressStage stage)
{
    switch (stage) {
    case AnalysisProgressStage::Queued: return OperationStage::Queued;
    case AnalysisProgressStage::Planning: return OperationStage::Planning;
    case AnalysisProgressStage::Executing: return OperationStage::Executing;
    case AnalysisProgressStage::Completed: return OperationStage::Completed;
    case AnalysisProgressStage::Cancelled: return OperationStage::Cancelled;
    case AnalysisProgressStage::Failed: return OperationStage::Failed;
    }
    return OperationStage::Executing;
}

} // namespace

AnalysisExecutor::AnalysisExecutor() = default;
AnalysisExecutor::AnalysisExecutor(const AnalysisExecutor& other) = default;
AnalysisExecutor::AnalysisExecutor(AnalysisExecutor&& other) noexcept = default;
AnalysisExecutor& AnalysisExecutor::operator=(const AnalysisExecutor& other) = default;
AnalysisExecutor& AnalysisExecutor::operator=(AnalysisExecutor&& other) noexcept = default;
AnalysisExecutor::~AnalysisExecutor() = default;

AnalysisExecutor AnalysisExecutor::createDefault()
{
    AnalysisExecutor executor;
    executor.registerProvider(std::make_shared<NativeAnalysisBackend>());
    executor.registerProvider(std::make_shared<DuckDbAnalysisBackend>());
    executor.registerProvider(std::make_shared<GdalAnalysisBackend>());
    return executor;
}

void AnalysisExecutor::registerProvider(std::shared_ptr<AnalysisBackendProvider> provider)
{
    if (!provider)
        throw std::invalid_argument("Analysis backend provider cannot be null.");
    const AnalysisBackend backend = provider->capability().backend;
    if (backend == AnalysisBackend::Auto)
        throw std::invalid_argument("An analysis provider cannot register the Auto backend.");
    for (const auto& registered : std::as_const(providers)) {
        if (registered->capability().backend == backend)
            throw std::invalid_argument("An analysis provider is already registered for this backend.");
    }
    providers.append(std::move(provider));
}

void AnalysisExecutor::clearProviders()
{
    providers.clear();
}

QList<AnalysisBackend> AnalysisExecutor::registeredBackends() const
{
    QList<AnalysisBackend> backends;
    for (const auto& provider : providers)
        backends.append(provider->capability().backend);
    return backends;
}

AnalysisResult AnalysisExecutor::execute(const AnalysisRequest& request, const OperationCancellationToken& cancellationToken,
                                         std::function<void(const AnalysisProgress&)> progress) const
{
    AnalysisResult result;
    const auto forward = forwardProgress(progress);
    const auto finish = [&](AnalysisProgressStage stage, AnalysisBackend backend, const QString& message) {
        result.message = message;
        notifyProgress(progress, makeProgress(stage, 100, backend, message));
        return result;
    };

    if (cancellationToken.isCancellationRequested()) {
        result.cancelled = true;
        return finish(AnalysisProgressStage::Cancelled, request.backend,
                      QStringLiteral("Analysis was cancelled before execution."));
    }
    notifyProgress(progress, makeProgress(AnalysisProgressStage::Planning, 5, request.backend,
                                          QStringLiteral("Selecting an analysis backend.")));

    QList<AnalysisBackendCapability> capabilities;
    for (const auto& provider : providers)
        capabilities.append(provider->capability());
    if (capabilities.isEmpty())
        return finish(AnalysisProgressStage::Failed, request.backend,
                      QStringLiteral("No analysis backend providers are registered."));

    try {
        result.plan = AnalysisPlanner::plan(request, capabilities);
    } catch (const std::exception& error) {
        return finish(AnalysisProgressStage::Failed, request.backend, QString::fromUtf8(error.what()));
    }

    for (const AnalysisBackend backend : std::as_const(result.plan.fallbackOrder)) {
        if (cancellationToken.isCancellationRequested()) {
            result.cancelled = true;
            return finish(AnalysisProgressStage::Cancelled, backend, QStringLiteral("Analysis was cancelled."));
        }
        std::shared_ptr<AnalysisBackendProvider> provider;
        for (const auto& candidate : providers) {
            if (candidate->capability().backend == backend) {
                provider = candidate;
                break;
            }
        }
        if (!provider)
            continue;

        AnalysisExecutionAttempt attempt;
        attempt.backend = backend;
        QElapsedTimer timer;
        timer.start();
        try {
            notifyProgress(progress, makeProgress(AnalysisProgressStage::Executing, 10, backend,
                                                  QStringLiteral("Executing with %1.").arg(analysisBackendName(backend))));
            result.output = provider->execute(request, cancellationToken, forward);
            attempt.elapsedMilliseconds = timer.elapsed();
            if (cancellationToken.isCancellationRequested()) {
                attempt.message = QStringLiteral("Cancelled after backend execution.");
                result.attempts.append(attempt);
                result.cancelled = true;
                return finish(AnalysisProgressStage::Cancelled, backend, QStringLiteral("Analysis was cancelled."));
            }
            attempt.succeeded = true;
            attempt.message = QStringLiteral("Completed successfully.");
            result.attempts.append(attempt);
            result.succeeded = true;
            result.backend = backend;
            return finish(AnalysisProgressStage::Completed, backend,
                          QStringLiteral("Analysis completed with %1.").arg(analysisBackendName(backend)));
        } catch (const std::exception& error) {
            attempt.elapsedMilliseconds = timer.elapsed();
            attempt.message = QString::fromUtf8(error.what());
            result.attempts.append(attempt);
            if (cancellationToken.isCancellationRequested()) {
                result.cancelled = true;
                return finish(AnalysisProgressStage::Cancelled, backend, QStringLiteral("Analysis was cancelled."));
            }
        }
    }
    return finish(AnalysisProgressStage::Failed, request.backend,
                  QStringLiteral("All compatible analysis backends failed."));
}

AnalysisResult AnalysisExecutor::execute(const AnalysisRequest& request, const OperationContext& context) const
{
    OperationResourceUsage usage;
    usage.outputRows = request.featureCount;
    usage.networkBytes = request.remote ? request.estimatedBytes : 0;
    const QString operationId = request.options.value(QStringLiteral("operationId")).toString();
    context.enforceResourceUsage(usage, Component, operationId);

    const auto reportToContext = [&context](const AnalysisProgress& report) {
        OperationProgress progress;
        progress.stage = operationStage(report.stage);
        progress.percent = report.percent;
        progress.message = report.message;
        progress.details.insert(QStringLiteral("backend"), analysisBackendName(report.backend));
        context.reportProgress(std::move(progress));
    };
    AnalysisResult result = execute(request, context.cancellationToken, reportToContext);
    if (result.succeeded)
        return result;

    OperationDiagnostic diagnostic;
    diagnostic.severity = result.cancelled ? OperationDiagnosticSeverity::Information : OperationDiagnosticSeverity::Error;
    diagnostic.code = result.cancelled ? QStringLiteral("operation.cancelled") : QStringLiteral("analysis.failed");
    diagnostic.component = Component;
    diagnostic.message = result.message;
    context.reportDiagnostic(std::move(diagnostic));
    return result;
}

AnalysisJob AnalysisExecutor::executeAsync(const AnalysisRequest& request,
                                           std::function<void(const AnalysisProgress&)> progress) const
{
    auto state = std::make_shared<AnalysisJobState>();
    startAnalysisJob(*this, request, std::move(progress), state);
    return AnalysisJob(std::move(state));
}

// The job thread of the relay header, defined with the executor it runs.
void startAnalysisJob(const AnalysisExecutor& executor, const AnalysisRequest& request, ProgressCallback progress,
                      std::shared_ptr<AnalysisJobState> state)
{
    std::thread thread([executor, request, progress = std::move(progress), state = std::move(state)] {
        runAnalysisJob(executor, request, progress, *state);
    });
    thread.detach();
}

void runAnalysisJob(const AnalysisExecutor& executor, const AnalysisRequest& request, const ProgressCallback& progress,
                    AnalysisJobState& state) noexcept
{
    const auto token = state.cancellation.token();
    AnalysisResult result;
    try {
        notifyProgress(progress, makeProgress(AnalysisProgressStage::Queued, 0, AnalysisBackend::Auto,
                                              QStringLiteral("Analysis queued.")));
        if (token.isCancellationRequested()) {
            result.cancelled = true;
            result.message = QStringLiteral("Analysis was cancelled before planning.");
            notifyProgress(progress, makeProgress(AnalysisProgressStage::Cancelled, 100, AnalysisBackend::Auto,
                                                  result.message));
        } else {
            result = executor.execute(request, token, progress);
        }
    } catch (...) {
        // Whatever escapes execute (a throwing capability(), a non-standard exception) must
        // neither end the process nor leave waiters blocked for ever.
        QString what = QStringLiteral("unknown error");
        try {
            throw;
        } catch (const std::exception& error) {
            what = QString::fromUtf8(error.what());
        } catch (...) {
        }
        result = AnalysisResult();
        result.cancelled = token.isCancellationRequested();
        result.message = QStringLiteral("Analysis job failed: %1").arg(what);
        notifyProgress(progress, makeProgress(AnalysisProgressStage::Failed, 100, AnalysisBackend::Auto, result.message));
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.result = std::move(result);
        state.finished = true;
    }
    state.finishedCondition.notify_all();
}

} // namespace Vantrel::Analysis
