#include "viewer3d/analyses/CityQueryIndex.h"

#include "viewer3d/analyses/CityJsonQuerySurface.h"
#include "viewer3d/analyses/CityQueryGeometry.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/GuardedArithmetic3D.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"

#include <QSet>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t maximumSurfaces = 20000;
constexpr std::uint64_t maximumTriangles = 250000;

void requireRadius(double radius)
{
    // -0.0 passes as 0.
    if (!Guarded::finite(radius) || radius < 0.0)
        throw std::invalid_argument("City radius must be finite and nonnegative");
}

// Surface hits of the sphere, nearest first, equal distances by surface index.
std::vector<NearestCitySurface> sortedSurfaceHits(
    const CityQueryIndex& index, Vec3d centre, double radius, const std::function<void()>& cancel)
{
    Guarded::requireFinitePoint(centre);
    requireRadius(radius);
    const SphereGeometryResult3D found = index.index.intersectingSphere(centre, radius, cancel);
    std::vector<NearestCitySurface> hits;
    hits.reserve(found.hits.size());
    for (const SphereGeometryHit3D& hit : found.hits) {
        pollCancel3D(cancel);
        NearestCitySurface surface;
        surface.surface = index.surfaces[hit.geometryIndex];
        surface.point = hit.point;
        surface.distance = hit.distance;
        surface.triangle = hit.primitiveIndex;
        hits.push_back(std::move(surface));
    }
    // One counter for the whole sort: the callback runs on the 1st, 257th,
    // 513th ... comparison. Surfaces are unique, so the order is total.
    std::uint64_t comparisons = 0;
    std::sort(hits.begin(), hits.end(), [&](const NearestCitySurface& a, const NearestCitySurface& b) {
        if (comparisons++ % 256 == 0)
            pollCancel3D(cancel);
        return a.distance < b.distance || (a.distance == b.distance && a.surface < b.surface);
    });
    return hits;
}

} // namespace

CityQueryIndex cityQueryIndex(const PlacedModel& model, const std::function<void()>& cancel)
{
    const CityJsonModelData* data = model.cityJson.get();
    if (!model.reference || !data || !data->sceneVertices)
        throw std::invalid_argument("Open a CityJSON/CityGML model first");

    // Sizes first, so an oversized model fails before any geometry is built.
    std::vector<std::uint64_t> selected;
    std::uint64_t triangles = 0;
    for (std::uint64_t s = 0; s < data->faces.size(); ++s) {
        pollCancel3D(cancel);
        const CityJsonModelFace& face = data->faces[s];
        if (!cityJsonSurfaceShown(*data, face))
            continue;
        if (!face.triangles)
            throw std::invalid_argument("City query triangles unavailable");
        if (selected.size() == maximumSurfaces || face.triangles->size() > maximumTriangles - triangles)
            throw std::runtime_error("City query exceeds 20000 surfaces or 250000 triangles");
        selected.push_back(s);
        triangles += face.triangles->size();
    }

    std::vector<Geometry3D> geometries;
    geometries.reserve(selected.size());
    std::vector<std::uint64_t> sourceVertices;
    for (const std::uint64_t s : selected) {
        geometries.emplace_back();
        sourceVertices.clear();
        (void)cityquery_detail::queryGeometry(model, s, cancel, geometries.back(), sourceVertices);
    }

    std::map<std::uint64_t, QString> objectIds;
    std::map<std::uint64_t, QStringList> buildingIds;
    std::map<std::uint64_t, QJsonObject> identities;
    for (const std::uint64_t s : selected) {
        pollCancel3D(cancel);
        const CityJsonModelFace& face = data->faces[s];
        objectIds.emplace_hint(objectIds.end(), s, face.objectId);
        buildingIds.emplace_hint(buildingIds.end(), s, face.buildingIds);
        identities.emplace_hint(identities.end(), s, cityQuerySourceIdentity(face));
    }
    return CityQueryIndex{std::move(selected), Geometry3DIndex(std::move(geometries), cancel), std::move(objectIds),
        std::move(buildingIds), model.reference, model.source, std::move(identities)};
}

std::vector<NearestCitySurface> citySurfacesInSphere(
    const CityQueryIndex& index, Vec3d centre, double radius, const std::function<void()>& cancel)
{
    return sortedSurfaceHits(index, centre, radius, cancel);
}

std::vector<NearestCitySurface> citySurfacesInSphere(
    const PlacedModel& model, Vec3d centre, double radius, const std::function<void()>& cancel)
{
    Guarded::requireFinitePoint(centre);
    requireRadius(radius);
    return citySurfacesInSphere(cityQueryIndex(model, cancel), centre, radius, cancel);
}

std::vector<NearestCitySurface> cityObjectsInSphere(
    const CityQueryIndex& index, Vec3d centre, double radius, const std::function<void()>& cancel)
{
    std::vector<NearestCitySurface> objects;
    QSet<QString> kept;
    for (NearestCitySurface& hit : sortedSurfaceHits(index, centre, radius, cancel)) {
        pollCancel3D(cancel);
        const QString& object = index.objectIds.at(hit.surface);
        if (kept.contains(object))
            continue;
        kept.insert(object);
        objects.push_back(std::move(hit));
    }
    return objects;
}

std::vector<NearestCitySurface> cityBuildingFamiliesInSphere(
    const CityQueryIndex& index, Vec3d centre, double radius, const std::function<void()>& cancel)
{
    std::vector<NearestCitySurface> families;
    std::set<std::pair<bool, QString>> kept;
    for (NearestCitySurface& hit : sortedSurfaceHits(index, centre, radius, cancel)) {
        pollCancel3D(cancel);
        const QStringList& buildings = index.buildingIds.at(hit.surface);
        hit.buildingGroup = buildings.size() == 1;
        hit.groupId = hit.buildingGroup ? buildings.front() : index.objectIds.at(hit.surface);
        if (!kept.emplace(hit.buildingGroup, hit.groupId).second)
            continue;
        families.push_back(std::move(hit));
    }
    return families;
}

std::optional<NearestCitySurface> nearestCitySurface(
    const CityQueryIndex& index, Vec3d point, const std::function<void()>& cancel)
{
    Guarded::requireFinitePoint(point);
    const NearestGeometryResult3D hit = index.index.nearest(point, cancel);
    if (!hit.found)
        return std::nullopt;
    NearestCitySurface nearest;
    nearest.surface = index.surfaces[hit.geometryIndex];
    nearest.point = hit.point;
    nearest.distance = hit.distance;
    nearest.triangle = hit.primitiveIndex;
    return nearest;
}

std::optional<NearestCitySurface> nearestCitySurface(
    const PlacedModel& model, Vec3d point, const std::function<void()>& cancel)
{
    Guarded::requireFinitePoint(point);
    return nearestCitySurface(cityQueryIndex(model, cancel), point, cancel);
}

} // namespace Vantrel3D
