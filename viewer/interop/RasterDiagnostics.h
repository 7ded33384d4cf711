#pragma once

#include "core/layers/layers/GisRasterWorldTransform.h"
#include "formats/gdal/raster/GdalRasterTileKey.h"
#include "vantrel.viewer_export.h"

#include <QJsonObject>
#include <QList>

namespace Vantrel::Formats::Common::Gdal {
class GisLayerGdalRaster;
} // namespace Vantrel::Formats::Common::Gdal
namespace Vantrel::Formats::Raster::Tiff {
class GisLayerTIFF;
} // namespace Vantrel::Formats::Raster::Tiff
namespace Vantrel::Formats::Raster::Xyz {
class GisLayerXYZ;
} // namespace Vantrel::Formats::Raster::Xyz

// The JSON reports of the viewer's raster and tile diagnostics. The two
// benchmarks read through the layer's provider and change its memory tile
// cache (GUI thread; they block while reading).
namespace Vantrel::Viewer::Interop {

inline constexpr int overviewBenchmarkPasses = 40;
inline constexpr int overviewBenchmarkWidth = 128;
inline constexpr int overviewBenchmarkHeight = 64;

// The 4 rows by 8 columns of benchmark tiles, rows outer: columns width / 8
// and rows height / 4 pixels (at least 1), the last column and row taking
// the rest; output 256 by 256, automatic overview. Not clipped, so a raster
// narrower than 8 or lower than 4 pixels gets keys of no size or past its edge.
VANTREL_VIEWER_EXPORT QList<Formats::Common::Gdal::GdalRasterTileKey> benchmarkTileKeys(int width, int height);
// The keys a benchmark pass reads: those of positive size that start inside the raster.
VANTREL_VIEWER_EXPORT QList<Formats::Common::Gdal::GdalRasterTileKey> readableBenchmarkTileKeys(int width,
                                                                                                int height);

VANTREL_VIEWER_EXPORT QJsonObject rasterOverviewDiagnostics(Formats::Common::Gdal::GisLayerGdalRaster& layer,
                                                            bool runBenchmark);
VANTREL_VIEWER_EXPORT QJsonObject rasterTileCacheDiagnostics(Formats::Common::Gdal::GisLayerGdalRaster& layer,
                                                             bool runBenchmark, bool clearCacheFirst);
// The six transform values, the pixel asked for, its world position and,
// when the transform can be inverted (|determinant| of at least 1e-12), the
// world position mapped back to pixels.
VANTREL_VIEWER_EXPORT QJsonObject worldTransformMapping(const Core::Layers::Defs::GisRasterWorldTransform& transform,
                                                        double pixelX, double pixelY);
VANTREL_VIEWER_EXPORT QJsonObject rasterWorldTransformDiagnostics(const Formats::Raster::Tiff::GisLayerTIFF& layer,
                                                                  double pixelX, double pixelY);
VANTREL_VIEWER_EXPORT QJsonObject xyzLayerDiagnostics(const Formats::Raster::Xyz::GisLayerXYZ& layer);

} // namespace Vantrel::Viewer::Interop
