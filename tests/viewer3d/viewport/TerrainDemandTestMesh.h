#pragma once

// Small terrain meshes with a level-of-detail hierarchy, and the camera that
// looks at them, for the demand planner, queue and runtime tests.

#include "viewer3d/scene/TerrainLodNode.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <QMatrix4x4>
#include <QRect>

#include <cstdint>
#include <vector>

namespace Vantrel3D::Testing {

// Looking from (0, 2, 3) at the origin, near 0.01, far 30, in Vulkan's clip
// space (y down, depth 0 to 1).
inline QMatrix4x4 terrainDemandCamera()
{
    const QMatrix4x4 clipCorrection(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f,
                                    0.0f, 0.0f, 1.0f);
    QMatrix4x4 projection;
    projection.perspective(45.0f, 4.0f / 3.0f, 0.01f, 30.0f);
    QMatrix4x4 view;
    view.lookAt({0.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    return clipCorrection * projection * view;
}

// A vertex whose bytes tell where it came from.
inline TerrainVertex terrainDemandVertex(std::uint32_t tag)
{
    TerrainVertex v{};
    v.position[0] = float(tag);
    v.position[1] = float(tag % 7);
    v.position[2] = -float(tag);
    v.texcoord[0] = float(tag) * 0.5f;
    return v;
}

// A node over the square [x0, x0 + size] x [z0, z0 + size], 0.1 high.
inline TerrainLodNode terrainDemandNode(float x0, float z0, float size, QRect window)
{
    TerrainLodNode node;
    node.window = window;
    node.boundsMin[0] = x0;
    node.boundsMin[1] = 0.0f;
    node.boundsMin[2] = z0;
    node.boundsMax[0] = x0 + size;
    node.boundsMax[1] = 0.1f;
    node.boundsMax[2] = z0 + size;
    node.geometricError = 0.01f;
    return node;
}

// `leaves` leaf nodes in a row along x (`size` wide each, centred on the
// origin), each with 6 full-detail vertices, a 3-vertex coarse fan and 6 morph
// vertices; no root list, so every leaf is a root.
inline TerrainMesh terrainDemandLeafMesh(int leaves, std::uint64_t revision = 7, float size = 0.1f)
{
    TerrainMesh mesh;
    mesh.revision = revision;
    const float start = -0.5f * size * float(leaves);
    for (int i = 0; i < leaves; ++i) {
        TerrainLodNode node = terrainDemandNode(start + size * float(i), -0.5f * size, size, QRect(8 * i, 0, 8, 8));
        node.firstVertex = std::uint32_t(6 * i);
        node.vertexCount = 6;
        node.coarseFirst = std::uint32_t(9 * i);
        node.coarseCount = 3;
        node.morphFirst = std::uint32_t(9 * i + 3);
        node.morphCount = 6;
        mesh.lodNodes.push_back(node);
    }
    for (int i = 0; i < 6 * leaves; ++i)
        mesh.vertices.push_back(terrainDemandVertex(std::uint32_t(i)));
    for (int i = 0; i < 9 * leaves; ++i)
        mesh.lodVertices.push_back(terrainDemandVertex(std::uint32_t(100000 + i)));
    mesh.firstVectorVertex = std::uint32_t(6 * leaves);
    return mesh;
}

} // namespace Vantrel3D::Testing
