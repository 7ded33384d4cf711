#pragma once

#include <QMatrix4x4>
#include <QSize>

namespace Vantrel3D {

// The pixel under the cursor and the projection that drew it, so that a pick
// samples textures where that pixel sampled them.
struct PickPixelProjection {
    QMatrix4x4 viewProjection;
    QSize viewportSize;
    double x = 0.0; // pixels, same frame as viewportSize, y not flipped
    double y = 0.0;
    bool enabled = false;
};

} // namespace Vantrel3D
