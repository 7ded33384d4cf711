#pragma once

namespace Vantrel::Core::Layers::Defs {

// Pixel-to-map transform; whole pixel positions are pixel centres and
// (0, 0) is the centre of the upper-left pixel:
//   x = upperLeftCenterX + column * pixelSizeX + row * rotationY
//   y = upperLeftCenterY + column * rotationX + row * pixelSizeY
// The defaults describe unit pixels whose outer upper-left corner is (0, 0).
struct GisRasterWorldTransform {
    double pixelSizeX = 1.0;
    double rotationY = 0.0;
    double rotationX = 0.0;
    double pixelSizeY = -1.0;
    double upperLeftCenterX = 0.5;
    double upperLeftCenterY = -0.5;
};

} // namespace Vantrel::Core::Layers::Defs
