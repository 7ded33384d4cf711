#pragma once

// Seeded triangle soups as placed models and as Embree scenes, shared by the
// picking tests (Embree as the oracle) and the picking benchmark (as the peer).

#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/TileContentRange.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <embree3/rtcore.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace Vantrel3DTest {

using MeshPickingCorner = std::array<float, 3>;

// `triangles` small triangles (edges up to about 4 m) scattered through a
// cube of `extent` metres around the origin: three corners per triangle.
inline std::vector<MeshPickingCorner> meshPickingTriangleSoup(std::size_t triangles, std::uint64_t seed,
                                                               float extent = 100.0f)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<float> centre(-0.5f * extent, 0.5f * extent);
    std::uniform_real_distribution<float> offset(-2.0f, 2.0f);
    std::vector<MeshPickingCorner> corners;
    corners.reserve(3 * triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
        const MeshPickingCorner c{centre(random), centre(random), centre(random)};
        for (int k = 0; k < 3; ++k)
            corners.push_back({c[0] + offset(random), c[1] + offset(random), c[2] + offset(random)});
    }
    return corners;
}

// An unindexed placed model of the corners: one feature over all vertices,
// one range and one opaque material with the given flags.
inline Vantrel3D::PlacedModel meshPickingModelOf(const std::vector<MeshPickingCorner>& corners,
                                                 int materialFlags = Vantrel3D::ModelMaterialInstance::DoubleSided)
{
    Vantrel3D::PlacedModel model;
    model.vertices.reserve(corners.size());
    for (const MeshPickingCorner& c : corners) {
        Vantrel3D::TerrainVertex vertex;
        vertex.position[0] = c[0];
        vertex.position[1] = c[1];
        vertex.position[2] = c[2];
        vertex.morphHeightUv[0] = 1.0f;
        model.vertices.push_back(vertex);
    }
    Vantrel3D::TileContentRange feature;
    feature.vertexCount = corners.size();
    model.tileContents.push_back(feature);
    auto materials = std::make_shared<Vantrel3D::ModelMaterials>();
    Vantrel3D::ModelMaterialInstance material;
    material.flags = float(materialFlags);
    materials->instances.push_back(material);
    materials->ranges.push_back({0, std::uint32_t(corners.size()), 0});
    model.materials = std::move(materials);
    return model;
}

// The same corners as an Embree triangle scene (both faces hit), on a device
// of its own or on one the caller keeps (so that a benchmark times the build).
class MeshPickingEmbreeScene {
public:
    explicit MeshPickingEmbreeScene(const std::vector<MeshPickingCorner>& corners, RTCDevice device = nullptr)
        : m_device(device ? device : rtcNewDevice(nullptr))
        , m_ownsDevice(device == nullptr)
    {
        if (!m_device)
            throw std::runtime_error("Embree device");
        m_scene = rtcNewScene(m_device);
        RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const std::size_t count = corners.size();
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), count));
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), count / 3));
        for (std::size_t i = 0; i < count; ++i)
            for (int k = 0; k < 3; ++k)
                vertices[3 * i + std::size_t(k)] = corners[i][std::size_t(k)];
        for (std::size_t i = 0; i < count; ++i)
            indices[i] = unsigned(i);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(m_scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(m_scene);
    }
    ~MeshPickingEmbreeScene()
    {
        rtcReleaseScene(m_scene);
        if (m_ownsDevice)
            rtcReleaseDevice(m_device);
    }
    MeshPickingEmbreeScene(const MeshPickingEmbreeScene&) = delete;
    MeshPickingEmbreeScene& operator=(const MeshPickingEmbreeScene&) = delete;

    struct Hit {
        double distance;
        unsigned triangle;
    };

    // The nearest hit along a unit direction within [0, farthest].
    std::optional<Hit> intersect(const MeshPickingCorner& origin, const MeshPickingCorner& direction,
                                 float farthest) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit query{};
        query.ray.org_x = origin[0];
        query.ray.org_y = origin[1];
        query.ray.org_z = origin[2];
        query.ray.dir_x = direction[0];
        query.ray.dir_y = direction[1];
        query.ray.dir_z = direction[2];
        query.ray.tnear = 0.0f;
        query.ray.tfar = farthest;
        query.ray.mask = std::numeric_limits<unsigned>::max();
        query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(m_scene, &context, &query);
        if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID)
            return std::nullopt;
        return Hit{query.ray.tfar, query.hit.primID};
    }

private:
    RTCDevice m_device = nullptr;
    bool m_ownsDevice = true;
    RTCScene m_scene = nullptr;
};

} // namespace Vantrel3DTest
