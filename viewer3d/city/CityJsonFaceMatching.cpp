#include "viewer3d/city/CityJsonFaceMatching.h"

#include "viewer3d/city/CityJsonModelData.h"

#include <QHash>
#include <QJsonValue>
#include <QVariant>

namespace Vantrel3D {

namespace {

QJsonValue faceValue(const CityJsonModelFace& face, const QString& field)
{
    if (face.attributes.contains(field))
        return face.attributes.value(field);
    return face.buildingAttributes.value(field);
}

} // namespace

bool cityJsonSurfaceVisible(const CityJsonImportSettings& settings, const CityJsonSurface& surface)
{
    if (settings.sourceShellFilter == 0 && surface.shellIndex != 0)
        return false;
    if (settings.sourceShellFilter == 1 && surface.shellIndex < 1)
        return false;
    if (!settings.sourceSolidFilter.isEmpty() && settings.sourceSolidFilter != surface.solidId)
        return false;
    if (!settings.sourceCollectionFilter.isEmpty() && !surface.multiGeometryIds.contains(settings.sourceCollectionFilter))
        return false;
    if (!settings.hiddenSurfaceTypes.isEmpty()
        && settings.hiddenSurfaceTypes.contains(surface.semantics.value(QLatin1String("type")).toString()))
        return false;
    if (!settings.sourceGeometryFilter.isEmpty() && settings.sourceGeometryFilter != surface.sourceGeometryType)
        return false;
    if (!settings.sourcePatchFilter.isEmpty() && settings.sourcePatchFilter != surface.sourcePatchType)
        return false;
    return true;
}

bool cityJsonFaceMatches(const CityJsonImportSettings& settings, const CityJsonModelFace& face)
{
    if (!cityJsonSurfaceVisible(settings, face))
        return false;
    if (!settings.attributeContains.isEmpty()) {
        const QJsonValue value = faceValue(face, settings.attributeField);
        if (value.isUndefined() || value.isNull() || value.isArray() || value.isObject())
            return false;
        if (!value.toVariant().toString().contains(settings.attributeContains, Qt::CaseInsensitive))
            return false;
    }
    const SceneTimeFilter& filter = settings.timeFilter;
    if (!filter.enabled)
        return true;
    QHash<QString, QVariant> table;
    for (const QString& field : {filter.fromField, filter.toField}) {
        const QJsonValue value = faceValue(face, field);
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString())
            return false;
        table.insert(field, value.toString());
    }
    return filter.matchesAttributes(table);
}

bool cityJsonLodActive(const CityJsonModelData& model, const CityJsonSurface& surface)
{
    return !model.settings.residentObjects.isEmpty() || surface.lod == model.activeLod;
}

bool cityJsonSurfaceShown(const CityJsonModelData& model, const CityJsonModelFace& face)
{
    return face.visible && face.opacity > 0.0f && cityJsonLodActive(model, face);
}

} // namespace Vantrel3D
