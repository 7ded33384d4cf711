#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// One layer of a render context as the layer tile planning sees it.
struct RenderLayerPlanEntry {
    std::int32_t layerIndex = -1;
    QString name;
    // "xyz", "raster", "vector" or "layer".
    QString kind;
    bool visible = false;
};

} // namespace Vantrel::Viewer::Rendering
