#pragma once

#include "viewer3d/scene/LayerHeightMode.h"

#include <QString>

namespace Vantrel3D {

// Height placement of a vector layer's features. Part of SceneOptions, which
// the globe library builds in place: members keep this order and defaults.
struct LayerPlacement {
    LayerHeightMode mode = LayerHeightMode::Clamp;
    bool sourceZ = false;
    // "m", "ft" or "us-ft".
    QString zUnit = QStringLiteral("m");
    // Magnitude at most 100000; the project reader checks it.
    double offsetMetres = 0.0;
    // Source Z values are in the scene's vertical datum.
    bool sceneDatum = true;
};

} // namespace Vantrel3D
