#include "viewer3d/project/ProjectLayers.h"

#include "viewer3d/scene/LayerPlacementJson.h"
#include "viewer3d/scene/ProjectJsonHelpers.h"

#include <QJsonValue>

#include <array>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr int kProjectLayerCount = 4;

const std::array<QLatin1String, kProjectLayerCount> kProjectLayerRoles = {
    QLatin1String("terrain"), QLatin1String("imagery"), QLatin1String("roads"), QLatin1String("buildings")};

// The source member of each layer, and the placement of roads and buildings.
constexpr std::array<QString SceneOptions::*, kProjectLayerCount> kProjectLayerPaths = {
    &SceneOptions::terrainPath, &SceneOptions::imageryPath, &SceneOptions::roadsPath, &SceneOptions::buildingsPath};
constexpr std::array<LayerPlacement SceneOptions::*, kProjectLayerCount> kProjectLayerPlacements = {
    nullptr, nullptr, &SceneOptions::roadsPlacement, &SceneOptions::buildingsPlacement};

void requireTerrainForSources(const SceneOptions& options)
{
    if (options.terrainPath.isEmpty()
        && (!options.imageryPath.isEmpty() || !options.roadsPath.isEmpty() || !options.buildingsPath.isEmpty()))
        throw std::runtime_error("Layers require a DEM surface.");
}

} // namespace

QJsonArray projectLayersJson(const SceneOptions& options, const QDir& projectFolder)
{
    if (options.layerIds.size() != kProjectLayerCount || options.sceneId.isEmpty())
        throw std::runtime_error("No scene to save.");
    requireTerrainForSources(options);

    QJsonArray layers;
    for (int index = 0; index < kProjectLayerCount; ++index) {
        QJsonObject layer{
            {QStringLiteral("role"), QString(kProjectLayerRoles[std::size_t(index)])},
            {QStringLiteral("id"), options.layerIds.at(index)},
            {QStringLiteral("source"), storedProjectPath(projectFolder, options.*kProjectLayerPaths[std::size_t(index)])},
        };
        if (const auto placement = kProjectLayerPlacements[std::size_t(index)])
            layer.insert(QStringLiteral("placement"), placementJson(options.*placement));
        layers.append(layer);
    }
    return layers;
}

SceneOptions readProjectLayers(const QJsonObject& project, const QDir& projectFolder)
{
    SceneOptions options;
    options.sceneId = project.value(QLatin1String("sceneId")).toString();
    if (options.sceneId.isEmpty())
        throw std::runtime_error("Missing scene identity.");

    const QJsonValue layersValue = project.value(QLatin1String("layers"));
    const QJsonArray layers = layersValue.toArray();
    if (!layersValue.isArray() || layers.size() != kProjectLayerCount)
        throw std::runtime_error("Project requires terrain, imagery, roads and buildings.");

    for (int index = 0; index < kProjectLayerCount; ++index) {
        const QJsonObject layer = layers.at(index).toObject();
        const QString id = layer.value(QLatin1String("id")).toString();
        const QJsonValue source = layer.value(QLatin1String("source"));
        if (!source.isString() || layer.value(QLatin1String("role")).toString() != kProjectLayerRoles[std::size_t(index)]
            || id.isEmpty() || options.layerIds.contains(id))
            throw std::runtime_error("Invalid layer role, identity or source.");
        options.layerIds.append(id);
        options.*kProjectLayerPaths[std::size_t(index)] = resolvedProjectPath(projectFolder, source.toString());
        if (const auto placement = kProjectLayerPlacements[std::size_t(index)])
            options.*placement = readPlacement(layer.value(QLatin1String("placement")));
    }
    requireTerrainForSources(options);
    return options;
}

} // namespace Vantrel3D
