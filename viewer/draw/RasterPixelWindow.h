#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/layers/layers/GisRasterWorldTransform.h"
#include "formats/gdal/raster/GdalRasterTileKey.h"
#include "formats/gdal/raster/GdalRasterWindowRequest.h"
#include "vantrel.viewer_export.h"

#include <QPointF>
#include <QSizeF>

namespace Vantrel::Viewer::RasterPixelWindow {

using Core::Layers::Defs::GisRasterWorldTransform;
using Formats::Common::Gdal::GdalRasterTileKey;
using Formats::Common::Gdal::GdalRasterWindowRequest;

// Source tiles are this many full-resolution pixels on each side.
inline constexpr int TileEdge = 512;
// At or above this many source pixels per target pixel images are smoothed.
inline constexpr double SmoothThreshold = 0.75;
// Rotation terms at or below this count as zero.
inline constexpr double RotationThreshold = 1e-12;

// Centre-based pixel bounds of an extent's four corners.
struct PixelBounds {
    double uMin = 0.0;
    double vMin = 0.0;
    double uMax = 0.0;
    double vMax = 0.0;
};

// Tiles of a pixel window, both ends inclusive.
struct TileRange {
    int firstColumn = 0;
    int firstRow = 0;
    int lastColumn = -1;
    int lastRow = -1;
};

// The transform cannot be inverted. Relative to the size of its terms, so
// that fine pixels (a few centimetres in degrees) do not count as singular.
VANTREL_VIEWER_EXPORT bool isSingular(const GisRasterWorldTransform& t);
// The raster is rotated or sheared.
VANTREL_VIEWER_EXPORT bool isRotated(const GisRasterWorldTransform& t);
// Continuous centre-based pixel coordinates of a world point.
VANTREL_VIEWER_EXPORT QPointF worldToPixel(const GisRasterWorldTransform& t, double x, double y);
// World position of edge-based pixel coordinates (c, r).
VANTREL_VIEWER_EXPORT QPointF edgeToWorld(const GisRasterWorldTransform& t, double c, double r);
VANTREL_VIEWER_EXPORT PixelBounds pixelBounds(const GisRasterWorldTransform& t, const Core::Shapes::GisExtent& extent);
// The window request for the bounds, read at the target size (screen
// pixels), overview chosen by the provider.
VANTREL_VIEWER_EXPORT GdalRasterWindowRequest windowRequest(const PixelBounds& bounds, int rasterWidth,
                                                           int rasterHeight, const QSizeF& target);
VANTREL_VIEWER_EXPORT double sourcePerTarget(const GdalRasterWindowRequest& request);
VANTREL_VIEWER_EXPORT TileRange tileRange(const GdalRasterWindowRequest& request);
// Tile (column, row) reduced by the overview factors fx and fy.
VANTREL_VIEWER_EXPORT GdalRasterTileKey tileKey(int column, int row, int rasterWidth, int rasterHeight, double fx,
                                               double fy, int overviewLevel);

} // namespace Vantrel::Viewer::RasterPixelWindow
