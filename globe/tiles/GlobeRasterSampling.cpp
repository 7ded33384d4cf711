#include "globe/tiles/GlobeRasterSampling.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeSampling {

RasterFrame rasterFrame(const Vantrel::Core::Layers::Defs::GisRasterWorldTransform& t)
{
    RasterFrame frame;
    frame.originX = t.upperLeftCenterX;
    frame.originY = t.upperLeftCenterY;
    frame.xPerColumn = t.pixelSizeX;
    frame.xPerRow = t.rotationY;
    frame.yPerColumn = t.rotationX;
    frame.yPerRow = t.pixelSizeY;
    return frame;
}

bool sampleTile(SampleGrid& grid, const ::TileKey& key, const std::array<double, 4>* bounds,
                const HorizontalTransform& transform, const RasterFrame& frame, int width, int height,
                bool keepGeographic, const std::atomic<bool>& cancelled)
{
    if (keepGeographic) {
        grid.longitude.assign(65536, 0.0);
        grid.latitude.assign(65536, 0.0);
    }
    const double n = std::ldexp(1.0, key.z);
    for (int r = 0; r < 256; ++r) {
        if (cancelled.load())
            return false;
        const double v = (r + 0.5) / 256.0;
        const double latitude = bounds != nullptr
            ? (*bounds)[3] - ((*bounds)[3] - (*bounds)[1]) * v
            : std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * (key.y + v) / n))) * 180.0 / std::numbers::pi;
        for (int c = 0; c < 256; ++c) {
            const double u = (c + 0.5) / 256.0;
            const double longitude =
                bounds != nullptr ? (*bounds)[0] + ((*bounds)[2] - (*bounds)[0]) * u : (key.x + u) / n * 360.0 - 180.0;
            const auto world = transform.fromWgs84(longitude, latitude);
            const auto pixel = frame.pixel(world[0], world[1]);
            const double px = pixel[0];
            const double py = pixel[1];
            if (!(std::isfinite(px) && std::isfinite(py) && px >= -0.5 && py >= -0.5 && px < width - 0.5
                  && py < height - 0.5))
                continue;
            const std::size_t i = std::size_t(r) * 256 + c;
            grid.x[i] = px;
            grid.y[i] = py;
            if (keepGeographic) {
                grid.longitude[i] = longitude;
                grid.latitude[i] = latitude;
            }
            if (!grid.any) {
                grid.minX = grid.maxX = px;
                grid.minY = grid.maxY = py;
                grid.any = true;
            } else {
                grid.minX = std::min(grid.minX, px);
                grid.maxX = std::max(grid.maxX, px);
                grid.minY = std::min(grid.minY, py);
                grid.maxY = std::max(grid.maxY, py);
            }
        }
    }
    return true;
}

SampleWindow sampleWindow(const SampleGrid& grid, int width, int height)
{
    SampleWindow window;
    window.x0 = std::max(0, static_cast<int>(std::floor(grid.minX)) - 1);
    window.y0 = std::max(0, static_cast<int>(std::floor(grid.minY)) - 1);
    const int x1 = std::min(width, static_cast<int>(std::ceil(grid.maxX)) + 2);
    const int y1 = std::min(height, static_cast<int>(std::ceil(grid.maxY)) + 2);
    window.width = x1 - window.x0;
    window.height = y1 - window.y0;
    window.outputWidth = std::min(window.width, 1024);
    window.outputHeight = std::min(window.height, 1024);
    return window;
}

bool validLocalTileKey(const ::TileKey& key)
{
    if (key.z < 0 || key.z > 18)
        return false;
    const std::int64_t n = std::int64_t(1) << key.z;
    return key.x >= 0 && key.y >= 0 && key.x < n && key.y < n;
}

} // namespace Vantrel3D::GlobeSampling
