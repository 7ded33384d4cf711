#include "viewer3d/viewport/ProjectedNodeError.h"

#include "viewer3d/scene/TerrainMesh.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel3D {

double projectedNodeError(const TerrainLodNode& node, const QMatrix4x4& viewProjection, float heightScale,
                          QSize pixels)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (node.coarseCount == 0)
        return infinity;
    double smallestW = infinity;
    double largestX = 0.0;
    double largestY = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        const float x = (corner & 1) ? node.boundsMax[0] : node.boundsMin[0];
        const float y = ((corner & 2) ? node.boundsMax[1] : node.boundsMin[1]) * heightScale;
        const float z = (corner & 4) ? node.boundsMax[2] : node.boundsMin[2];
        const QVector4D clip = viewProjection * QVector4D(x, y, z, 1.0f);
        if (!(clip.z() > 0.0f) || !std::isfinite(clip.w()))
            return infinity;
        smallestW = std::min(smallestW, double(clip.w()));
        largestX = std::max(largestX, std::abs(double(clip.x())));
        largestY = std::max(largestY, std::abs(double(clip.y())));
    }
    const double e = std::abs(double(heightScale)) * double(node.geometricError);
    // Column 1 is what a change of y contributes to x, y and w.
    const double dw = std::abs(double(viewProjection(3, 1)) * e);
    const double denominator = smallestW - dw;
    if (!(denominator > 1e-8))
        return infinity;
    const double ex = (dw * largestX / smallestW + std::abs(double(viewProjection(0, 1)) * e)) / denominator;
    const double ey = (dw * largestY / smallestW + std::abs(double(viewProjection(1, 1)) * e)) / denominator;
    return std::hypot(double(pixels.width()) * ex * 0.5, double(pixels.height()) * ey * 0.5);
}

std::vector<double> projectedNodeErrors(const TerrainMesh& mesh, const QMatrix4x4& viewProjection,
                                        float heightScale, QSize pixels, bool roadsShown, bool buildingsShown)
{
    const std::vector<TerrainLodNode>& nodes = mesh.lodNodes;
    std::vector<double> errors(nodes.size(), 0.0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TerrainLodNode& node = nodes[i];
        double value;
        if (node.morphCount == 0 || (node.touchesRoads != 0 && roadsShown)
            || (node.touchesBuildings != 0 && buildingsShown))
            value = std::numeric_limits<double>::infinity();
        else
            value = projectedNodeError(node, viewProjection, heightScale, pixels);
        // Children come first; an index that does not may not be read yet.
        for (const std::int32_t child : node.children) {
            if (child >= 0 && static_cast<std::size_t>(child) < i)
                value = std::max(value, 1.5 * errors[static_cast<std::size_t>(child)]);
        }
        errors[i] = value;
    }
    return errors;
}

} // namespace Vantrel3D
