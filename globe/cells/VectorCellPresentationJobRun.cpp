// One presentation run: the transition plan, the cell view, its style and
// the draw-cache update.

#include "globe/cells/CellTransition.h"
#include "globe/cells/VectorCellPresentationJob.h"
#include "globe/cells/VectorCellView.h"
#include "globe/vector/VectorPresentation.h"

#include <QElapsedTimer>

#include <exception>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t presentationByteLimit = 134217728;
constexpr std::uint64_t retainedCellLimit = 200;

// Every requested cell has its complete content resident.
bool allCommitted(const VectorCellResidency& residency, const QList<QString>& cells)
{
    for (const QString& cell : cells) {
        const auto entry = residency.entries.constFind(cell);
        if (entry == residency.entries.cend() || !entry->snapshot) {
            return false;
        }
    }
    return true;
}

double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1000000.0;
}

void present(VectorCellPresentationJob::Input& input, const std::atomic<bool>& cancel,
    VectorCellPresentationJob::Result& result)
{
    if (cancel.load()) {
        return;
    }
    const bool published = !input.source.cellSnapshots.empty();
    if (input.transitions && !published && !allCommitted(input.residency, input.cells)) {
        result.waiting = true;
        return;
    }
    QElapsedTimer timer;
    if (input.profile) {
        timer.start();
    }

    bool planned = false;
    bool incomplete = false;
    if (input.transitions && published) {
        CellTransitionPlan plan;
        if (!planCellTransition(input.source.cellSnapshots, input.residency, input.cells, plan, result.error)) {
            return;
        }
        VectorCellResidency retained(presentationByteLimit, retainedCellLimit, input.residency.budget);
        if (!retainTransitionSnapshots(retained, plan.snapshots, result.error)) {
            return;
        }
        input.residency = std::move(retained);
        input.cells = std::move(plan.cells);
        planned = true;
        incomplete = plan.incomplete;
    }

    VectorCellDrawCache::Membership membership;
    if (!input.drawCache.prepareMembership(input.residency, input.cells, membership, result.error)) {
        return;
    }
    VectorImportResult& view = result.view;
    if (!buildVectorCellView(input.residency, input.cells, input.source, view, result.error, presentationByteLimit,
            true, nullptr, true, &membership.ownership, &input.drawCache.viewRows())) {
        return;
    }
    if (input.profile) {
        result.viewMs = elapsedMs(timer);
    }

    if ((view.hasMore || (planned && incomplete)) && (view.recordCount == 0 || (!planned && input.transitions))) {
        result.waiting = true;
        return;
    }
    result.waiting = false;
    if (cancel.load()) {
        return;
    }
    if (input.source.overview && view.mesh) {
        view.mesh->style.pointSize = input.overviewSize;
    }
    if (!applyVectorPresentation(view, input.source.style, result.error, &cancel, VectorLabelBudget{1000, 1000000},
            VectorPresentationMode::StyleOnly, false)) {
        return;
    }
    view.labelMesh.reset();
    result.drawCache = std::move(input.drawCache);

    if (input.profile) {
        timer.restart();
    }
    // The view carries the layer's feature count, while the update checks the
    // cells' owned features against it: give it the features of these cells.
    VectorImportResult drawn = view;
    drawn.featureCount = view.recordCount;
    // A failed update shows in `error` only.
    result.drawCache.update(input.residency, input.cells, drawn, input.layerId, result.meshes, result.error, &cancel,
        nullptr, {}, &membership);
    if (input.profile) {
        result.updateMs = elapsedMs(timer);
    }
    if (planned) {
        view.hasMore = incomplete;
    }
}

} // namespace

VectorCellPresentationJob::Result VectorCellPresentationJob::presentCells(
    Input input, const std::shared_ptr<std::atomic<bool>>& cancelFlag, std::uint64_t generation)
{
    Result result;
    result.layerId = input.layerId;
    result.viewKey = input.viewKey;
    result.generation = generation;
    try {
        const std::atomic<bool> never{false};
        present(input, cancelFlag ? *cancelFlag : never, result);
    } catch (const std::exception& failure) {
        result.error = QString::fromUtf8(failure.what());
    } catch (...) {
        result.error = QStringLiteral("Cell presentation failed.");
    }
    return result;
}

} // namespace Vantrel3D::GlobeRuntime
