#include "viewer3d/analyses/CityJsonQuerySurface.h"
#include "viewer3d/analyses/CityQueryGeometry.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/Geometry3DValidation.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"

#include <QJsonArray>

#include <map>
#include <stdexcept>

namespace Vantrel3D {

namespace cityquery_detail {

const CityJsonModelFace& queryGeometry(const PlacedModel& model, unsigned long long surface,
    const std::function<void()>& cancel, Geometry3D& geometry, std::vector<std::uint64_t>& sourceVertices)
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

    geometry.kind = Geometry3DKind::Surface;
    geometry.triangles.reserve(face.triangles->size());
    const std::vector<Vec3d>& vertices = *data->sceneVertices;
    std::map<std::uint64_t, std::uint64_t> local;
    for (const std::array<std::uint64_t, 3>& source : *face.triangles) {
        pollCancel3D(cancel);
        std::array<std::uint64_t, 3> triangle {};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint64_t id = source[k];
            if (id >= vertices.size())
                throw std::invalid_argument("City query vertex outside source");
            const auto [at, added] = local.try_emplace(id, sourceVertices.size());
            if (added) {
                geometry.positions.push_back(vertices[id]);
                sourceVertices.push_back(id);
            }
            triangle[k] = at->second;
        }
        geometry.triangles.push_back(triangle);
    }
    (void)validateGeometry3D(geometry, cancel);
    return face;
}

} // namespace cityquery_detail

CityJsonQuerySurface cityJsonQuerySurface(
    const PlacedModel& model, unsigned long long surface, const std::function<void()>& cancel)
{
    CityJsonQuerySurface query;
    const CityJsonModelFace& face = cityquery_detail::queryGeometry(model, surface, cancel, query.geometry, query.sourceVertices);
    static_cast<CityJsonSurface&>(query) = face;
    return query;
}

QJsonObject cityQuerySourceIdentity(const CityJsonSurface& surface)
{
    // Keys go in ascending order, so each insert appends: the index builds
    // one of these per surface.
    QJsonObject identity;
    const auto text = [&identity](const char* key, const QString& value) {
        if (!value.isEmpty())
            identity.insert(QLatin1String(key), value);
    };
    const auto list = [&identity](const char* key, const QStringList& value) {
        if (!value.isEmpty())
            identity.insert(QLatin1String(key), QJsonArray::fromStringList(value));
    };
    QJsonArray path;
    for (const int step : surface.boundaryPath)
        path.append(step);
    identity.insert(QLatin1String("boundaryPath"), path);
    identity.insert(QLatin1String("buildingIds"), QJsonArray::fromStringList(surface.buildingIds));
    list("compositeSurfaceIds", surface.compositeSurfaceIds);
    identity.insert(QLatin1String("geometryIndex"), QString::number(surface.geometryIndex));
    identity.insert(QLatin1String("lod"), surface.lod);
    list("multiGeometryIds", surface.multiGeometryIds);
    if (surface.patchIndex >= 0)
        identity.insert(QLatin1String("patchIndex"), surface.patchIndex);
    text("polygonId", surface.polygonId);
    if (surface.semanticIndex)
        identity.insert(QLatin1String("semanticIndex"), *surface.semanticIndex);
    identity.insert(QLatin1String("semantics"), surface.semantics);
    if (surface.shellIndex >= 0)
        identity.insert(QLatin1String("shellIndex"), surface.shellIndex);
    text("solidId", surface.solidId);
    text("sourceGeometryType", surface.sourceGeometryType);
    text("sourcePatchType", surface.sourcePatchType);
    text("surfaceId", surface.surfaceId);
    return identity;
}

} // namespace Vantrel3D
