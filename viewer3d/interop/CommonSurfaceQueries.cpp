#include "viewer3d/interop/CommonSurfaceQueries.h"

#include "viewer3d/analyses/CityQueryIndex.h"
#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/GuardedArithmetic3D.h"
#include "viewer3d/interop/SceneGeometry3DIndex.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kComparisonsPerPoll = 256;

// Runs the city query the grouping asks for; unknown values act as Surfaces.
std::vector<NearestCitySurface> cityHitsInSphere(const CityQueryIndex& city, Vec3d centre, double radius,
                                                 const std::function<void()>& cancel, CommonCityGrouping grouping)
{
    switch (grouping) {
    case CommonCityGrouping::Objects:
        return cityObjectsInSphere(city, centre, radius, cancel);
    case CommonCityGrouping::BuildingFamilies:
        return cityBuildingFamiliesInSphere(city, centre, radius, cancel);
    default:
        return citySurfacesInSphere(city, centre, radius, cancel);
    }
}

} // namespace

void validateCommonSurfaceReferences(const SceneGeometry3DIndex* scene, const CityQueryIndex* city)
{
    if ((scene && !scene->reference()) || (city && !city->reference))
        throw std::invalid_argument("Common query requires reference-bound indices");
    // Identity, not equal values: two loads of one place are different scenes.
    if (scene && city && scene->reference().get() != city->reference.get())
        throw std::invalid_argument("Common query indices use different scene references");
}

CommonCitySurfaceHit commonCityHit(const CityQueryIndex& city, const NearestCitySurface& hit)
{
    CommonCitySurfaceHit result;
    result.sourceFile = city.sourceFile;
    result.objectId = city.objectIds.at(hit.surface);
    result.hit = hit;
    const auto identity = city.sourceIdentities.find(hit.surface);
    if (identity != city.sourceIdentities.end())
        result.sourceIdentity = identity->second;
    return result;
}

double commonSphereDistance(const CommonSphereElement& element)
{
    return std::visit(
        [](const auto& item) {
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, CommonCitySurfaceHit>)
                return item.hit.distance;
            else
                return item.distance;
        },
        element);
}

std::vector<CommonSphereElement> commonSurfacesInSphereEnu(const SceneGeometry3DIndex* scene,
                                                           const CityQueryIndex* city, Vec3d centre, double radius,
                                                           const std::function<void()>& cancel,
                                                           CommonCityGrouping grouping)
{
    pollCancel3D(cancel);
    Guarded::requireFinitePoint(centre);
    validateCommonSurfaceReferences(scene, city);
    if (!Guarded::finite(radius) || radius < 0.0)
        throw std::invalid_argument("Common radius must be finite and nonnegative");

    std::vector<SceneSphereFeature3D> features;
    if (scene) {
        features = scene->sphereFeaturesEnu(centre, radius, cancel);
        for (std::size_t i = 0; i < features.size(); ++i)
            pollCancel3D(cancel);
    }
    std::vector<CommonCitySurfaceHit> cityHits;
    if (city) {
        std::vector<NearestCitySurface> hits = cityHitsInSphere(*city, centre, radius, cancel, grouping);
        cityHits.reserve(hits.size());
        for (NearestCitySurface& hit : hits) {
            pollCancel3D(cancel);
            if (grouping == CommonCityGrouping::Objects)
                hit.groupId = city->objectIds.at(hit.surface);
            cityHits.push_back(commonCityHit(*city, hit));
        }
    }

    // The stable sort runs over (distance, position) keys, scene features
    // first, so that the elements themselves are moved only once.
    std::vector<std::pair<double, std::size_t>> keys;
    keys.reserve(features.size() + cityHits.size());
    for (std::size_t i = 0; i < features.size(); ++i)
        keys.emplace_back(features[i].distance, i);
    for (std::size_t i = 0; i < cityHits.size(); ++i)
        keys.emplace_back(cityHits[i].hit.distance, features.size() + i);
    std::uint64_t comparisons = 0;
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (comparisons++ % kComparisonsPerPoll == 0)
            pollCancel3D(cancel);
        return a.first < b.first;
    });

    std::vector<CommonSphereElement> elements;
    elements.reserve(keys.size());
    for (const auto& key : keys) {
        if (key.second < features.size())
            elements.emplace_back(std::in_place_index<0>, std::move(features[key.second]));
        else
            elements.emplace_back(std::in_place_index<1>, std::move(cityHits[key.second - features.size()]));
    }
    pollCancel3D(cancel);
    return elements;
}

std::optional<CommonNearestElement> nearestCommonSurfaceEnu(const SceneGeometry3DIndex* scene,
                                                            const CityQueryIndex* city, Vec3d point,
                                                            const std::function<void()>& cancel)
{
    pollCancel3D(cancel);
    Guarded::requireFinitePoint(point);
    validateCommonSurfaceReferences(scene, city);

    double best = std::numeric_limits<double>::infinity();
    std::optional<CommonNearestElement> result;
    if (scene) {
        if (std::optional<SceneGeometryHit3D> hit = scene->nearestEnu(point, cancel)) {
            best = hit->distance;
            result.emplace(std::in_place_index<0>, std::move(*hit));
        }
    }
    if (city) {
        const std::optional<NearestCitySurface> hit = nearestCitySurface(*city, point, cancel);
        // Strictly nearer only: the scene hit keeps a tie.
        if (hit && hit->distance < best)
            result.emplace(std::in_place_index<1>, commonCityHit(*city, *hit));
    }
    pollCancel3D(cancel);
    return result;
}

} // namespace Vantrel3D
