#pragma once

// Small scenes and models for picking tests, built in code: a flat terrain
// square, road strips and building roofs with their draw ranges, a camera
// looking almost straight down, and placed, tile, Boolean and point models
// bound to the scene's reference.

#include "viewer3d/analyses/CityBooleanAnalysisLayer.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/PointAttributes.h"
#include "viewer3d/scene/Feature.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVector4D>

#include <memory>
#include <vector>

namespace Vantrel3D::Testing {

struct PickRect {
    float x0, z0, x1, z1, y;
};

inline void pickTriangle(std::vector<TerrainVertex>& out, QVector3D a, QVector3D b, QVector3D c)
{
    for (const QVector3D& p : {a, b, c}) {
        TerrainVertex v;
        v.position[0] = p.x();
        v.position[1] = p.y();
        v.position[2] = p.z();
        v.normal[1] = 1.0f;
        // Opacity of model vertices.
        v.morphHeightUv[0] = 1.0f;
        out.push_back(v);
    }
}

// Two triangles of a horizontal rectangle, facing up.
inline void pickQuad(std::vector<TerrainVertex>& out, const PickRect& r)
{
    pickTriangle(out, {r.x0, r.y, r.z0}, {r.x0, r.y, r.z1}, {r.x1, r.y, r.z1});
    pickTriangle(out, {r.x0, r.y, r.z0}, {r.x1, r.y, r.z1}, {r.x1, r.y, r.z0});
}

// Terrain [-1, 1]^2 at height 0, then one road range per road rectangle
// (features r0, r1, ...) and one building range per roof (b0, b1, ...).
inline void installPickScene(VulkanViewport& viewport, const std::vector<PickRect>& roads,
                             const std::vector<PickRect>& roofs)
{
    TerrainMesh mesh;
    mesh.revision = 7;
    pickQuad(mesh.vertices, {-1.0f, -1.0f, 1.0f, 1.0f, 0.0f});
    mesh.firstVectorVertex = 6;
    auto scene = std::make_shared<Scene>();
    Layer roadLayer;
    roadLayer.id = QStringLiteral("roads");
    Layer buildingLayer;
    buildingLayer.id = QStringLiteral("buildings");
    buildingLayer.kind = 3;
    buildingLayer.buildingLayer = 1;
    for (std::size_t i = 0; i < roads.size(); ++i) {
        const std::uint64_t first = mesh.vertices.size();
        pickQuad(mesh.vertices, roads[i]);
        Feature feature;
        feature.id = QStringLiteral("r%1").arg(i);
        roadLayer.features.push_back(feature);
        mesh.featureRanges.push_back({roadLayer.id, feature.id, first, 6});
    }
    mesh.roadVertexCount = std::uint32_t(roads.size() * 6);
    for (std::size_t i = 0; i < roofs.size(); ++i) {
        const std::uint64_t first = mesh.vertices.size();
        pickQuad(mesh.vertices, roofs[i]);
        Feature feature;
        feature.id = QStringLiteral("b%1").arg(i);
        buildingLayer.features.push_back(feature);
        mesh.featureRanges.push_back({buildingLayer.id, feature.id, first, 6});
    }
    mesh.buildingVertexCount = std::uint32_t(roofs.size() * 6);
    scene->layers = {roadLayer, buildingLayer};
    mesh.scene = scene;
    mesh.reference = std::make_shared<SceneReference>(Geodetic{9.0, 50.0, 100.0});
    viewport.scene.mesh = std::move(mesh);
    ++viewport.scene.revision;
}

// Looks almost straight down at the target from `distance`.
inline void pickLookDown(VulkanViewport& viewport, QVector3D target, float distance = 2.0f)
{
    viewport.camera.state = CameraState{0.0f, 89.9f, distance, target.x(), target.y(), target.z()};
}

// Window position of a render-space point (heights exaggerated by the
// caller).
inline QPointF pickWindowPosition(const VulkanViewport& viewport, QVector3D point)
{
    const QVector4D clip = viewport.viewProjection() * QVector4D(point, 1.0f);
    return {(double(clip.x()) / clip.w() + 1.0) * viewport.width() / 2.0,
            (double(clip.y()) / clip.w() + 1.0) * viewport.height() / 2.0};
}

// A model of the given triangles bound to the viewport's scene.
inline std::shared_ptr<PlacedModel> pickModel(const VulkanViewport& viewport, std::vector<TerrainVertex> vertices)
{
    auto model = std::make_shared<PlacedModel>();
    model->vertices = std::move(vertices);
    model->reference = viewport.scene.mesh.reference;
    return model;
}

// A 3D-tiles model: one content range over every vertex, one material per
// given range (first vertex, vertex count, alpha cutoff, flags).
struct PickMaterialRange {
    std::uint32_t first;
    std::uint32_t count;
    float alphaCutoff;
    int flags;
};

inline std::shared_ptr<PlacedModel> pickTileModel(const VulkanViewport& viewport, std::vector<TerrainVertex> vertices,
                                                  const std::vector<PickMaterialRange>& ranges)
{
    auto model = pickModel(viewport, std::move(vertices));
    auto materials = std::make_shared<ModelMaterials>();
    for (const PickMaterialRange& range : ranges) {
        ModelMaterialInstance material;
        material.alphaCutoff = range.alphaCutoff;
        material.flags = float(range.flags);
        materials->ranges.push_back({range.first, range.count, std::uint32_t(materials->instances.size())});
        materials->instances.push_back(material);
    }
    model->materials = materials;
    TileContentRange content;
    content.firstVertex = 0;
    content.vertexCount = model->vertices.size();
    model->tileContents = {content};
    return model;
}

// Puts the model into a slot as if its upload had finished.
inline void pickInstall(ViewportModelSlot& slot, std::shared_ptr<const PlacedModel> model, std::uint64_t drawn)
{
    slot.model = std::move(model);
    ++slot.revision;
    slot.uploadPending = false;
    slot.message.clear();
    slot.drawnVertices = drawn;
}

// A cube of side 2 x half centred at c: twelve outward-facing triangles.
inline std::vector<TerrainVertex> pickCube(QVector3D c, float half)
{
    std::vector<TerrainVertex> v;
    const float x0 = c.x() - half, x1 = c.x() + half, y0 = c.y() - half, y1 = c.y() + half, z0 = c.z() - half,
                z1 = c.z() + half;
    // Top first: its two triangles are 0 and 1.
    pickQuad(v, {x0, z0, x1, z1, y1});
    pickTriangle(v, {x0, y0, z0}, {x1, y0, z1}, {x0, y0, z1});
    pickTriangle(v, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1});
    pickTriangle(v, {x0, y0, z1}, {x1, y1, z1}, {x0, y1, z1});
    pickTriangle(v, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1});
    pickTriangle(v, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0});
    pickTriangle(v, {x0, y0, z0}, {x1, y1, z0}, {x1, y0, z0});
    pickTriangle(v, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1});
    pickTriangle(v, {x0, y0, z0}, {x0, y1, z1}, {x0, y1, z0});
    pickTriangle(v, {x1, y0, z0}, {x1, y1, z1}, {x1, y0, z1});
    pickTriangle(v, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1});
    return v;
}

} // namespace Vantrel3D::Testing
