#include "viewer3d/scene/FindLayer.h"

#include "viewer3d/scene/Scene.h"

namespace Vantrel3D {

const Layer* findLayer(const Scene& scene, const QString& layerId)
{
    for (const Layer& layer : scene.layers) {
        if (layer.id == layerId)
            return &layer;
    }
    return nullptr;
}

} // namespace Vantrel3D
