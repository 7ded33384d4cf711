#pragma once

// Scene payloads made in code for the renderer's scene tests: large
// vertex arrays that share one block, and quads that face a camera.

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/scene/GlobeScenePayload.h"

#include <QColor>
#include <QImage>

#include <memory>

namespace Vantrel3D::GlobeRuntime::Testing {

using ScenePayload = GlobeScenePayload<Vec3>;
using ScenePointer = std::shared_ptr<const ScenePayload>;
using SceneVertex = ScenePayload::Vertex;

inline QImage solidAtlas(const QColor& colour, int width = 4, int height = 4)
{
    QImage atlas(width, height, QImage::Format_RGBA8888);
    atlas.fill(colour);
    return atlas;
}

// `count` vertices of one triangle repeated; arrays past one block share it.
inline ScenePayload bulkPayload(std::uint64_t count, const QString& key = {})
{
    ScenePayload payload;
    payload.key = key;
    payload.mesh.origin = unitVector(0.0, 0.0);
    payload.texture = solidAtlas(Qt::white);
    SharedVertexArray<SceneVertex> block;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(count, 3072); ++i) {
        SceneVertex v;
        v.position = {0.0f, float(i % 3) * 1e-6f, float((i + 1) % 3) * 1e-6f};
        block.appendVertex(v);
    }
    std::uint64_t left = count;
    while (left >= block.vertexCount && block.vertexCount > 0) {
        payload.mesh.vertices.append(block);
        left -= block.vertexCount;
    }
    for (std::uint64_t i = 0; i < left; ++i) {
        payload.mesh.vertices.appendVertex(block.vertexAt(i));
    }
    payload.drawRanges.push_back(SceneDrawRange{0, std::uint32_t(count - count % 3), {}, 1.0f, -1.0f, 0.0f, false});
    return payload;
}

// A square of `halfMetres` standing `liftMetres` above the ground at a
// longitude and latitude (degrees), facing straight up, coloured by its
// vertices and drawn through the whole atlas.
inline ScenePayload quadPayload(double longitude, double latitude, double halfMetres, double liftMetres,
    const QImage& atlas, std::array<std::uint8_t, 4> colour = {255, 255, 255, 255})
{
    ScenePayload payload;
    const Vec3 up = unitVector(longitude, latitude);
    payload.mesh.origin = up;
    payload.texture = atlas;
    const Vec3 east = localEast(up);
    const Vec3 north = localNorth(up);
    const double h = halfMetres / 6378137.0;
    const double lift = liftMetres / 6378137.0;
    const auto corner = [&](double e, double n, float u, float v) {
        SceneVertex vertex;
        vertex.position = {float(up.x * lift + (east.x * e + north.x * n) * h),
            float(up.y * lift + (east.y * e + north.y * n) * h), float(up.z * lift + (east.z * e + north.z * n) * h)};
        vertex.color = colour;
        vertex.normal = {float(up.x), float(up.y), float(up.z)};
        vertex.uv = {u, v};
        return vertex;
    };
    for (const SceneVertex& vertex : {corner(-1, -1, 0, 1), corner(1, -1, 1, 1), corner(1, 1, 1, 0),
             corner(-1, -1, 0, 1), corner(1, 1, 1, 0), corner(-1, 1, 0, 0)}) {
        payload.mesh.vertices.appendVertex(vertex);
    }
    SceneDrawRange range;
    range.vertexCount = 6;
    range.textureRegion = {0.0f, 0.0f, float(atlas.width()), float(atlas.height())};
    payload.drawRanges.push_back(range);
    return payload;
}

inline ScenePointer shareScene(ScenePayload payload)
{
    return std::make_shared<const ScenePayload>(std::move(payload));
}

} // namespace Vantrel3D::GlobeRuntime::Testing
