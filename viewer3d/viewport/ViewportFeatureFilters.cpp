#include "viewer3d/city/CityJsonDisplayFilters.h"
#include "viewer3d/city/CityJsonLevelsOfDetail.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/CategoryStyle.h"
#include "viewer3d/scene/Feature.h"
#include "viewer3d/scene/FindLayer.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QMatrix4x4>
#include <QVector4D>

#include <algorithm>
#include <exception>

namespace Vantrel3D {

namespace {

// Half the cotangent of 22.5 degrees: the 45-degree vertical field of view.
constexpr double cityLodFieldOfViewFactor = 1.20710678;

} // namespace

void VulkanViewport::setFilter(const QString& layerId, const FeatureFilter& filter)
{
    presentation.filters.insert(layerId, filter);
    refreshFeatureFilters();
}

namespace {

using RangeFeatures = ViewportFeaturePresentation::RangeFeatures;

bool rangeFeaturesCurrent(const RangeFeatures& cache, const TerrainMesh& mesh, std::uint32_t sceneRevision)
{
    return !cache.scene.owner_before(mesh.scene) && !mesh.scene.owner_before(cache.scene) && !cache.scene.expired()
        && cache.ranges == mesh.featureRanges.data() && cache.rangeCount == mesh.featureRanges.size()
        && cache.sceneRevision == sceneRevision && cache.meshRevision == mesh.revision;
}

// For each range, the feature whose pass flag decides it: the last feature of
// that identity among the layers of that identity.
void buildRangeFeatures(RangeFeatures& cache, const TerrainMesh& mesh, const Scene& shown, std::uint32_t sceneRevision)
{
    QHash<QString, QHash<QString, std::pair<std::int32_t, std::int64_t>>> lastFeature;
    for (std::size_t l = 0; l < shown.layers.size(); ++l) {
        const Layer& layer = shown.layers[l];
        auto& features = lastFeature[layer.id];
        features.reserve(static_cast<qsizetype>(layer.features.size()));
        for (std::size_t f = 0; f < layer.features.size(); ++f)
            features.insert(layer.features[f].id, {static_cast<std::int32_t>(l), static_cast<std::int64_t>(f)});
    }
    const std::vector<FeatureDrawRange>& ranges = mesh.featureRanges;
    cache.deciding.assign(ranges.size(), {-1, -1});
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto layer = lastFeature.constFind(ranges[i].layer);
        if (layer == lastFeature.cend())
            continue;
        const auto feature = layer->constFind(ranges[i].featureId);
        if (feature != layer->cend())
            cache.deciding[i] = *feature;
    }
    cache.scene = mesh.scene;
    cache.ranges = ranges.data();
    cache.rangeCount = ranges.size();
    cache.sceneRevision = sceneRevision;
    cache.meshRevision = mesh.revision;
}

} // namespace

void VulkanViewport::refreshFeatureFilters()
{
    ++presentation.appearanceRevision;
    const std::vector<FeatureDrawRange>& ranges = scene.mesh.featureRanges;
    std::vector<std::uint8_t>& mask = presentation.filterMask;
    mask.assign(ranges.size(), 1);
    if (const Scene* shown = scene.mesh.scene.get()) {
        RangeFeatures& cache = presentation.rangeFeatures;
        if (!rangeFeaturesCurrent(cache, scene.mesh, scene.revision))
            buildRangeFeatures(cache, scene.mesh, *shown, scene.revision);
        const FeatureFilter noFilter;
        std::vector<const FeatureFilter*> layerFilters;
        layerFilters.reserve(shown->layers.size());
        for (const Layer& layer : shown->layers) {
            const auto found = presentation.filters.constFind(layer.id);
            layerFilters.push_back(found == presentation.filters.cend() ? &noFilter : &*found);
        }
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const auto [l, f] = cache.deciding[i];
            if (l < 0)
                continue;
            const Feature& feature = shown->layers[static_cast<std::size_t>(l)].features[static_cast<std::size_t>(f)];
            mask[i] = layerFilters[static_cast<std::size_t>(l)]->matches(feature)
                    && presentation.timeFilter.matches(feature)
                ? 1
                : 0;
        }
    }
    clearHiddenSelection();
    requestUpdate();
}

void VulkanViewport::setTheme(const QString& layerId, const QString& field)
{
    const Scene* shown = scene.mesh.scene.get();
    const Layer* layer = shown ? findLayer(*shown, layerId) : nullptr;
    if (!layer)
        return;
    ++presentation.appearanceRevision;
    presentation.themeFields.insert(layerId, field);
    const CategoryStyle style(*layer, field);
    for (const Feature& feature : layer->features) {
        presentation.themeColours.remove(feature.id);
        if (field.isEmpty())
            continue;
        const QVariant value = feature.attributes.value(field);
        presentation.themeColours.insert(feature.id, style.color(style.category(value)));
    }
    requestUpdate();
}

void VulkanViewport::setTimeFilter(const SceneTimeFilter& filter)
{
    filter.validate();
    const std::shared_ptr<const PlacedModel> current = models.placed.model;
    std::shared_ptr<const PlacedModel> filtered = applyCityJsonSceneTime(current, filter);
    presentation.timeFilter = filter;
    if (filtered != current)
        setPlacedModel(std::move(filtered), false);
    refreshFeatureFilters();
}

void VulkanViewport::setTileFeatureStyle(TileFeatureStyle style)
{
    presentation.tileStyle = std::move(style);
    tilePick.image = QImage();
    clearSelection();
    requestUpdate();
}

void VulkanViewport::updateCityJsonLod()
{
    const ViewportModelSlot& slot = models.placed;
    const std::shared_ptr<const PlacedModel> model = slot.model;
    if (!model || !model->cityJson || !model->cityJson->settings.automaticLod || slot.uploadPending
        || !slot.message.isEmpty() || !model->reference || model->reference != scene.mesh.reference)
        return;
    const float scale = display.heightScale;
    const QVector4D centre(model->boundsCentre[0], model->boundsCentre[1] * scale, model->boundsCentre[2], 1.0f);
    const double w = QVector4D::dotProduct(viewProjection().row(3), centre);
    if (!(w > 0.0))
        return;
    const double size = std::max(static_cast<double>(scale), 1.0) * 2.0 * model->boundsRadius
        * std::max(swapChainImageSize().height(), 1) * cityLodFieldOfViewFactor / w;
    const CityJsonModelData& city = *model->cityJson;
    try {
        const QString lod = chooseCityJsonLod(city.lods, city.activeLod, size);
        if (lod == city.activeLod)
            return;
        setPlacedModel(filterCityJson(*model, city.settings, nullptr, lod), false);
    } catch (const std::exception& error) {
        models.placed.message = QString::fromUtf8(error.what());
    }
}

} // namespace Vantrel3D
