#pragma once

// Ray picking of one scene payload.

#include "globe/tiles/Vec3.h"
#include "globe/scene/GlobeScenePayload.h"

#include "vantrel.globe_export.h"

#include <optional>

namespace Vantrel3D::GlobeRuntime {

// Distance in globe units along the normalised direction to the nearest
// triangle within maxDistance, or empty: also for a zero or non-finite
// direction and a maximum distance that is not finite and positive. Never
// throws.
VANTREL_GLOBE_EXPORT std::optional<double> pickSceneMesh(const GlobeScenePayload<Vec3>& payload, Vec3 origin,
                                                         Vec3 direction, double maxDistance);

} // namespace Vantrel3D::GlobeRuntime
