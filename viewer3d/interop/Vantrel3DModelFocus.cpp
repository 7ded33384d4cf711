#include "viewer3d/interop/Vantrel3DModelFocus.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/models/PlacedModel.h"

#include <algorithm>

namespace Vantrel3D::Interop {

bool focusPlacedModel(Host& host, const std::shared_ptr<const PlacedModel>& model)
{
    Vec3d minimum{1e100, 1e100, 1e100};
    Vec3d maximum{-1e100, -1e100, -1e100};
    const SceneReference* reference = model->reference.get();
    if (reference) {
        for (const TerrainVertex& vertex : model->vertices) {
            const Vec3d scene = reference->fromRender(
                Vec3d{double(vertex.position[0]), double(vertex.position[1]), double(vertex.position[2])}, 1.0);
            minimum = Vec3d{std::min(minimum.x, scene.x), std::min(minimum.y, scene.y), std::min(minimum.z, scene.z)};
            maximum = Vec3d{std::max(maximum.x, scene.x), std::max(maximum.y, scene.y), std::max(maximum.z, scene.z)};
        }
    }
    host.cameraAnimation.stop();
    return reference && host.controller->focusModelBounds(model, minimum, maximum);
}

} // namespace Vantrel3D::Interop
