#pragma once

// Synthetic scene meshes for the scene geometry index, and the test door to
// its private constructor (the library builds it only in the background).

#include "viewer3d/geometry/Geodetic.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/SceneGeometry3DIndex.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

struct SceneGeometry3DIndexTestAccess {
    static SceneGeometry3DIndex build(const TerrainMesh& mesh, const std::vector<std::uint8_t>& filter,
                                      const SceneGeometryPreparation& preparation)
    {
        return SceneGeometry3DIndex(mesh, filter, preparation);
    }
};

namespace Testing {

// One draw record: a feature part made of ENU triangles.
struct SceneQueryTestPart {
    QString featureId;
    bool building = false;
    std::vector<std::array<Vec3d, 3>> triangles;
};

inline std::shared_ptr<const SceneReference> sceneQueryTestReference()
{
    return std::make_shared<const SceneReference>(Geodetic{9.1, 48.7, 300.0});
}

inline const QString& sceneQueryRoadLayer()
{
    static const QString id = QStringLiteral("roads-layer");
    return id;
}

inline const QString& sceneQueryBuildingLayer()
{
    static const QString id = QStringLiteral("buildings-layer");
    return id;
}

// A mesh of `terrain` filler vertices followed by the road parts and then
// the building parts (each group in the given order), with a scene whose two
// layers hold every feature id once. The draw records follow the vertices.
inline TerrainMesh sceneQueryTestMesh(const std::shared_ptr<const SceneReference>& reference,
                                      const std::vector<SceneQueryTestPart>& parts, std::uint32_t terrain = 3)
{
    TerrainMesh mesh;
    mesh.revision = 7;
    mesh.reference = reference;
    auto scene = std::make_shared<Scene>();
    scene->sceneId = QStringLiteral("scene-under-test");
    Layer roads;
    roads.id = sceneQueryRoadLayer();
    roads.kind = 2;
    Layer buildings;
    buildings.id = sceneQueryBuildingLayer();
    buildings.kind = 3;
    buildings.buildingLayer = 1;

    mesh.vertices.resize(terrain);
    mesh.firstVectorVertex = terrain;
    for (const bool building : {false, true}) {
        Layer& layer = building ? buildings : roads;
        for (const SceneQueryTestPart& part : parts) {
            if (part.building != building)
                continue;
            bool known = false;
            for (const Feature& feature : layer.features)
                known = known || feature.id == part.featureId;
            if (!known) {
                Feature feature;
                feature.id = part.featureId;
                layer.features.push_back(feature);
            }
            FeatureDrawRange range{layer.id, part.featureId, mesh.vertices.size(), 3 * part.triangles.size()};
            for (const std::array<Vec3d, 3>& triangle : part.triangles) {
                for (const Vec3d& corner : triangle) {
                    const Vec3d render = reference->toRender(corner, 1.0);
                    TerrainVertex vertex;
                    vertex.position[0] = float(render.x);
                    vertex.position[1] = float(render.y);
                    vertex.position[2] = float(render.z);
                    mesh.vertices.push_back(vertex);
                }
            }
            mesh.featureRanges.push_back(range);
            (building ? mesh.buildingVertexCount : mesh.roadVertexCount) += std::uint32_t(range.vertexCount);
        }
    }
    scene->layers.push_back(std::move(roads));
    scene->layers.push_back(std::move(buildings));
    mesh.scene = std::move(scene);
    return mesh;
}

// A flat triangle of the given size with its first corner at `at`.
inline std::array<Vec3d, 3> sceneQueryTriangle(Vec3d at, double size = 10.0)
{
    return {at, Vec3d{at.x + size, at.y, at.z}, Vec3d{at.x, at.y + size, at.z}};
}

} // namespace Testing
} // namespace Vantrel3D
