#include "viewer3d/imagery/ImageryGeometry.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

FrustumPlanes frustumPlanes(const QMatrix4x4& viewProjection, float heightScale)
{
    const QVector4D r0 = viewProjection.row(0);
    const QVector4D r1 = viewProjection.row(1);
    const QVector4D r2 = viewProjection.row(2);
    const QVector4D r3 = viewProjection.row(3);
    // Clip depth runs from 0 to w, so the near plane is row 2 alone.
    const QVector4D planes[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r2, r3 - r2};
    FrustumPlanes result{};
    for (int i = 0; i < 6; ++i) {
        result[i * 4 + 0] = planes[i].x();
        result[i * 4 + 1] = planes[i].y() * heightScale;
        result[i * 4 + 2] = planes[i].z();
        result[i * 4 + 3] = planes[i].w();
    }
    return result;
}

bool frustumIntersectsBox(const FrustumPlanes& planes, const VertexRangeBounds& box)
{
    if (!box.valid)
        return true;
    for (int i = 0; i < 6; ++i) {
        const double a = planes[i * 4 + 0];
        const double b = planes[i * 4 + 1];
        const double c = planes[i * 4 + 2];
        const double d = planes[i * 4 + 3];
        // The corner farthest along the plane's normal.
        const double x = a >= 0.0 ? box.max[0] : box.min[0];
        const double y = b >= 0.0 ? box.max[1] : box.min[1];
        const double z = c >= 0.0 ? box.max[2] : box.min[2];
        const double s = a * x + b * y + c * z + d;
        const double tolerance = (std::abs(a * x) + 1.0 + std::abs(b * y) + std::abs(c * z) + std::abs(d)) * 1e-5;
        if (s < -tolerance)
            return false;
    }
    return true;
}

std::vector<int> imageryTileEdges(int tile, int offset, int length, int out)
{
    if (out <= 0)
        return {0};
    std::vector<int> edges{0};
    if (tile <= 0) {
        edges.push_back(out);
        return edges;
    }
    long long first = tile;
    if (length >= 0 && length % out == 0) {
        const int k = length / out;
        // Only an integer reduction of the source has a global output grid.
        if (k >= 1 && offset % k == 0)
            first = tile - ((offset / k) % tile);
    }
    for (long long edge = first; edge < out; edge += tile)
        edges.push_back(static_cast<int>(edge));
    edges.push_back(out);
    return edges;
}

std::vector<std::uint64_t> imageryWorkOrder(std::size_t n, const std::vector<std::uint64_t>& order)
{
    if (order.empty()) {
        std::vector<std::uint64_t> identity(n);
        for (std::size_t i = 0; i < n; ++i)
            identity[i] = i;
        return identity;
    }
    if (order.size() != n)
        throw std::runtime_error("Incomplete imagery work order");
    std::vector<std::uint64_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < n; ++i) {
        if (sorted[i] != i)
            throw std::runtime_error("Invalid imagery work order");
    }
    return order;
}

namespace {

long long mipAtlasSide(int side, int level)
{
    const long long divisor = 1ll << level;
    return (static_cast<long long>(side) + divisor - 1) / divisor;
}

} // namespace

QRect mipAtlasRect(QSize tile, int level)
{
    // Levels beyond 30 are 1-pixel levels of any int size.
    const int l = std::clamp(level, 0, 31);
    const long long x = l == 0 ? 0 : static_cast<long long>(tile.width()) + 2;
    long long y = 0;
    for (int k = 1; k < l; ++k)
        y += mipAtlasSide(tile.height(), k) + 2;
    return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(mipAtlasSide(tile.width(), l) + 2),
                 static_cast<int>(mipAtlasSide(tile.height(), l) + 2));
}

bool isGpuImagerySize(QSize size)
{
    return !size.isEmpty() && size.width() <= 8192 && size.height() <= 8192
        && static_cast<long long>(size.width()) * size.height() <= 16777216ll;
}

namespace {

bool sameImageryValue(double a, double b)
{
    if (a != 0.0 && b != 0.0)
        return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
    return std::abs(a - b) <= 1e-12;
}

} // namespace

bool sameImageryRect(const QRectF& a, const QRectF& b)
{
    return sameImageryValue(a.x(), b.x()) && sameImageryValue(a.y(), b.y())
        && sameImageryValue(a.width(), b.width()) && sameImageryValue(a.height(), b.height());
}

} // namespace Vantrel3D
