#include "viewer3d/analyses/CityJsonQuerySurface.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/Geometry3DValidation.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/CityJsonFaceMatching.h"

#include <QJsonArray>

#include <map>
#include <stdexcept>

namespace Vantrel3D {

CityJsonQuerySurface cityJsonQuerySurface(
    const PlacedModel& model, unsigned long long surface, const std::function<void()>& cancel)
{
    pollCancel3D(cancel);
    const CityJsonModelData* data = model.cityJson.get();
    if (!model.reference || !data || !data->sceneVertices || surface >= data->faces.size())
        throw std::invalid_argument("City surface query source unavailable");
    const CityJsonModelFace& face = data->faces[surface];
    if (!cityJsonSurfaceShown(*data, face))
        throw std::invalid_argument("City surface is hidden or inactive");
    if (!face.triangles || face.triangles->empty())
        throw std::invalid_argument("City surface triangles unavailable");

    CityJsonQuerySurface query;
    static_cast<CityJsonSurface&>(query) = face;
    query.geometry.kind = Geometry3DKind::Surface;
    query.geometry.triangles.reserve(face.triangles->size());
    const std::vector<Vec3d>& vertices = *data->sceneVertices;
    std::map<std::uint64_t, std::uint64_t> local;
    for (const std::array<std::uint64_t, 3>& source : *face.triangles) {
        pollCancel3D(cancel);
        std::array<std::uint64_t, 3> triangle {};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint64_t id = source[k];
            if (id >= vertices.size())
                throw std::invalid_argument("City query vertex outside source");
            const auto [at, added] = local.try_emplace(id, query.sourceVertices.size());
            if (added) {
                query.geometry.positions.push_back(vertices[id]);
                query.sourceVertices.push_back(id);
            }
            triangle[k] = at->second;
        }
        query.geometry.triangles.push_back(triangle);
    }
    (void)validateGeometry3D(query.geometry, cancel);
    return query;
}

QJsonObject cityQuerySourceIdentity(const CityJsonSurface& surface)
{
    QJsonArray path;
    for (const int step : surface.boundaryPath)
        path.append(step);
    QJsonObject identity{{QLatin1String("lod"), surface.lod},
        {QLatin1String("geometryIndex"), QString::number(surface.geometryIndex)},
        {QLatin1String("boundaryPath"), path},
        {QLatin1String("buildingIds"), QJsonArray::fromStringList(surface.buildingIds)},
        {QLatin1String("semantics"), surface.semantics}};
    const auto text = [&identity](const char* key, const QString& value) {
        if (!value.isEmpty())
            identity.insert(QLatin1String(key), value);
    };
    const auto list = [&identity](const char* key, const QStringList& value) {
        if (!value.isEmpty())
            identity.insert(QLatin1String(key), QJsonArray::fromStringList(value));
    };
    text("sourceGeometryType", surface.sourceGeometryType);
    text("sourcePatchType", surface.sourcePatchType);
    text("polygonId", surface.polygonId);
    text("surfaceId", surface.surfaceId);
    if (surface.patchIndex >= 0)
        identity.insert(QLatin1String("patchIndex"), surface.patchIndex);
    list("multiGeometryIds", surface.multiGeometryIds);
    list("compositeSurfaceIds", surface.compositeSurfaceIds);
    text("solidId", surface.solidId);
    if (surface.shellIndex >= 0)
        identity.insert(QLatin1String("shellIndex"), surface.shellIndex);
    if (surface.semanticIndex)
        identity.insert(QLatin1String("semanticIndex"), *surface.semanticIndex);
    return identity;
}

} // namespace Vantrel3D
