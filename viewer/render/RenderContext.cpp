#include "viewer/render/RenderContext.h"

#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/FeatureSourcePaths.h"

namespace Vantrel::Viewer::Rendering {

bool RenderContext::hasOsmVectorLayer() const
{
    for (const LayerEntry& entry : layers) {
        const auto* vector = dynamic_cast<const Core::Layers::GisLayerVector*>(entry.layer);
        if (vector && FeatureSources::Paths::isOsmDataPath(vector->path()))
            return true;
    }
    return false;
}

} // namespace Vantrel::Viewer::Rendering
