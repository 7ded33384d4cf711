#include "globe/tiles/GlobeSceneFrame.h"

#include "globe/tiles/SceneVertexLookup.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;
constexpr double kRadians = 3.14159265358979323846 / 180.0;

Vec3d frameFromEcef(const GlobeSceneFrame& frame, const Vec3d& ecef)
{
    return {(ecef.x - frame.ecefOrigin.x) * frame.scale, (ecef.z - frame.ecefOrigin.z) * frame.scale,
            -(ecef.y - frame.ecefOrigin.y) * frame.scale};
}

Vec3d frameFromRender(const SceneReference& reference, const GlobeSceneFrame& frame, const Vec3d& render)
{
    return frameFromEcef(frame, reference.enuToEcef(reference.fromRender(render, 1.0)));
}

// Render-frame direction (east, up, south) to ECEF, then to the frame's axes;
// directions do not scale.
Vec3d frameDirection(const SceneReference& reference, const float* normal)
{
    const double e = normal[0];
    const double n = -double(normal[2]);
    const double u = normal[1];
    const Vec3d ecef{e * reference.east.x + n * reference.north.x + u * reference.up.x,
                     e * reference.east.y + n * reference.north.y + u * reference.up.y,
                     e * reference.east.z + n * reference.north.z + u * reference.up.z};
    return {ecef.x, ecef.z, -ecef.y};
}

// Near-unit lengths stay as they are, so that a normal that went through
// the rotation unchanged is not nudged by a rounding division.
void normaliseSingle(const Vec3d& direction, float* out)
{
    float x = float(direction.x);
    float y = float(direction.y);
    float z = float(direction.z);
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length <= 1e-5f) {
        x = y = z = 0.0f;
    } else if (std::fabs(length - 1.0f) > 1e-5f) {
        x /= length;
        y /= length;
        z /= length;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

} // namespace

CameraState globeSceneCamera(const SceneReference& reference, const GlobeSceneFrame& frame, const CameraState& camera)
{
    const double heading = double(camera.yaw) * kRadians;
    const double pitch = double(camera.pitch) * kRadians;
    const double distance = camera.distance;
    const Vec3d target{camera.x, camera.y, camera.z};
    const Vec3d eye{target.x + distance * std::sin(heading) * std::cos(pitch),
                    target.y + distance * std::sin(pitch),
                    target.z + distance * std::cos(heading) * std::cos(pitch)};

    const Vec3d t = frameFromRender(reference, frame, target);
    const Vec3d e = frameFromRender(reference, frame, eye);
    const Vec3d v{e.x - t.x, e.y - t.y, e.z - t.z};
    const double horizontal = std::hypot(v.x, v.z);

    CameraState result;
    result.yaw = float(std::atan2(v.x, v.z) * kDegrees);
    result.pitch = float(std::atan2(v.y, horizontal) * kDegrees);
    result.distance = float(std::sqrt(horizontal * horizontal + v.y * v.y));
    result.x = float(t.x);
    result.y = float(t.y);
    result.z = float(t.z);
    return result;
}

TerrainMesh transferGlobeScene(const TerrainMesh& mesh, const GlobeSceneFrame& frame)
{
    if (!mesh.reference)
        throw std::runtime_error("A georeferenced scene is required.");
    const SceneReference& reference = *mesh.reference;

    // 64-bit sum of three 32-bit counts.
    const std::uint64_t first = mesh.firstVectorVertex;
    const std::uint64_t vectors = std::uint64_t{mesh.roadVertexCount} + mesh.buildingVertexCount;
    const std::uint64_t count = first + vectors;
    if (count > kGlobeSceneVertexLimit)
        throw std::runtime_error("Globe scene snapshot exceeds the 256 MiB geometry limit.");

    const SceneVertexLookup source(mesh);
    const bool retainedCurrent = source.retainedCurrent();
    const std::uint64_t resident = mesh.vertices.size();
    if (resident < first || (vectors != 0 && !retainedCurrent && resident < count))
        throw std::runtime_error(
            "Full scene vertices are not resident. Reload a smaller local scene before globe transfer.");

    TerrainMesh result;
    result.vertices.reserve(std::size_t(count));
    result.imagery = mesh.imagery;
    result.imageryRect = mesh.imageryRect;

    for (std::uint64_t i = 0; i < count; ++i) {
        const TerrainVertex* in = source.find(i);
        if (!in)
            throw std::runtime_error("Missing scene vertex.");

        TerrainVertex out;
        const Vec3d position = frameFromRender(
            reference, frame, Vec3d{in->position[0], in->position[1], in->position[2]});
        out.position[0] = float(position.x);
        out.position[1] = float(position.y);
        out.position[2] = float(position.z);
        normaliseSingle(frameDirection(reference, in->normal), out.normal);
        out.texcoord[0] = in->texcoord[0];
        out.texcoord[1] = in->texcoord[1];
        out.baseColor[0] = in->baseColor[0];
        out.baseColor[1] = in->baseColor[1];
        out.baseColor[2] = in->baseColor[2];
        out.material = in->material;
        out.morphHeightUv[0] = in->position[1];
        out.morphHeightUv[1] = in->texcoord[0];
        out.morphHeightUv[2] = in->texcoord[1];
        out.morphNormal[0] = out.normal[0];
        out.morphNormal[1] = out.normal[1];
        out.morphNormal[2] = out.normal[2];
        result.vertices.push_back(out);
    }

    result.firstVectorVertex = mesh.firstVectorVertex;
    result.roadVertexCount = mesh.roadVertexCount;
    result.buildingVertexCount = mesh.buildingVertexCount;
    return result;
}

} // namespace Vantrel3D
