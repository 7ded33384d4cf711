#include "viewer3d/scene/TerrainFlatTriangle.h"

#include "viewer3d/geometry/LargeBufferReserve.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

// The rounding the hardware applies, without the undefined conversion of a
// double beyond the float range: such values become infinite.
float flatTexcoord(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest || value < -largest)
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Vertices a new buffer may hold: it is allocated while the old one is still
// held, so the whole new capacity must fit the headroom.
std::uint64_t flatVertexRoom(const TerrainMesh& mesh)
{
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    const std::uint64_t limit = mesh.cpuGeometryLimitBytes;
    return used < limit ? (limit - used) / sizeof(TerrainVertex) : 0;
}

// The array grows by half its capacity, to at least 4096 vertices.
std::uint64_t nextFlatCapacity(std::uint64_t capacity)
{
    return std::max(capacity + capacity / 2, std::uint64_t{4096});
}

void growForFlatTriangle(TerrainMesh& mesh)
{
    const std::uint64_t size = mesh.vertices.size();
    const std::uint64_t capacity = mesh.vertices.capacity();
    if (capacity >= size + 3)
        return;
    const std::uint64_t room = flatVertexRoom(mesh);
    if (room < size + 3)
        throw std::runtime_error("CPU geometry memory limit reached. Reduce terrain resolution or load a smaller area.");
    const std::uint64_t wanted = std::max(size + 3, nextFlatCapacity(capacity));
    reserveLargeBuffer(mesh.vertices, std::min(room, wanted));
}

} // namespace

bool reserveFlatTriangles(TerrainMesh& mesh, std::uint64_t count)
{
    const std::uint64_t size = mesh.vertices.size();
    if (count == 0 || mesh.vertices.capacity() - size >= count)
        return true;
    const std::uint64_t room = flatVertexRoom(mesh);
    if (room < size || count > room - size)
        return false;
    // The capacity the triangle by triangle growth would end at, reached in
    // one copy: the memory accounted for after the layer stays the same.
    std::uint64_t capacity = mesh.vertices.capacity();
    while (capacity < size + count)
        capacity = nextFlatCapacity(capacity);
    reserveLargeBuffer(mesh.vertices, std::min(room, capacity));
    return true;
}

void appendFlatTriangle(TerrainMesh& mesh, const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, const Vec3f& colour,
                        float material, const std::array<double, 2>& uv0, const std::array<double, 2>& uv1,
                        const std::array<double, 2>& uv2)
{
    const float e1x = p1.x - p0.x, e1y = p1.y - p0.y, e1z = p1.z - p0.z;
    const float e2x = p2.x - p0.x, e2y = p2.y - p0.y, e2z = p2.z - p0.z;
    const float nx = e1y * e2z - e1z * e2y;
    const float ny = e1z * e2x - e1x * e2z;
    const float nz = e1x * e2y - e1y * e2x;
    const double length = std::sqrt(double(nx) * nx + double(ny) * ny + double(nz) * nz);
    if (!std::isfinite(length) || length < 1e-20)
        return;
    growForFlatTriangle(mesh);

    const Vec3f* corners[3] = {&p0, &p1, &p2};
    const std::array<double, 2>* uvs[3] = {&uv0, &uv1, &uv2};
    for (int i = 0; i < 3; ++i) {
        TerrainVertex vertex;
        vertex.position[0] = corners[i]->x;
        vertex.position[1] = corners[i]->y;
        vertex.position[2] = corners[i]->z;
        vertex.normal[0] = static_cast<float>(nx / length);
        vertex.normal[1] = static_cast<float>(ny / length);
        vertex.normal[2] = static_cast<float>(nz / length);
        vertex.texcoord[0] = flatTexcoord((*uvs[i])[0]);
        vertex.texcoord[1] = flatTexcoord((*uvs[i])[1]);
        vertex.baseColor[0] = colour.x;
        vertex.baseColor[1] = colour.y;
        vertex.baseColor[2] = colour.z;
        vertex.material = material;
        // Bytes 48 to 71: no morph height or texture coordinates, morph normal up.
        vertex.morphHeightUv[0] = vertex.morphHeightUv[1] = vertex.morphHeightUv[2] = 0.0f;
        vertex.morphNormal[0] = 0.0f;
        vertex.morphNormal[1] = 1.0f;
        vertex.morphNormal[2] = 0.0f;
        mesh.vertices.push_back(vertex);
    }
}

} // namespace Vantrel3D
