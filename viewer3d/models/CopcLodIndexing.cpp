#include "viewer3d/models/CopcLodIndexing.h"

#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/LasPointCloud.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

CopcLodIndex buildCopcLodIndex(const LasPointCloud& cloud, const QString& crs, const HeightReference& heights,
                               const SceneReference& scene, const std::atomic<bool>& cancel)
{
    if (!cloud.copc || cloud.copcNodes.size() > 20000)
        throw std::runtime_error("COPC camera LOD supports at most 20000 indexed nodes.");
    const HorizontalTransform transform(crs);
    CopcLodIndex index;
    index.spacingRatio = cloud.copcSpacing / (2.0 * cloud.copcHalfSize);
    index.nodes.reserve(cloud.copcNodes.size());
    for (const CopcNode& node : cloud.copcNodes) {
        if (cancel.load(std::memory_order_relaxed))
            throw std::runtime_error("COPC indexing cancelled.");
        const double edge = 2.0 * cloud.copcHalfSize * std::ldexp(1.0, -node.level);
        const double lower[3] = {cloud.copcCenterX - cloud.copcHalfSize + node.x * edge,
                                 cloud.copcCenterY - cloud.copcHalfSize + node.y * edge,
                                 cloud.copcCenterZ - cloud.copcHalfSize + node.z * edge};
        float minimum[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::max()};
        float maximum[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                            std::numeric_limits<float>::lowest()};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 3; ++k) {
                    const double x = lower[0] + i * edge / 2.0;
                    const double y = lower[1] + j * edge / 2.0;
                    const double z = lower[2] + k * edge / 2.0;
                    const Geodetic g = transform.toWgs84(x, y, 0.0);
                    const double h = heights.ellipsoidal(z, g.longitude, g.latitude);
                    const Vec3d render = scene.toRender(scene.toEnu({g.longitude, g.latitude, h}), 1.0);
                    const float r[3] = {static_cast<float>(render.x), static_cast<float>(render.y),
                                        static_cast<float>(render.z)};
                    for (int a = 0; a < 3; ++a) {
                        if (!std::isfinite(r[a]))
                            throw std::runtime_error("Invalid COPC node bounds.");
                        minimum[a] = std::min(minimum[a], r[a]);
                        maximum[a] = std::max(maximum[a], r[a]);
                    }
                }
            }
        }
        CopcLodNode entry;
        entry.node = node;
        entry.centerX = (minimum[0] + maximum[0]) / 2.0f;
        entry.centerY = (minimum[1] + maximum[1]) / 2.0f;
        entry.centerZ = (minimum[2] + maximum[2]) / 2.0f;
        const double dx = double(maximum[0]) - minimum[0], dy = double(maximum[1]) - minimum[1],
                     dz = double(maximum[2]) - minimum[2];
        entry.radius = std::max(static_cast<float>(0.625 * std::sqrt(dx * dx + dy * dy + dz * dz)), 1e-6f);
        index.nodes.push_back(entry);
    }
    return index;
}

} // namespace Vantrel3D
