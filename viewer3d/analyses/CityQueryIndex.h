#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/NearestCitySurface.h"
#include "viewer3d/geometry/Geometry3DIndex.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

class SceneReference;
struct PlacedModel;

// The shown surfaces of one placed city model, indexed for sphere and
// nearest queries in the scene's east-north-up metres. Owns its data (only
// the scene reference is shared), so it outlives the model; immutable, so
// several threads may query it at once.
struct CityQueryIndex {
    // Ascending surface indices; element i is geometry i of `index`.
    std::vector<std::uint64_t> surfaces;
    Geometry3DIndex index;
    std::map<std::uint64_t, QString> objectIds;
    std::map<std::uint64_t, QStringList> buildingIds;
    std::shared_ptr<const SceneReference> reference;
    QString sourceFile;
    std::map<std::uint64_t, QJsonObject> sourceIdentities;
};

// At most 20000 surfaces and 250000 triangles, counted before any geometry
// is built (std::runtime_error). Every function takes a cancel callback (may
// be empty) that stops the work by throwing; nothing partial is left.
VANTREL_VIEWER3D_EXPORT CityQueryIndex cityQueryIndex(
    const PlacedModel& model, const std::function<void()>& cancel);

// Surfaces whose closest point lies within the closed sphere, nearest first,
// equal distances by surface index.
VANTREL_VIEWER3D_EXPORT std::vector<NearestCitySurface> citySurfacesInSphere(
    const CityQueryIndex& index, Vec3d centre, double radius, const std::function<void()>& cancel);
// Builds a temporary index; callers that ask repeatedly build one instead.
VANTREL_VIEWER3D_EXPORT std::vector<NearestCitySurface> citySurfacesInSphere(
    const PlacedModel& model, Vec3d centre, double radius, const std::function<void()>& cancel);

// The nearest surface of each city object in the sphere, nearest first.
VANTREL_VIEWER3D_EXPORT std::vector<NearestCitySurface> cityObjectsInSphere(
    const CityQueryIndex& index, Vec3d centre, double radius, const std::function<void()>& cancel);

// The nearest surface of each building family in the sphere: the building
// when a surface has exactly one building id, else its object. The flag is
// part of the family, so a building and an object of one name are two.
VANTREL_VIEWER3D_EXPORT std::vector<NearestCitySurface> cityBuildingFamiliesInSphere(
    const CityQueryIndex& index, Vec3d centre, double radius, const std::function<void()>& cancel);

// None when nothing is indexed; equal distances go to the lower surface index.
VANTREL_VIEWER3D_EXPORT std::optional<NearestCitySurface> nearestCitySurface(
    const CityQueryIndex& index, Vec3d point, const std::function<void()>& cancel);
VANTREL_VIEWER3D_EXPORT std::optional<NearestCitySurface> nearestCitySurface(
    const PlacedModel& model, Vec3d point, const std::function<void()>& cancel);

} // namespace Vantrel3D
