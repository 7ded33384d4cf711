#pragma once

// Where the 256 x 256 pixel centres of a globe tile fall on a local raster,
// and the one window that covers them, shared by the imagery and elevation
// readers over GDAL files.

#include "core/layers/layers/GisRasterWorldTransform.h"
#include "globe/tiles/TileKey.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/RasterFrame.h"

#include <array>
#include <atomic>
#include <vector>

namespace Vantrel3D::GlobeSampling {

// A position without a sample holds a value below this.
inline constexpr double kNoPosition = -1e30;

struct SampleGrid {
    std::vector<double> x = std::vector<double>(65536, kNoPosition); // raster column, pixel centres at whole numbers
    std::vector<double> y = std::vector<double>(65536, kNoPosition);
    std::vector<double> longitude; // filled only when asked for
    std::vector<double> latitude;
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
    bool any = false;
};

// The pixel window read for a grid: one pixel before and two after the
// sampled range, kept on the raster; the output at most 1,024 square.
struct SampleWindow {
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int height = 0;
    int outputWidth = 0;
    int outputHeight = 0;
};

// The frame of a raster from the provider's world transform (pixel centres).
RasterFrame rasterFrame(const Vantrel::Core::Layers::Defs::GisRasterWorldTransform& transform);

// Fills the grid for the Web Mercator tile `key`, or for `bounds` (west,
// south, east, north in degrees) when not null. False when `cancelled` was
// seen (checked before each row). Transform and frame failures propagate.
bool sampleTile(SampleGrid& grid, const ::TileKey& key, const std::array<double, 4>* bounds,
                const HorizontalTransform& transform, const RasterFrame& frame, int width, int height,
                bool keepGeographic, const std::atomic<bool>& cancelled);

SampleWindow sampleWindow(const SampleGrid& grid, int width, int height);

// True when 0 <= z <= 18 and 0 <= x, y < 2^z.
bool validLocalTileKey(const ::TileKey& key);

} // namespace Vantrel3D::GlobeSampling
