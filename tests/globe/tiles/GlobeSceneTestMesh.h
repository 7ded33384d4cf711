#pragma once

// Synthetic scene meshes for the globe scene bridges: ENU triangles about a
// known geodetic origin, and GeographicLib's ECEF of such points.

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <GeographicLib/Geocentric.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::Testing {

inline constexpr double kGlobeSceneTestLongitude = 15.25;
inline constexpr double kGlobeSceneTestLatitude = 46.5;
inline constexpr double kGlobeSceneTestHeight = 310.0;

// A reference at the test origin with an ellipsoidal datum; `renderScale`
// render units per metre.
inline std::shared_ptr<SceneReference> globeSceneTestReference(double renderScale = 1.0)
{
    auto reference = std::make_shared<SceneReference>(
        Geodetic{kGlobeSceneTestLongitude, kGlobeSceneTestLatitude, kGlobeSceneTestHeight});
    reference->terrainHeight.datum = HeightDatum::Ellipsoidal;
    reference->renderScale = renderScale;
    return reference;
}

// The vertex at ENU metres (east, north, up) in the reference's render frame.
inline TerrainVertex globeSceneTestVertex(const SceneReference& reference, double east, double north, double up)
{
    const Vec3d render = reference.toRender(Vec3d{east, north, up}, 1.0);
    TerrainVertex vertex;
    vertex.position[0] = float(render.x);
    vertex.position[1] = float(render.y);
    vertex.position[2] = float(render.z);
    vertex.normal[0] = 0.0f;
    vertex.normal[1] = 1.0f;
    vertex.normal[2] = 0.0f;
    return vertex;
}

// GeographicLib's ECEF of an ENU point about the test origin.
inline std::array<double, 3> globeSceneTestEcef(double east, double north, double up)
{
    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    double x0 = 0.0, y0 = 0.0, z0 = 0.0;
    std::vector<double> m(9);
    earth.Forward(kGlobeSceneTestLatitude, kGlobeSceneTestLongitude, kGlobeSceneTestHeight, x0, y0, z0, m);
    // Columns of m are the east, north and up axes in ECEF.
    return {x0 + m[0] * east + m[1] * north + m[2] * up, y0 + m[3] * east + m[4] * north + m[5] * up,
            z0 + m[6] * east + m[7] * north + m[8] * up};
}

// A mesh of `terrain` flat terrain vertices, then `triangles` (ENU corners),
// of which the first `roadTriangles` are roads.
struct GlobeSceneTestTriangle {
    std::array<std::array<double, 3>, 3> enu;
    std::array<float, 3> colour{0.5f, 0.5f, 0.5f};
};

inline TerrainMesh globeSceneTestMesh(const std::shared_ptr<SceneReference>& reference, std::uint32_t terrain,
                                      const std::vector<GlobeSceneTestTriangle>& triangles,
                                      std::uint32_t roadTriangles)
{
    TerrainMesh mesh;
    mesh.revision = 3;
    mesh.reference = reference;
    for (std::uint32_t i = 0; i < terrain; ++i)
        mesh.vertices.push_back(globeSceneTestVertex(*reference, double(i), 0.0, 0.0));
    for (const GlobeSceneTestTriangle& triangle : triangles) {
        for (const auto& corner : triangle.enu) {
            TerrainVertex vertex = globeSceneTestVertex(*reference, corner[0], corner[1], corner[2]);
            vertex.baseColor[0] = triangle.colour[0];
            vertex.baseColor[1] = triangle.colour[1];
            vertex.baseColor[2] = triangle.colour[2];
            mesh.vertices.push_back(vertex);
        }
    }
    mesh.firstVectorVertex = terrain;
    mesh.roadVertexCount = 3 * roadTriangles;
    mesh.buildingVertexCount = std::uint32_t(3 * (triangles.size() - roadTriangles));
    return mesh;
}

} // namespace Vantrel3D::Testing
