#pragma once

#include "formats/gdal/raster/GdalRasterWindowRequest.h"
#include "vantrel.viewer3d_export.h"

#include <QRect>
#include <QSize>

namespace Vantrel3D {

// A lattice rectangle grown by a margin and the raster request that reads it
// with one output height per lattice point, row-major.
struct TerrainSourceWindow {
    QRect expanded;
    Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest request;
};

// Maps lattice points [rect] (grown by up to margin 0..4 on each side, never
// past the lattice) onto the raster's pixels. The raster must be a whole
// multiple of the lattice in both directions. Throws std::runtime_error
// "Invalid terrain source window" for empty sizes, a rectangle outside the
// lattice or a bad margin, and "Fractional terrain sampling requires a
// canonical full window" for a fractional ratio.
VANTREL_VIEWER3D_EXPORT TerrainSourceWindow terrainSourceWindow(const QSize& rasterSize, const QSize& latticeSize,
                                                                const QRect& rect, int margin);

} // namespace Vantrel3D
