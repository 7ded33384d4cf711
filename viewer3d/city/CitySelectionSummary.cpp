#include "viewer3d/city/CitySelectionSummary.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityJsonFaceMatching.h"
#include "viewer3d/scene/CityJsonImportSettings.h"
#include "viewer3d/scene/SceneTimeFilter.h"

#include <QJsonArray>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

QString semanticType(const CityJsonSurface& surface)
{
    return surface.semantics.value(QLatin1String("type")).toString();
}

QString decimal(std::uint64_t count)
{
    return QString::number(count);
}

} // namespace

std::optional<CitySelectionSummary> citySelectionSummary(const CityJsonModelData& model, std::size_t surface)
{
    if (surface >= model.faces.size())
        return std::nullopt;
    const CityJsonModelFace& selected = model.faces[surface];
    if (!cityJsonSurfaceShown(model, selected))
        return std::nullopt;

    CitySelectionSummary summary;
    summary.buildingGroup = selected.buildingIds.size() == 1;
    summary.groupId = summary.buildingGroup ? selected.buildingIds.front() : selected.objectId;
    summary.lod = selected.lod;
    for (const CityJsonModelFace& face : model.faces) {
        if (!cityJsonSurfaceShown(model, face))
            continue;
        const bool member = summary.buildingGroup
            ? face.buildingIds.size() == 1 && face.buildingIds.front() == summary.groupId
            : face.objectId == summary.groupId;
        if (!member)
            continue;
        if (!std::isfinite(face.area) || face.area < 0.0)
            return std::nullopt;
        CitySurfaceTypeTotal& type = summary.surfaceTypes[semanticType(face)];
        ++type.surfaceCount;
        type.areaSquareMetres += face.area;
        ++summary.surfaceCount;
        summary.areaSquareMetres += face.area;
        if (!std::isfinite(summary.areaSquareMetres))
            return std::nullopt;
    }
    return summary;
}

QJsonObject citySelectionSummaryJson(const CityJsonModelData& model, std::size_t surface, const QString& sourceFile)
{
    const std::optional<CitySelectionSummary> summary = citySelectionSummary(model, surface);
    if (!summary)
        throw std::invalid_argument("Select a visible city surface with valid area measurements");
    QJsonArray types;
    for (const auto& [type, total] : summary->surfaceTypes) {
        types.append(QJsonObject{{QLatin1String("type"), type},
            {QLatin1String("surfaceCount"), decimal(total.surfaceCount)},
            {QLatin1String("areaSquareMetres"), total.areaSquareMetres}});
    }
    QJsonObject json;
    json.insert(QLatin1String("schema"), QLatin1String("vantrel.city-surface-summary/1"));
    json.insert(QLatin1String("sourceFile"), sourceFile);
    json.insert(QLatin1String("selectedObjectId"), model.faces[surface].objectId);
    json.insert(QLatin1String("selectedFaceIndex"), decimal(surface));
    json.insert(QLatin1String("groupId"), summary->groupId);
    json.insert(QLatin1String("groupType"), summary->buildingGroup ? QLatin1String("building") : QLatin1String("object"));
    json.insert(QLatin1String("lod"), summary->lod);
    json.insert(QLatin1String("surfaceCount"), decimal(summary->surfaceCount));
    json.insert(QLatin1String("areaSquareMetres"), summary->areaSquareMetres);
    json.insert(QLatin1String("surfaceTypes"), types);
    json.insert(QLatin1String("importSettings"), cityJsonImportJson(model.settings));
    json.insert(QLatin1String("sceneTimeFilter"), sceneTimeJson(model.sceneTime));
    json.insert(QLatin1String("scope"),
        QLatin1String("Visible source polygon area sum at active LoD; physical geometry, height scale ignored; "
                      "overlaps counted separately; not footprint, floor area, union or volume"));
    return json;
}

} // namespace Vantrel3D
