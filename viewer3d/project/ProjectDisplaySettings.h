#pragma once

#include "viewer3d/scene/FeatureFilter.h"

#include <QColor>
#include <QString>

#include <array>

namespace Vantrel3D {

// Display settings stored in a project. Opacities are imagery, roads,
// buildings; colours, filters and theme fields are roads, buildings.
struct ProjectDisplaySettings {
    // Default building height, metres.
    double buildingHeight = 9.0;
    int terrainResolution = 512;
    bool imageryVisible = true;
    bool roadsVisible = true;
    bool buildingsVisible = true;
    float exaggeration = 1.0f;
    std::array<float, 3> opacity = {1.0f, 1.0f, 1.0f};
    // Invalid: the layer shows its source colours.
    std::array<QColor, 2> color;
    std::array<FeatureFilter, 2> filter;
    // Attribute field of the category colouring; empty for none.
    std::array<QString, 2> themeField;
};

} // namespace Vantrel3D
