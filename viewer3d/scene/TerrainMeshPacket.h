#pragma once

#include "viewer3d/scene/TerrainVertex.h"

#include <QRect>

#include <vector>

namespace Vantrel3D {

// One window of the terrain lattice ready to draw; shared by pointer between
// the packet cache and its users.
struct TerrainMeshPacket {
    // Sample window in lattice coordinates, QRect(x0, y0, x1 - x0, y1 - y0).
    QRect window;
    // One vertex per sample of the window, row major.
    std::vector<TerrainVertex> gridVertices;
    // The window's valid triangles as unindexed triples.
    std::vector<TerrainVertex> triangleVertices;
};

} // namespace Vantrel3D
