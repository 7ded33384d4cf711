#include "viewer/draw/RasterPixelWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel::Viewer::RasterPixelWindow {

namespace {

// Truncation toward zero, clamped first: a far-off corner must not overflow int.
int toInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double limit = static_cast<double>(std::numeric_limits<int>::max());
    return static_cast<int>(std::clamp(value, -limit, limit));
}

} // namespace

bool isSingular(const GisRasterWorldTransform& t)
{
    const double ae = t.pixelSizeX * t.pixelSizeY;
    const double bd = t.rotationY * t.rotationX;
    const double det = ae - bd;
    if (!std::isfinite(det) || det == 0.0)
        return true;
    return std::abs(det) <= 1e-12 * std::max(std::abs(ae), std::abs(bd));
}

bool isRotated(const GisRasterWorldTransform& t)
{
    return std::abs(t.rotationY) > RotationThreshold || std::abs(t.rotationX) > RotationThreshold;
}

QPointF worldToPixel(const GisRasterWorldTransform& t, double x, double y)
{
    const double a = t.pixelSizeX;
    const double b = t.rotationY;
    const double d = t.rotationX;
    const double e = t.pixelSizeY;
    const double det = a * e - b * d;
    const double dx = x - t.upperLeftCenterX;
    const double dy = y - t.upperLeftCenterY;
    return QPointF((e * dx - b * dy) / det, (a * dy - d * dx) / det);
}

QPointF edgeToWorld(const GisRasterWorldTransform& t, double c, double r)
{
    const double u = c - 0.5;
    const double v = r - 0.5;
    return QPointF(t.pixelSizeX * u + t.rotationY * v + t.upperLeftCenterX,
                   t.rotationX * u + t.pixelSizeY * v + t.upperLeftCenterY);
}

PixelBounds pixelBounds(const GisRasterWorldTransform& t, const Core::Shapes::GisExtent& extent)
{
    const QPointF corners[4] = {worldToPixel(t, extent.xMin(), extent.yMin()),
                                worldToPixel(t, extent.xMin(), extent.yMax()),
                                worldToPixel(t, extent.xMax(), extent.yMin()),
                                worldToPixel(t, extent.xMax(), extent.yMax())};
    PixelBounds b{corners[0].x(), corners[0].y(), corners[0].x(), corners[0].y()};
    for (const QPointF& p : corners) {
        b.uMin = std::min(b.uMin, p.x());
        b.vMin = std::min(b.vMin, p.y());
        b.uMax = std::max(b.uMax, p.x());
        b.vMax = std::max(b.vMax, p.y());
    }
    return b;
}

GdalRasterWindowRequest windowRequest(const PixelBounds& b, int rasterWidth, int rasterHeight, const QSizeF& target)
{
    GdalRasterWindowRequest r;
    r.x = std::max(0, toInt(std::floor(b.uMin + 0.5)));
    r.y = std::max(0, toInt(std::floor(b.vMin + 0.5)));
    const int x1 = std::min(toInt(std::ceil(b.uMax + 0.5)), rasterWidth);
    const int y1 = std::min(toInt(std::ceil(b.vMax + 0.5)), rasterHeight);
    r.width = x1 - r.x;
    r.height = y1 - r.y;
    r.outputWidth = std::max(1, toInt(std::round(target.width())));
    r.outputHeight = std::max(1, toInt(std::round(target.height())));
    r.x0 = std::max(b.uMin + 0.5, 0.0);
    r.y0 = std::max(b.vMin + 0.5, 0.0);
    r.x1 = std::min(b.uMax + 0.5, static_cast<double>(rasterWidth));
    r.y1 = std::min(b.vMax + 0.5, static_cast<double>(rasterHeight));
    r.overviewLevel = -2;
    return r;
}

double sourcePerTarget(const GdalRasterWindowRequest& r)
{
    return std::max((r.y1 - r.y0) / r.outputHeight, (r.x1 - r.x0) / r.outputWidth);
}

TileRange tileRange(const GdalRasterWindowRequest& r)
{
    TileRange range;
    range.firstColumn = std::max(0, r.x / TileEdge);
    range.firstRow = std::max(0, r.y / TileEdge);
    range.lastColumn = std::max(0, (r.x + r.width - 1) / TileEdge);
    range.lastRow = std::max(0, (r.y + r.height - 1) / TileEdge);
    return range;
}

GdalRasterTileKey tileKey(int column, int row, int rasterWidth, int rasterHeight, double fx, double fy,
                          int overviewLevel)
{
    GdalRasterTileKey key;
    key.x = column * TileEdge;
    key.y = row * TileEdge;
    key.width = std::min(key.x + TileEdge, rasterWidth) - key.x;
    key.height = std::min(key.y + TileEdge, rasterHeight) - key.y;
    key.outputWidth = std::max(1, toInt(std::ceil(key.width / fx)));
    key.outputHeight = std::max(1, toInt(std::ceil(key.height / fy)));
    key.overviewLevel = overviewLevel;
    return key;
}

} // namespace Vantrel::Viewer::RasterPixelWindow
