#include "viewer/render/RenderLayerTileScheduler.h"

#include "viewer/render/RenderBackendCapabilities.h"
#include "viewer/render/RenderContext.h"

#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <thread>

namespace Vantrel::Viewer::Rendering {

namespace {

bool inside(std::int32_t index, const QList<RenderLayerTileResult>& results)
{
    return index >= 0 && index < results.size();
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

RenderLayerTileResult layerTileResultForJob(const RenderLayerTileJob& job)
{
    RenderLayerTileResult result;
    result.layerIndex = job.layerIndex;
    result.tileIndex = job.tileIndex;
    result.tileRect = job.tileRect;
    result.layerName = job.layerName;
    result.layerKind = job.layerKind;
    return result;
}

QList<RenderLayerTileResult> makeLayerTileResultSlots(const RenderLayerTilePlan& plan)
{
    QList<RenderLayerTileResult> resultSlots;
    resultSlots.reserve(plan.jobs.size());
    for (const RenderLayerTileJob& job : plan.jobs)
        resultSlots.append(layerTileResultForJob(job));
    return resultSlots;
}

RenderLayerTileSchedulerState buildLayerTileSchedulerState(const RenderLayerTilePlan& plan,
                                                           const QList<RenderLayerTileResult>& results)
{
    RenderLayerTileSchedulerState state;
    state.layerTileJobs = static_cast<std::int32_t>(plan.jobs.size());
    state.composeJobs = static_cast<std::int32_t>(plan.composes.size());
    for (std::int32_t i = 0; i < plan.jobs.size(); ++i) {
        if (i >= results.size() || results.at(i).state == 0) {
            ++state.pendingLayerTileJobs;
            state.readyJobs.append(i);
            continue;
        }
        ++state.completedLayerTileJobs;
        switch (results.at(i).state) {
        case 1:
            ++state.renderedLayerTileJobs;
            break;
        case 2:
            ++state.skippedLayerTileJobs;
            break;
        case 3:
            ++state.cancelledLayerTileJobs;
            break;
        default:
            ++state.failedLayerTileJobs;
            break;
        }
    }
    for (std::int32_t c = 0; c < plan.composes.size(); ++c) {
        std::int32_t pending = 0;
        std::int32_t invalid = 0;
        if (composeJobInputsReady(plan.composes.at(c), results, &pending, &invalid)) {
            ++state.readyComposeJobs;
            state.readyComposes.append(c);
        } else {
            ++state.blockedComposeJobs;
            state.blockedComposes.append(c);
        }
        state.invalidComposeDependencies += invalid;
    }
    return state;
}

RenderLayerTileSchedulerState makeInitialLayerTileSchedulerState(const RenderLayerTilePlan& plan)
{
    return buildLayerTileSchedulerState(plan, makeLayerTileResultSlots(plan));
}

bool composeJobInputsReady(const RenderComposeJob& job, const QList<RenderLayerTileResult>& results,
                           std::int32_t* pendingOut, std::int32_t* invalidOut)
{
    std::int32_t pending = 0;
    std::int32_t invalid = 0;
    for (const std::int32_t input : job.inputs) {
        if (!inside(input, results))
            ++invalid;
        else if (results.at(input).state == 0)
            ++pending;
    }
    if (pendingOut)
        *pendingOut = pending;
    if (invalidOut)
        *invalidOut = invalid;
    return invalid == 0 && pending == 0;
}

QList<std::int32_t> pendingComposeInputs(const RenderComposeJob& job, const QList<RenderLayerTileResult>& results)
{
    QList<std::int32_t> pending;
    for (const std::int32_t input : job.inputs) {
        if (inside(input, results) && results.at(input).state == 0)
            pending.append(input);
    }
    return pending;
}

LayerTileParallelDecision decideLayerTileParallelism(const RenderContext& context,
                                                     const RenderBackendCapabilities& capabilities,
                                                     std::int32_t readyJobs)
{
    return Detail::decideLayerTileParallelism(context, capabilities, readyJobs, std::thread::hardware_concurrency());
}

LayerTileParallelDecision Detail::decideLayerTileParallelism(const RenderContext& context,
                                                             const RenderBackendCapabilities& capabilities,
                                                             std::int32_t readyJobs, unsigned hardwareConcurrency)
{
    LayerTileParallelDecision decision;
    decision.readyJobs = readyJobs;
    decision.hardwareThreads = hardwareConcurrency > 1 ? static_cast<std::int32_t>(hardwareConcurrency) : 1;
    decision.outerWorkers = std::max<std::int32_t>(1, context.workers);
    decision.perTileWorkerBudget = std::max<std::int32_t>(1, decision.hardwareThreads / decision.outerWorkers);
    if (readyJobs <= 1) {
        decision.reason = QStringLiteral("insufficient-ready-jobs");
    } else if (context.preview) {
        decision.reason = QStringLiteral("preview-render");
    } else if (context.diagnosticRender) {
        decision.reason = QStringLiteral("diagnostic-render");
    } else if (capabilities.hardwareAccelerated) {
        decision.reason = QStringLiteral("hardware-backend-context-cost-guard");
    } else {
        decision.workers = std::min({readyJobs, decision.hardwareThreads, std::int32_t(4), decision.perTileWorkerBudget});
        decision.enabled = decision.workers > 1;
        decision.reason = decision.enabled ? QStringLiteral("enabled") : QStringLiteral("insufficient-worker-budget");
    }
    return decision;
}

RenderComposeResult composeLayerTileResults(const RenderComposeJob& job, const QList<RenderLayerTileResult>& results,
                                            const ComposeBackground& background)
{
    QElapsedTimer timer;
    timer.start();
    RenderComposeResult result;
    result.tileIndex = job.tileIndex;
    result.tileRect = job.tileRect;
    if (job.tileRect.isEmpty()) {
        result.elapsedMs = timer.elapsed();
        result.diagnostic = QStringLiteral("state=skipped;reason=empty-tile");
        return result;
    }
    QImage image(job.tileRect.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        result.elapsedMs = timer.elapsed();
        result.diagnostic = QStringLiteral("state=failed;reason=image-allocation-failed");
        return result;
    }
    image.fill(background.transparent ? QColor(Qt::transparent) : background.color);
    std::int32_t rendered = 0;
    std::int32_t skipped = 0;
    std::int32_t invalid = 0;
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const std::int32_t input : job.inputs) {
            if (!inside(input, results)) {
                ++invalid;
                continue;
            }
            const RenderLayerTileResult& layer = results.at(input);
            result.externalComplete = result.externalComplete && layer.externalComplete;
            if (layer.state == 1 && !layer.image.isNull()) {
                painter.drawImage(QPoint(0, 0), layer.image);
                ++rendered;
            } else {
                ++skipped;
            }
        }
    }
    result.image = std::move(image);
    result.composed = rendered >= 1 || job.inputs.isEmpty();
    result.elapsedMs = timer.elapsed();
    result.diagnostic = QStringLiteral("state=%1;inputs=%2;rendered=%3;skipped=%4;invalid=%5;overlay=%6;"
                                       "externalComplete=%7")
                            .arg(result.composed ? QStringLiteral("composed") : QStringLiteral("empty"))
                            .arg(job.inputs.size())
                            .arg(rendered)
                            .arg(skipped)
                            .arg(invalid)
                            .arg(flag(job.overlay), flag(result.externalComplete));
    return result;
}

QString layerTileSchedulerStateText(const RenderLayerTileSchedulerState& state)
{
    const auto n = [](std::int64_t value) { return QString::number(value); };
    return QStringLiteral("mode=scheduler-skeleton;layerTileJobs=%1;pendingLayerTileJobs=%2;completedLayerTileJobs=%3;"
                          "renderedLayerTileJobs=%4;skippedLayerTileJobs=%5;cancelledLayerTileJobs=%6;"
                          "failedLayerTileJobs=%7;readyLayerTileJobs=%8;composeJobs=%9;readyComposeJobs=%10;"
                          "blockedComposeJobs=%11;invalidComposeDependencies=%12;nextLayerTileJob=%13;"
                          "nextComposeJob=%14")
        .arg(n(state.layerTileJobs), n(state.pendingLayerTileJobs), n(state.completedLayerTileJobs),
             n(state.renderedLayerTileJobs), n(state.skippedLayerTileJobs), n(state.cancelledLayerTileJobs),
             n(state.failedLayerTileJobs), n(state.readyJobs.size()), n(state.composeJobs))
        .arg(n(state.readyComposeJobs), n(state.blockedComposeJobs), n(state.invalidComposeDependencies),
             n(state.readyJobs.isEmpty() ? -1 : state.readyJobs.first()),
             n(state.readyComposes.isEmpty() ? -1 : state.readyComposes.first()));
}

QString composeJobDependencyText(const RenderComposeJob& job, const QList<RenderLayerTileResult>& results)
{
    std::int32_t terminal = 0;
    std::int32_t rendered = 0;
    std::int32_t pending = 0;
    std::int32_t invalid = 0;
    for (const std::int32_t input : job.inputs) {
        if (!inside(input, results)) {
            ++invalid;
            continue;
        }
        const RenderLayerTileResult& result = results.at(input);
        if (result.state == 0) {
            ++pending;
            continue;
        }
        ++terminal;
        if (result.state == 1 && !result.image.isNull())
            ++rendered;
    }
    return QStringLiteral("tileIndex=%1;dependencies=%2;ready=%3;terminalInputs=%4;renderedInputs=%5;"
                          "pendingInputs=%6;invalidInputs=%7;overlay=%8")
        .arg(job.tileIndex)
        .arg(job.inputs.size())
        .arg(flag(pending == 0 && invalid == 0))
        .arg(terminal)
        .arg(rendered)
        .arg(pending)
        .arg(invalid)
        .arg(flag(job.overlay));
}

} // namespace Vantrel::Viewer::Rendering
