#include "viewer3d/scene/SceneTerrainSampler.h"

#include <QMutexLocker>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

// Values beyond the float range become infinite instead of the undefined
// conversion.
float samplerFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

TerrainVertex SceneTerrainSampler::vertexAt(int column, int row, float height) const
{
    QMutexLocker lock(&mutex);
    if (!demToWgs84)
        throw std::runtime_error("Missing terrain sampler transform");
    const std::array<double, 2> world = latticeFrame.world(column, row);
    const Geodetic position = demToWgs84->toWgs84(world[0], world[1], 0.0);
    const float ellipsoidal =
        samplerFloat(scene.terrainHeight.ellipsoidal(height, position.longitude, position.latitude));
    const Vec3d render =
        scene.toRender(scene.toEnu(Geodetic{position.longitude, position.latitude, ellipsoidal}), 1.0);

    TerrainVertex vertex;
    vertex.position[0] = samplerFloat(render.x);
    vertex.position[1] = samplerFloat(render.y);
    vertex.position[2] = samplerFloat(render.z);
    vertex.normal[0] = 0.0f;
    vertex.normal[1] = 1.0f;
    vertex.normal[2] = 0.0f;
    if (imageryTransform) {
        const std::array<double, 2> imagery = imageryTransform->fromWgs84(position.longitude, position.latitude);
        const std::array<double, 2> pixel = imageryFrame.pixel(imagery[0], imagery[1]);
        vertex.texcoord[0] = samplerFloat((pixel[0] + 0.5 - imageryWindow.x()) / imageryWindow.width());
        vertex.texcoord[1] = samplerFloat((pixel[1] + 0.5 - imageryWindow.y()) / imageryWindow.height());
    } else {
        vertex.texcoord[0] = -1.0f;
        vertex.texcoord[1] = -1.0f;
    }
    vertex.baseColor[0] = vertex.baseColor[1] = vertex.baseColor[2] = 0.0f;
    vertex.material = 1.0f;
    vertex.morphHeightUv[0] = vertex.morphHeightUv[1] = vertex.morphHeightUv[2] = 0.0f;
    vertex.morphNormal[0] = 0.0f;
    vertex.morphNormal[1] = 1.0f;
    vertex.morphNormal[2] = 0.0f;
    return vertex;
}

} // namespace Vantrel3D
