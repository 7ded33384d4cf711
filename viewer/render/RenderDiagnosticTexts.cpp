#include "viewer/render/RenderDiagnosticTexts.h"

#include "viewer/render/RenderDiagnosticNames.h"

namespace Vantrel::Viewer::Rendering {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString layerTilePlanText(const RenderLayerTilePlan& plan)
{
    qint64 edges = 0;
    for (const RenderComposeJob& compose : plan.composes)
        edges += compose.inputs.size();
    return QStringLiteral("mode=planning-only;layers=%1;visibleLayers=%2;tiles=%3;layerTileJobs=%4;composeJobs=%5;"
                          "overlayJobs=%6;composeEdges=%7")
        .arg(plan.layers)
        .arg(plan.visibleLayers)
        .arg(plan.tiles)
        .arg(plan.layerTileJobs)
        .arg(plan.composeJobs)
        .arg(plan.overlayJobs)
        .arg(edges);
}

QString renderGraphDecisionText(const QString& event, const RenderGraphDecision& decision,
                                const RenderGraphInput& input)
{
    return QStringLiteral("event=%1;action=%2;reason=%3;generation=%4;renderInProgress=%5;interacting=%6;"
                          "fullRenderPending=%7;externalTileRenderPending=%8;waitingExternalTiles=%9;"
                          "externalComplete=%10;completedExternalTiles=%11;expectedExternalMissing=%12;"
                          "readinessTarget=%13;externalDeferrals=%14;requestRender=%15;update=%16")
        .arg(event, renderScheduleActionName(decision.action), decision.reason, QString::number(input.generation),
             flag(input.renderInProgress), flag(input.interacting), flag(input.fullRenderPending),
             flag(input.externalTileRenderPending), flag(input.waitingExternalTiles))
        .arg(flag(input.externalComplete), QString::number(input.completedExternalTiles),
             QString::number(input.expectedExternalMissing), QString::number(input.readinessTarget),
             QString::number(input.externalDeferrals), flag(decision.requestRender), flag(decision.update));
}

} // namespace Vantrel::Viewer::Rendering
