#pragma once

#include <gdal_priv.h>

#include <functional>

namespace Vantrel::Formats::Common::Gdal {

// A small in-memory copy of the part of a raster under a window of one of
// its warped views, with one nearest source sample per cell: what a coarse
// reprojected read warps instead of every source pixel under the window. GDAL
// takes the samples from the raster's overviews when it has fitting ones.
// The copy keeps the raster's georeferencing (scaled to its cells), its first
// four bands with their no-data values and colour interpretations, and a
// per-dataset mask.
class GdalDecimatedCopy {
public:
    // The source pixels under view pixels `left`..`right`, `top`..`bottom` of
    // `view` (a warped view of `source`), in at most `columns` x `rows` cells.
    // Null when the window lies off the raster, when `source` has no
    // geotransform, when a read fails or when `cancelled` (may be empty) says
    // so; it is polled between rows of cells and while GDAL reads. With
    // `partial`, rows of cells of a damaged raster that do not read are
    // left as no-data instead (the copy then holds 32-bit floats, no-data NaN
    // where the raster names none) and `partial` is set; null then only when
    // none read.
    static GDALDatasetUniquePtr make(GDALDataset& source, GDALDataset& view, double left, double top, double right,
                                     double bottom, int columns, int rows, const std::function<bool()>& cancelled,
                                     bool* partial = nullptr);
};

} // namespace Vantrel::Formats::Common::Gdal
