#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainMeshPacket.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Packets are at most 64 x 64 lattice cells.
inline constexpr int kTerrainPacketMaxCells = 64;

// Working bytes of a packet of w x h cells: its (w + 1) x (h + 1) lattice
// vertices and up to six triangle vertices per cell, 72 bytes each. Throws
// std::runtime_error "Invalid terrain packet dimensions" for an empty packet
// or one wider or taller than 64 cells.
VANTREL_VIEWER3D_EXPORT std::uint64_t terrainPacketBytes(const QRect& packet);

// The unit normal of the triangle p0, p1, p2 into normal. False, with normal
// untouched, when the triangle fails the terrain triangle validity rule (a
// non-finite coordinate or a cross product shorter than 1e-20), so that the
// packets keep exactly the triangles that the counts count.
VANTREL_VIEWER3D_EXPORT bool faceNormal(const float* p0, const float* p1, const float* p2, float* normal);

// Stands for a lattice point without a height: no position, no normal, grey,
// material 0 and no morph target; every triangle using it is dropped.
VANTREL_VIEWER3D_EXPORT TerrainVertex noDataTerrainVertex();

// The lattice vertices of packet (cells inside the lattice's cell rectangle)
// from vertexAt(column, row), then its two triangles per cell (NW, SW, NE) and
// (NE, SW, SE), flat shaded: each corner is the lattice vertex with only its
// normal replaced by the face normal. Triangles without a normal are dropped.
// checkCancelled (when set) runs before the lattice, per row of each pass and
// at the end, and throws to abandon the build. Throws std::runtime_error
// "Invalid terrain packet dimensions", "Terrain packet outside sample lattice"
// and "Terrain patch preparation budget exceeded" (terrainPacketBytes above
// budgetBytes).
VANTREL_VIEWER3D_EXPORT TerrainMeshPacket buildTerrainPacket(const QSize& lattice, const QRect& packet,
                                                             const std::function<TerrainVertex(int, int)>& vertexAt,
                                                             std::uint64_t budgetBytes,
                                                             const std::function<void()>& checkCancelled);

// True when packet lies within the cell rectangle (0, 0, W - 1, H - 1) of a
// lattice; an empty packet at a valid corner counts as inside, so that its
// size is refused by terrainPacketBytes instead.
VANTREL_VIEWER3D_EXPORT bool terrainPacketInsideCells(const QSize& lattice, const QRect& packet);

} // namespace Vantrel3D
