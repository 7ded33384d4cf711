#pragma once

#include "formats/gdal/raster/GdalElevationProvider.h"
#include "vantrel.viewer3d_export.h"

#include <QList>
#include <QSize>

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Reads the whole W x H sample lattice from provider (open on band 1) as raw
// heights, row-major. Where the raster is a whole multiple of the lattice, it
// reads block x block lattice points at a time with a margin of 2, reporting
// progress (a percentage; may be empty) before and after each block, 0 first
// and 100 last; otherwise it reads the whole raster resampled in one request
// (progress 0, 0 and 100). The budget must hold the lattice and the largest
// window before anything is allocated. Throws std::runtime_error "Invalid
// terrain sample dimensions" (empty lattice, block outside 1..512), "Terrain
// sample preparation budget exceeded" and "Cannot read DEM samples: " with the
// provider's text. The provider must not be used elsewhere during the call.
// `cancelled` (may be empty) is polled while GDAL reads: a cancelled read ends
// early, and the progress report after it is where a cancelled load stops.
VANTREL_VIEWER3D_EXPORT QList<float> readTerrainSource(
    Vantrel::Formats::Common::Gdal::GdalElevationProvider& provider, const QSize& lattice,
    const std::function<void(int)>& progress, int block, std::uint64_t budgetBytes,
    const std::function<bool()>& cancelled = {});

} // namespace Vantrel3D
