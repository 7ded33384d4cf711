#include "globe/scene/ScenePayloadConversion.h"

#include "globe/vector/BudgetAdmission.h"
#include "globe/cells/SceneMeshInstances.h"
#include "globe/scene/GlobeSceneLayer.h"
#include "globe/tiles/QuantizedGlobeMesh.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double kEarthRadius = 6378137.0;
constexpr std::size_t kMaxVertices = 500000;
constexpr std::size_t kCancelStride = 768;

using SceneVertex = GlobeRenderVertex<GlobeSceneVertexTag>;

std::array<double, 3> unitSphere(const Geodetic& position)
{
    return displaySpherePoint(position.longitude, position.latitude, position.height);
}

// Recently converted render positions by their exact float bits. Extruded and
// modelled meshes repeat each corner in several triangles, and the geodetic
// round trip is most of the conversion; a hit gives the very same result.
class CornerCache {
public:
    template <class Convert>
    const std::array<double, 3>& unit(const float* position, Convert&& convert)
    {
        std::array<std::uint32_t, 3> bits{};
        std::memcpy(bits.data(), position, sizeof(bits));
        const std::uint32_t hash = bits[0] * 0x9E3779B1u ^ bits[1] * 0x85EBCA77u ^ bits[2] * 0xC2B2AE3Du;
        Entry& entry = m_entries[(hash ^ hash >> 15) & (kSlots - 1)];
        if (!entry.used || entry.bits != bits) {
            entry.unit = convert();
            entry.bits = bits;
            entry.used = true;
        }
        return entry.unit;
    }

private:
    static constexpr std::size_t kSlots = 1024;
    struct Entry {
        std::array<std::uint32_t, 3> bits{};
        bool used = false;
        std::array<double, 3> unit{};
    };
    std::vector<Entry> m_entries = std::vector<Entry>(kSlots);
};

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

} // namespace

std::shared_ptr<GlobeScenePayload<Vec3>> buildScenePayload(const SceneReference& reference,
                                                           const TerrainVertex* vertices, std::size_t count,
                                                           const std::atomic<bool>* cancel)
{
    if (count == 0 || count % 3 != 0 || count > kMaxVertices || vertices == nullptr)
        throw std::runtime_error("3D geometry is empty or exceeds 500,000 vertices.");

    auto payload = std::make_shared<GlobeScenePayload<Vec3>>();
    const std::array<double, 3> origin = unitSphere(reference.origin);
    payload->mesh.origin = Vec3{origin[0], origin[1], origin[2]};
    auto& array = payload->mesh.vertices;
    array = SharedVertexArray<SceneVertex>(&sharedCpuRootAdmission);

    CornerCache cache;
    for (std::size_t first = 0; first < count; first += 3) {
        if (first % kCancelStride == 0 && cancel->load())
            throw std::runtime_error("Cancelled.");
        std::array<std::array<double, 3>, 3> corners{};
        for (std::size_t k = 0; k < 3; ++k) {
            const TerrainVertex& input = vertices[first + k];
            const std::array<double, 3>& unit = cache.unit(input.position, [&] {
                const Vec3d render{input.position[0], input.position[1], input.position[2]};
                const Geodetic geodetic = reference.fromEnu(reference.fromRender(render, 1.0));
                if (!std::isfinite(geodetic.height) || std::fabs(geodetic.height) > 100000.0)
                    throw std::runtime_error("Model height is outside the globe display range.");
                return unitSphere(geodetic);
            });
            for (std::size_t axis = 0; axis < 3; ++axis)
                corners[k][axis] = unit[axis] - origin[axis];
        }
        std::array<double, 3> normal = cross(
            {corners[1][0] - corners[0][0], corners[1][1] - corners[0][1], corners[1][2] - corners[0][2]},
            {corners[2][0] - corners[0][0], corners[2][1] - corners[0][1], corners[2][2] - corners[0][2]});
        const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (!(length > 1e-24))
            throw std::runtime_error("Degenerate globe triangle.");
        for (double& axis : normal)
            axis /= length;

        for (std::size_t k = 0; k < 3; ++k) {
            const TerrainVertex& input = vertices[first + k];
            SceneVertex vertex;
            for (std::size_t axis = 0; axis < 3; ++axis) {
                vertex.position[axis] = float(corners[k][axis]);
                vertex.color[axis] = unitFloatToByte(input.baseColor[axis]);
                vertex.normal[axis] = float(normal[axis]);
            }
            vertex.color[3] = 255;
            vertex.alpha = 1.0f;
            vertex.uv = {input.texcoord[0], input.texcoord[1]};
            array.appendVertex(vertex);
        }
    }
    return payload;
}

QImage whiteSceneTexture()
{
    QImage texture(1, 1, QImage::Format_RGBA8888);
    texture.fill(Qt::white);
    return texture;
}

SceneDrawRange defaultDrawRange(std::uint32_t count)
{
    return SceneDrawRange{0, count, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, -1.0f, 0.0f, false};
}

void focusSceneLayer(GlobeSceneLayer& layer)
{
    if (!layer.payload)
        return;
    const auto& mesh = layer.payload->mesh;
    std::array<double, 3> minimum{1e30, 1e30, 1e30};
    std::array<double, 3> maximum{-1e30, -1e30, -1e30};
    for (const auto& chunk : mesh.vertices.chunks) {
        const std::uint64_t length = SharedVertexArray<SceneVertex>::chunkLength(chunk);
        for (std::uint64_t i = 0; i < length; ++i) {
            const SceneVertex vertex = chunk.block->vertexAt(chunk.blockOffset + i);
            for (std::size_t axis = 0; axis < 3; ++axis) {
                minimum[axis] = std::min(minimum[axis], double(vertex.position[axis]));
                maximum[axis] = std::max(maximum[axis], double(vertex.position[axis]));
            }
        }
    }
    const Vec3 centre{(minimum[0] + maximum[0]) / 2.0 + mesh.origin.x, (minimum[1] + maximum[1]) / 2.0 + mesh.origin.y,
                      (minimum[2] + maximum[2]) / 2.0 + mesh.origin.z};
    const double radius = std::sqrt(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z);
    layer.focus.target = radius > 0.0 ? Vec3{centre.x / radius, centre.y / radius, centre.z / radius} : Vec3{};
    layer.focus.targetHeight = (radius - 1.0) * kEarthRadius;
    const double dx = maximum[0] - minimum[0];
    const double dy = maximum[1] - minimum[1];
    const double dz = maximum[2] - minimum[2];
    layer.focus.distance = std::clamp(2.5 * std::sqrt(dx * dx + dy * dy + dz * dz), 1.0 / kEarthRadius, 9.0);
    layer.focus.pitch = 0.6;
}

} // namespace Vantrel3D::GlobeRuntime
