#pragma once

#include "formats/gdal/raster/GdalElevationProvider.h"
#include "vantrel.viewer3d_export.h"

#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel3D {

// A whole DEM band read at one grid size.
struct TerrainSampleLevel {
    // Row-major heights, sampleSize width x height values.
    std::shared_ptr<QList<float>> samples;
    // Pixel size of the band.
    QSize sourceSize;
    // Grid size that was asked for.
    QSize sampleSize;
};

// The band read of a level: the provider's readWindow, or a stand-in.
using TerrainLevelReader = std::function<QList<float>(
    const Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest& request, QString* error)>;

// Reads the whole band resampled to `size`, ticking before and after the
// read. The sample count is bounded before anything is allocated: more than
// 2147483647 samples or more than budget / 4 throws std::runtime_error
// "Terrain sample preparation budget exceeded". Also throws "Invalid terrain
// sample level" (closed provider, empty size, band without pixels) and
// "Cannot read DEM samples: " with the reader's text. `cancelled` (may be
// empty) is polled during the read, which then ends early; the tick after it
// is where a cancelled load stops.
VANTREL_VIEWER3D_EXPORT TerrainSampleLevel readTerrainSampleLevel(
    Vantrel::Formats::Common::Gdal::GdalElevationProvider& provider, QSize size, std::uint64_t budget,
    const std::function<void()>& tick, const std::function<bool()>& cancelled = {});
// The same over a band described by `metadata` and read through `read`.
VANTREL_VIEWER3D_EXPORT TerrainSampleLevel readTerrainSampleLevel(
    const Vantrel::Formats::Common::Gdal::GdalElevationMetadata& metadata, bool open, QSize size,
    std::uint64_t budget, const std::function<void()>& tick, const TerrainLevelReader& read);

// Throws std::runtime_error "Terrain preparation memory limit reached. Reduce
// terrain resolution or increase the temporary grid budget." when needed
// exceeds allowed.
VANTREL_VIEWER3D_EXPORT void requireTemporaryGridBudget(std::uint64_t needed, std::uint64_t allowed);

} // namespace Vantrel3D
