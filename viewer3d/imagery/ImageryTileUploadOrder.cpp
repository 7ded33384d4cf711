#include "viewer3d/imagery/ImageryTileUploadOrder.h"

#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <QMatrix4x4>
#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace Vantrel3D {

std::vector<std::uint64_t> imageryTileUploadOrder(const std::vector<QRectF>& tileRects, const VisibilityIndex* index,
                                                  QRect imageryRect, const float viewProjection[16],
                                                  float heightScale)
{
    std::vector<std::uint64_t> order(tileRects.size());
    std::iota(order.begin(), order.end(), std::uint64_t(0));
    if (!index || imageryRect.isEmpty() || index->terrainChunks.size() != index->terrainTexcoordRects.size())
        return order;

    // Column-major, as QMatrix4x4 stores it.
    const QMatrix4x4 matrix = QMatrix4x4(viewProjection).transposed();
    const FrustumPlanes planes = frustumPlanes(matrix, heightScale);
    std::vector<double> distance(tileRects.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < index->terrainChunks.size(); ++i) {
        const VertexRangeBounds& box = index->terrainChunks[i];
        if (!frustumIntersectsBox(planes, box))
            continue;
        double recordDistance = 0.0;
        if (box.valid) {
            const QVector4D centre((box.min[0] + box.max[0]) * 0.5f,
                                   (box.min[1] + box.max[1]) * 0.5f * heightScale,
                                   (box.min[2] + box.max[2]) * 0.5f, 1.0f);
            const QVector4D clip = matrix.map(centre);
            const double x = double(clip.x()) / double(clip.w());
            const double y = double(clip.y()) / double(clip.w());
            if (clip.w() > 1e-6f && std::isfinite(x) && std::isfinite(y))
                recordDistance = std::hypot(x, y);
        }
        const QRectF& r = index->terrainTexcoordRects[i];
        const QRectF pixels(imageryRect.x() + imageryRect.width() * r.x(), imageryRect.y() + imageryRect.height() * r.y(),
                            imageryRect.width() * r.width(), imageryRect.height() * r.height());
        for (std::size_t t = 0; t < tileRects.size(); ++t)
            if (tileRects[t].intersects(pixels))
                distance[t] = std::min(distance[t], recordDistance);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&distance](std::uint64_t a, std::uint64_t b) { return distance[a] < distance[b]; });
    return order;
}

} // namespace Vantrel3D
