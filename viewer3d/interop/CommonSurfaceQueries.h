#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/CommonCitySurfaceHit.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/interop/SceneGeometryHit3D.h"

#include <functional>
#include <optional>
#include <variant>
#include <vector>

// Queries over a displayed scene's roads and buildings and a placed city
// model's shown surfaces together, in the scene's ENU metres. Either index
// may be null; given both, they must share one SceneReference object. Each
// function runs on the calling thread and reads the indices only; a cancel
// callback (may be empty) stops it by throwing.
namespace Vantrel3D {

struct CityQueryIndex;
class SceneGeometry3DIndex;

using CommonSphereElement = std::variant<SceneSphereFeature3D, CommonCitySurfaceHit>;
using CommonNearestElement = std::variant<SceneGeometryHit3D, CommonCitySurfaceHit>;

// std::invalid_argument "Common query requires reference-bound indices" when
// a given index has no reference, "Common query indices use different scene
// references" when the two references are different objects (whatever their
// values).
VANTREL_VIEWER3D_EXPORT void validateCommonSurfaceReferences(const SceneGeometry3DIndex* scene,
                                                             const CityQueryIndex* city);

// std::out_of_range when the hit's surface is not indexed.
VANTREL_VIEWER3D_EXPORT CommonCitySurfaceHit commonCityHit(const CityQueryIndex& city, const NearestCitySurface& hit);

// std::bad_variant_access for a valueless element.
VANTREL_VIEWER3D_EXPORT double commonSphereDistance(const CommonSphereElement& element);

// Scene features, then city hits grouped as asked, sorted stably by
// distance: on a tie scene features come first, each group in its own order.
// Checks the centre ("Non-finite distance coordinate"), the references and the
// radius ("Common radius must be finite and nonnegative"), in that order,
// before any search.
VANTREL_VIEWER3D_EXPORT std::vector<CommonSphereElement> commonSurfacesInSphereEnu(
    const SceneGeometry3DIndex* scene, const CityQueryIndex* city, Vec3d centre, double radius,
    const std::function<void()>& cancel, CommonCityGrouping grouping);

// The nearest scene feature or city surface; the scene hit wins a tie.
// Empty when neither finds anything.
VANTREL_VIEWER3D_EXPORT std::optional<CommonNearestElement> nearestCommonSurfaceEnu(
    const SceneGeometry3DIndex* scene, const CityQueryIndex* city, Vec3d point,
    const std::function<void()>& cancel);

} // namespace Vantrel3D
