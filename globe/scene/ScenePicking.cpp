#include "globe/scene/ScenePicking.h"

#include "viewer3d/models/GlobeSceneMeshPicking.h"

#include <cstddef>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

// The picker reads vertices by these offsets.
using SceneVertex = GlobeRenderVertex<GlobeSceneVertexTag>;
static_assert(sizeof(SceneVertex) == 40);
static_assert(offsetof(SceneVertex, position) == 0 && offsetof(SceneVertex, color) == 12
              && offsetof(SceneVertex, normal) == 16 && offsetof(SceneVertex, alpha) == 28
              && offsetof(SceneVertex, uv) == 32);

} // namespace

std::optional<double> pickSceneMesh(const GlobeScenePayload<Vec3>& payload, Vec3 origin, Vec3 direction,
                                    double maxDistance)
{
    try {
        return pickGlobeSceneMesh(payload, origin, direction, maxDistance);
    } catch (const std::out_of_range&) {
        // A vertex array that cannot give its counted vertices holds nothing
        // to hit.
        return std::nullopt;
    }
}

} // namespace Vantrel3D::GlobeRuntime
