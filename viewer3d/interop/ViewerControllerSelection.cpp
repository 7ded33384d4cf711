// What is selected in the window: feature ranges, city surfaces, the picked
// point and the model selection.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/interop/ViewerControllerImpl.h"
#include "viewer3d/scene/FindLayer.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace Vantrel3D {

void ViewerController::activateSelection(std::uint64_t drawIndex)
{
    viewport().activateSelection(drawIndex);
}

void ViewerController::clearSelection()
{
    viewport().clearSelection();
}

bool ViewerController::selectFeatureRanges(const std::vector<std::uint64_t>& drawIndices)
{
    return viewport().selectFeatureRanges(drawIndices);
}

std::vector<std::uint64_t> ViewerController::selectedIndices() const
{
    return viewport().selectedIndices();
}

bool ViewerController::selectCitySurface(const std::shared_ptr<const PlacedModel>& model, std::uint64_t surface)
{
    return viewport().selectCitySurface(model, surface);
}

void ViewerController::setMultipleSelectionEnabled(bool enabled)
{
    viewport().selection.multipleSelection = enabled;
}

bool ViewerController::multipleSelectionEnabled() const
{
    return viewport().selection.multipleSelection;
}

void ViewerController::setPointInspectionEnabled(bool enabled)
{
    VulkanViewport& window = viewport();
    window.selection.pointInspection = enabled;
    window.clearSelection();
}

bool ViewerController::pointInspectionEnabled() const
{
    return viewport().selection.pointInspection;
}

PointSelectionSnapshot ViewerController::pointSelection() const
{
    const VulkanViewport& window = viewport();
    PointSelectionSnapshot snapshot;
    if (const std::optional<PointSelection>& picked = window.selection.point)
        snapshot.point = PickedPoint{picked->vertex, picked->attributes,
                                     window.selection.pointPosition.value_or(Vec3f{})};
    snapshot.reference = window.scene.mesh.reference;
    return snapshot;
}

ModelSelectionSnapshot ViewerController::modelSelection() const
{
    const VulkanViewport& window = viewport();
    const ViewportSelection& selection = window.selection;
    return {window.models.placed.model, window.scene.mesh.reference,
            {selection.citySurface, selection.tileTriangle, selection.tileFeatureId},
            window.models.placed.revision};
}

VectorSelectionSnapshot ViewerController::vectorSelection() const
{
    const VulkanViewport& window = viewport();
    VectorSelectionSnapshot snapshot;
    snapshot.scene = window.scene.mesh.scene;
    if (!snapshot.scene)
        return snapshot;
    const Scene& shown = *snapshot.scene;
    const std::vector<FeatureDrawRange>& ranges = window.scene.mesh.featureRanges;
    const std::vector<std::uint64_t> indices = window.selectedIndices();
    const FeatureDrawRange* active = window.selectedRange();

    // The selected feature ids per layer, then one pass over each such
    // layer keeps those that still exist: a selection is small, a layer may
    // hold many features.
    QHash<QString, QSet<QString>> existing;
    for (const std::uint64_t index : indices) {
        if (index < ranges.size())
            existing[ranges[std::size_t(index)].layer].insert(ranges[std::size_t(index)].featureId);
    }
    for (auto layerIds = existing.begin(); layerIds != existing.end(); ++layerIds) {
        QSet<QString> found;
        if (const Layer* layer = findLayer(shown, layerIds.key())) {
            for (const Feature& feature : layer->features) {
                if (layerIds->contains(feature.id))
                    found.insert(feature.id);
            }
        }
        *layerIds = std::move(found);
    }

    snapshot.selected.reserve(indices.size());
    for (const std::uint64_t index : indices) {
        if (index >= ranges.size())
            continue;
        const FeatureDrawRange& range = ranges[std::size_t(index)];
        if (!existing.value(range.layer).contains(range.featureId))
            continue;
        snapshot.selected.push_back({index, range.layer, range.featureId, range.firstVertex, range.vertexCount});
        if (&range == active) {
            snapshot.activeIndex = index;
            snapshot.hasActive = true;
        }
    }
    return snapshot;
}

} // namespace Vantrel3D
