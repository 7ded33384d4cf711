#pragma once

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QString>

#include <memory>
#include <vector>

// A small displayed scene made in code: two flat terrain triangles over
// [-1, 1]^2 at height 0, then road triangles, then building triangles, each
// triangle one feature with its own draw range, and the four scene layers.
namespace Vantrel3D::Testing {

inline const QString vectorSceneRoads = QStringLiteral("layer-roads");
inline const QString vectorSceneBuildings = QStringLiteral("layer-buildings");

struct VectorSceneTriangle {
    float x = 0.0f;
    float z = 0.0f;
    float y = 0.0f;
    // Normal y of the triangle's vertices (1 roof-like, 0 wall).
    float normalY = 1.0f;
};

inline void vectorSceneAddTriangle(TerrainMesh& mesh, const VectorSceneTriangle& t, float size = 0.01f)
{
    const float corners[3][2] = {{0.0f, 0.0f}, {size, 0.0f}, {0.0f, size}};
    for (const auto& corner : corners) {
        TerrainVertex v;
        v.position[0] = t.x + corner[0];
        v.position[1] = t.y;
        v.position[2] = t.z + corner[1];
        v.normal[1] = t.normalY;
        v.normal[0] = t.normalY == 0.0f ? 1.0f : 0.0f;
        v.material = 2.0f;
        mesh.vertices.push_back(v);
    }
}

inline TerrainMesh vectorSceneMesh(const std::vector<VectorSceneTriangle>& roads,
                                   const std::vector<VectorSceneTriangle>& buildings)
{
    TerrainMesh mesh;
    mesh.revision = 7;
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners) {
        TerrainVertex v;
        v.position[0] = corner[0];
        v.position[2] = corner[1];
        v.normal[1] = 1.0f;
        v.material = 1.0f;
        mesh.vertices.push_back(v);
    }
    mesh.firstVectorVertex = 6;
    auto scene = std::make_shared<Scene>();
    scene->sceneId = QStringLiteral("scene");
    const QString ids[4] = {QStringLiteral("layer-terrain"), QStringLiteral("layer-imagery"), vectorSceneRoads,
                            vectorSceneBuildings};
    for (int kind = 0; kind < 4; ++kind) {
        Layer layer;
        layer.id = ids[kind];
        layer.name = QStringLiteral("name-%1").arg(kind);
        layer.path = QStringLiteral("/data/source-%1").arg(kind);
        layer.crsWkt = QStringLiteral("EPSG:32633");
        layer.kind = kind;
        layer.buildingLayer = kind == 3 ? 1 : 0;
        scene->layers.push_back(layer);
    }
    const auto add = [&](const std::vector<VectorSceneTriangle>& triangles, int kind, const char* prefix) {
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            Feature feature;
            feature.id = ids[kind] + QStringLiteral("/fid/") + QLatin1String(prefix) + QString::number(i);
            feature.status = QStringLiteral("Rendered");
            scene->layers[std::size_t(kind)].features.push_back(feature);
            FeatureDrawRange range;
            range.layer = ids[kind];
            range.featureId = feature.id;
            range.firstVertex = mesh.vertices.size();
            range.vertexCount = 3;
            mesh.featureRanges.push_back(range);
            vectorSceneAddTriangle(mesh, triangles[i]);
        }
    };
    add(roads, 2, "r");
    mesh.roadVertexCount = std::uint32_t(roads.size() * 3);
    mesh.roadCount = std::int32_t(roads.size());
    add(buildings, 3, "b");
    mesh.buildingVertexCount = std::uint32_t(buildings.size() * 3);
    mesh.buildingCount = std::int32_t(buildings.size());
    mesh.scene = std::move(scene);
    auto reference = std::make_shared<SceneReference>(Geodetic{15.0, 46.0, 0.0});
    reference->renderScale = 2.0 / 1000.0;
    mesh.reference = std::move(reference);
    return mesh;
}

// Keeps the road and building vertices in a current retained source.
inline void vectorSceneRetainVectors(TerrainMesh& mesh)
{
    auto source = std::make_shared<TerrainVectorSource>();
    source->revision = mesh.revision;
    source->firstVectorVertex = mesh.firstVectorVertex;
    source->roadVertexCount = mesh.roadVertexCount;
    source->buildingVertexCount = mesh.buildingVertexCount;
    source->vertices.assign(mesh.vertices.begin() + mesh.firstVectorVertex, mesh.vertices.end());
    mesh.vectorSource = std::move(source);
}

} // namespace Vantrel3D::Testing
