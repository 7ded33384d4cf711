#include "globe/cells/VectorViewportCompletion.h"

#include "globe/cells/FrameIntervalStats.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/vector/VectorPageMerge.h"
#include "globe/cells/VectorSpatialMeshes.h"
#include "globe/vector/VectorPresentation.h"
#include "globe/vector/VectorSourceSession.h"

#include <QJsonArray>
#include <QJsonObject>

#include <chrono>

namespace Vantrel3D::GlobeRuntime {
namespace {

constexpr std::uint64_t retainedPayloadLimit = 134217728;
constexpr std::uint64_t spatialPageVertexLimit = 32766;
constexpr float overviewPointSize = 2.0f;

using Completion = VectorViewportCompletionResult;

Completion refuse(VectorLayerState& layer, QString status)
{
    layer.status = std::move(status);
    return Completion{Completion::Refused, false};
}

bool takesViewportResults(const VectorLayerState& layer, const std::shared_ptr<VectorSourceSession>& session)
{
    return layer.result.session == session && layer.viewportStreaming
        && layer.result.settings.value(QStringLiteral("autoViewport")).toBool(false);
}

QString loadedStatus(const VectorImportResult& loaded)
{
    if (loaded.densityGrid) {
        return QStringLiteral("Density overview: %1 records in %2 cells; zoom in for geometry")
            .arg(loaded.recordCount)
            .arg(static_cast<qulonglong>(loaded.densityGrid->cells.size()));
    }
    if (loaded.overview) {
        return QStringLiteral("SDK overview: %1 records (%2 simplified); zoom in for detail")
            .arg(loaded.recordCount)
            .arg(loaded.simplifiedRecords);
    }
    if (!loaded.hasMore) {
        return QStringLiteral("Viewport: %1 records loaded").arg(loaded.recordCount);
    }
    if (loaded.totalRecords < 0) {
        return QStringLiteral("Loading viewport: %1 records prepared").arg(loaded.nextOffset);
    }
    return QStringLiteral("Loading viewport: %1 / %2 records prepared").arg(loaded.nextOffset).arg(loaded.totalRecords);
}

// Draws the page with the layer's line width and opacity; overview points
// are small, other content keeps the layer's own point size.
void carryMeshStyle(VectorLayerState& layer, VectorImportResult& page)
{
    const VectorRenderMesh::Style& own = layer.result.mesh->style;
    if (!layer.result.overview) {
        layer.overviewSize = own.pointSize;
    }
    VectorRenderMesh::Style& style = page.mesh->style;
    style.lineWidth = own.lineWidth;
    style.pointSize = page.overview ? overviewPointSize : layer.overviewSize;
    style.opacity = own.opacity;
}

QJsonObject presentationStyle(const VectorLayerState& layer, const VectorImportResult& page)
{
    const QJsonObject style = layer.result.style;
    if (!page.overview) {
        return style;
    }
    return QJsonObject{{QStringLiteral("baseColor"), style.value(QStringLiteral("baseColor")).toString(QStringLiteral("#40f2c2"))}};
}

Completion completeLayer(VectorLayerState& layer, VectorImportResult page, const QString& viewKey,
    FrameIntervalStats* stats)
{
    if (!page.error.isEmpty()) {
        return refuse(layer, QStringLiteral("Area load failed: ") + page.error + QStringLiteral(" Previous view retained."));
    }
    if (!page.mesh || !layer.result.mesh) {
        return refuse(layer, QStringLiteral("Viewport mesh is missing; previous view retained."));
    }
    if (page.pageOffset > 0 && layer.loadedViewKey != viewKey) {
        return refuse(layer, QStringLiteral("Partial viewport: page belongs to a different view."));
    }
    const QJsonArray overviewBounds = page.settings.value(QStringLiteral("overviewBounds")).toArray();
    page.name = layer.result.name;
    page.settings = layer.result.settings;
    page.camera = layer.result.camera;
    carryMeshStyle(layer, page);

    if (page.mesh->vertices.vertexCount > 0) {
        QString error;
        if (!applyVectorPresentation(page, presentationStyle(layer, page), error, nullptr, VectorLabelBudget{},
                VectorPresentationMode::Build, static_cast<bool>(page.densityGrid))) {
            return refuse(layer, error);
        }
    }
    page.style = layer.result.style;
    if (vectorImportResultBytes(page) > retainedPayloadLimit) {
        return refuse(layer, QStringLiteral("Viewport page exceeds retained-payload budget; previous coverage retained."));
    }

    std::vector<std::shared_ptr<const VectorRenderMesh>> pages;
    if (page.pageOffset >= 1) {
        pages = layer.cellMeshes;
    }
    const auto splitStart = std::chrono::steady_clock::now();
    const bool pagesChanged = appendVectorSpatialPage(
        pages, page.mesh, page.pageOffset, layer.layerId, page.hasMore, spatialPageVertexLimit);
    recordFrameInterval(stats, splitStart);

    if (page.pageOffset < 1) {
        layer.result = std::move(page);
    } else {
        QString error;
        if (layer.loadedViewKey != viewKey || !mergeVectorPage(layer.result, page, error, retainedPayloadLimit)) {
            return refuse(layer, QStringLiteral("Partial viewport: ") + error);
        }
    }
    VectorImportResult& loaded = layer.result;
    if (pagesChanged) {
        layer.cellMeshes = std::move(pages);
        layer.styledMesh = loaded.mesh;
        const VectorRenderMesh::Style& style = loaded.mesh->style;
        layer.committedStyle = VectorLayerState::CommittedStyle{style.lineWidth, style.pointSize, style.opacity};
    }
    layer.loadedOverviewBounds = overviewBounds;
    layer.loadedViewKey = viewKey;
    if (loaded.densityGrid && !loaded.hasMore && loaded.session) {
        loaded.session->cacheDensitySummary(overviewBounds, loaded);
    }
    if (loaded.hasMore) {
        layer.plannedViewKey.clear();
    }
    layer.status = loadedStatus(loaded);
    return Completion{Completion::Applied, loaded.hasMore};
}

} // namespace

VectorViewportCompletionResult completeVectorViewport(std::vector<VectorLayerState>& layers, VectorImportResult result,
    const std::shared_ptr<VectorSourceSession>& session, const QString& viewKey, const QString& currentViewKey,
    bool cancelled, bool discard, FrameIntervalStats* stats)
{
    if (cancelled || discard || viewKey != currentViewKey) {
        for (VectorLayerState& layer : layers) {
            if (layer.result.session == session) {
                layer.plannedViewKey.clear();
            }
        }
        return {};
    }
    for (VectorLayerState& layer : layers) {
        if (takesViewportResults(layer, session)) {
            return completeLayer(layer, std::move(result), viewKey, stats);
        }
    }
    return {};
}

} // namespace Vantrel3D::GlobeRuntime
