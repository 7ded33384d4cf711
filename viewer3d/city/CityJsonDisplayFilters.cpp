#include "viewer3d/city/CityJsonDisplayFilters.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"

#include <stdexcept>

namespace Vantrel3D {

std::shared_ptr<const PlacedModel> filterCityJson(const PlacedModel& model, const CityJsonImportSettings& settings,
    const SceneTimeFilter* time, const QString& lod)
{
    if (!model.cityJson || !model.materials)
        throw std::invalid_argument("Open a CityJSON model first");
    const CityJsonModelData& placed = *model.cityJson;
    if (settings.objectScope != placed.settings.objectScope
        || settings.residentObjects != placed.settings.residentObjects) {
        throw std::invalid_argument("Changing city object scope requires reimport");
    }
    (void)cityJsonImportJson(settings);

    auto data = std::make_shared<CityJsonModelData>(placed);
    if (!lod.isEmpty()) {
        if (!data->lods.contains(lod))
            throw std::invalid_argument("Unprepared CityJSON LoD");
        data->activeLod = lod;
    }
    CityJsonImportSettings& own = data->settings;
    own.hiddenSurfaceTypes = settings.hiddenSurfaceTypes;
    own.sourceGeometryFilter = settings.sourceGeometryFilter;
    own.sourcePatchFilter = settings.sourcePatchFilter;
    own.sourceCollectionFilter = settings.sourceCollectionFilter;
    own.sourceSolidFilter = settings.sourceSolidFilter;
    own.sourceShellFilter = settings.sourceShellFilter;
    own.attributeField = settings.attributeField;
    own.attributeContains = settings.attributeContains;
    own.timeFilter = settings.timeFilter;
    if (time) {
        time->validate();
        data->sceneTime = *time;
    }
    CityJsonImportSettings timeOnly;
    timeOnly.timeFilter = data->sceneTime;

    auto materials = std::make_shared<ModelMaterials>(*model.materials);
    materials->ranges.clear();
    for (CityJsonModelFace& face : data->faces) {
        face.visible = cityJsonLodActive(*data, face) && cityJsonFaceMatches(own, face)
            && cityJsonFaceMatches(timeOnly, face);
        if (face.visible && face.opacity > 0.0f) {
            materials->ranges.push_back(ModelMaterialRange{static_cast<std::uint32_t>(face.firstVertex),
                static_cast<std::uint32_t>(face.vertexCount), face.materialSlot});
        }
    }
    auto filtered = std::make_shared<PlacedModel>(model);
    filtered->cityJson = std::move(data);
    filtered->materials = std::move(materials);
    return filtered;
}

std::shared_ptr<const PlacedModel> filterCityJsonSurfaces(const PlacedModel& model, QStringList hidden)
{
    if (!model.cityJson)
        throw std::invalid_argument("Open a CityJSON model first");
    CityJsonImportSettings settings = model.cityJson->settings;
    hidden.removeDuplicates();
    settings.hiddenSurfaceTypes = hidden;
    return filterCityJson(model, settings, nullptr, QString());
}

std::shared_ptr<const PlacedModel> applyCityJsonSceneTime(
    std::shared_ptr<const PlacedModel> model, const SceneTimeFilter& time)
{
    time.validate();
    if (!model || !model->cityJson)
        return model;
    if (sceneTimeJson(time) == sceneTimeJson(model->cityJson->sceneTime))
        return model;
    return filterCityJson(*model, model->cityJson->settings, &time, QString());
}

std::uint64_t cityJsonVisibleVertices(const PlacedModel& model)
{
    std::uint64_t total = 0;
    for (const CityJsonModelFace& face : model.cityJson->faces) {
        if (face.visible && face.opacity > 0.0f)
            total += face.vertexCount;
    }
    return total;
}

} // namespace Vantrel3D
