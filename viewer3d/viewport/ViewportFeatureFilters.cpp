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

void VulkanViewport::refreshFeatureFilters()
{
    ++presentation.appearanceRevision;
    const std::vector<FeatureDrawRange>& ranges = scene.mesh.featureRanges;
    std::vector<std::uint8_t>& mask = presentation.filterMask;
    mask.assign(ranges.size(), 1);
    if (const Scene* shown = scene.mesh.scene.get()) {
        const FeatureFilter noFilter;
        QHash<QString, QHash<QString, bool>> passes;
        for (const Layer& layer : shown->layers) {
            const auto found = presentation.filters.constFind(layer.id);
            const FeatureFilter& filter = found == presentation.filters.cend() ? noFilter : *found;
            QHash<QString, bool>& layerPasses = passes[layer.id];
            layerPasses.reserve(static_cast<qsizetype>(layer.features.size()));
            // A later feature of the same identity overwrites an earlier one.
            for (const Feature& feature : layer.features)
                layerPasses.insert(feature.id, filter.matches(feature) && presentation.timeFilter.matches(feature));
        }
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const auto layer = passes.constFind(ranges[i].layer);
            if (layer == passes.cend())
                continue;
            const auto pass = layer->constFind(ranges[i].featureId);
            if (pass != layer->cend())
                mask[i] = *pass ? 1 : 0;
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
