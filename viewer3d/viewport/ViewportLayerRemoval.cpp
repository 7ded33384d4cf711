// Removing the road or building layer, or the orthophoto, from the displayed
// scene without reloading it. The shown Scene is copied and replaced, never
// changed in place.
#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/viewport/VectorLayerRemoval.h"

#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>

namespace Vantrel3D {

bool VulkanViewport::removeVectorLayer(const QString& layerId)
{
    // 1.
    TerrainMesh& mesh = scene.mesh;
    if (!mesh.scene)
        return false;
    const Scene& shown = *mesh.scene;
    const auto layerAt = std::find_if(shown.layers.begin(), shown.layers.end(),
                                      [&](const Layer& layer) { return layer.id == layerId; });
    if (layerAt == shown.layers.end() || (layerAt->kind != 2 && layerAt->kind != 3))
        return false;
    const std::int32_t kind = layerAt->kind;
    const std::size_t layerIndex = std::size_t(layerAt - shown.layers.begin());

    // 2.
    const std::uint64_t limit = std::min(mesh.cpuGeometryLimitBytes, memory.cpuGeometryLimit);
    if (!vectorRemovalFits(terrainGeometryCpuBytes(mesh), vectorRemovalEstimate(mesh, kind), limit)) {
        ++memory.cpuGeometryRefusals;
        memory.memoryMessage = QStringLiteral(
            "CPU geometry memory limit reached while removing layer. Increase the CPU budget and retry. Current "
            "scene retained.");
        requestUpdate();
        return false;
    }

    // 3. The selection survives by feature identity, on other layers only.
    QSet<QString> survivors;
    for (const std::uint64_t index : selection.ranges) {
        if (!rangeVisible(index))
            continue;
        const FeatureDrawRange& range = mesh.featureRanges[std::size_t(index)];
        if (range.layer != layerId)
            survivors.insert(range.featureId);
    }

    // 4.
    // The removed layer's features are left out rather than copied.
    auto copy = std::make_shared<Scene>();
    copy->sceneId = shown.sceneId;
    copy->name = shown.name;
    copy->layers.reserve(shown.layers.size());
    for (std::size_t i = 0; i < shown.layers.size(); ++i) {
        if (i != layerIndex) {
            copy->layers.push_back(shown.layers[i]);
            continue;
        }
        const Layer& layer = shown.layers[i];
        Layer emptied;
        emptied.id = layer.id;
        emptied.crsWkt = layer.crsWkt;
        emptied.kind = layer.kind;
        emptied.buildingLayer = layer.buildingLayer;
        emptied.placement = layer.placement;
        copy->layers.push_back(std::move(emptied));
    }

    // 5.
    if (!removeVectorGeometry(mesh, layerId, kind, memory.cpuGeometryLimit))
        return false;

    // 6.
    if (kind == 2) {
        mesh.roadCount = 0;
        mesh.skippedRoadCount = 0;
    } else {
        mesh.buildingCount = 0;
        mesh.skippedBuildingCount = 0;
        mesh.defaultHeightBuildingCount = 0;
    }

    // 7.
    for (const Feature& feature : shown.layers[layerIndex].features)
        presentation.themeColours.remove(feature.id);
    presentation.themeFields.remove(layerId);
    presentation.filters.remove(layerId);
    presentation.filterMask.clear();

    // 8.
    mesh.scene = std::move(copy);

    // 9.
    selection.ranges.clear();
    for (std::size_t i = 0; i < mesh.featureRanges.size(); ++i) {
        if (survivors.contains(mesh.featureRanges[i].featureId))
            selection.ranges.insert(i);
    }
    selection.activeRange = selection.ranges.empty() ? noActiveRange : *selection.ranges.begin();

    // 10.
    if (presentation.filters.isEmpty())
        clearHiddenSelection();
    else
        refreshFeatureFilters();

    // 11.
    memory.memoryMessage.clear();
    ++scene.revision;
    if (notifications.sceneChanged)
        notifications.sceneChanged();
    requestUpdate();
    return true;
}

void VulkanViewport::removeImagery()
{
    TerrainMesh& mesh = scene.mesh;
    if (!mesh.scene)
        return;
    auto copy = std::make_shared<Scene>(*mesh.scene);
    if (copy->layers.size() > 1) {
        Layer& imageryLayer = copy->layers[1];
        imageryLayer.name.clear();
        imageryLayer.path.clear();
        imageryLayer.crsWkt.clear();
    }
    mesh.scene = std::move(copy);
    clearDetailImagery();
    mesh.imagery = QImage();
    mesh.imageryRect = QRect();
    mesh.imageryLevel = -1;
    display.layers[std::size_t(DisplayLayer::Terrain)].visible = false;
    ++scene.revision;
    if (notifications.sceneChanged)
        notifications.sceneChanged();
    requestUpdate();
}

} // namespace Vantrel3D
