#pragma once

// A lattice terrain made the way scene loading makes it: 8 x 8-cell leaf
// packets appended to the mesh, registered as hierarchy leaves, then the
// parent levels. Shared by the tests that need a real hierarchy.

#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainImageryPlacement.h"
#include "viewer3d/scene/TerrainLodHierarchy.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Vantrel3D::LatticeFixture {

struct LatticeTerrain {
    TerrainGrid grid;
    TerrainImageryPlacement imagery;
    TerrainMesh mesh;
};

// Rolling hills on a 1 m lattice, row r at north -r; the render scale is a
// power of two so that render positions are exact floats.
inline TerrainGrid latticeGrid(int columns, int rows, double scale = 1.0 / 64.0)
{
    TerrainGrid grid;
    grid.width = columns;
    grid.height = rows;
    grid.renderScale = scale;
    grid.positions.reserve(std::size_t(columns) * std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const double h = 3.0 * std::sin(c * 0.21) + 2.0 * std::cos(r * 0.17) + 0.05 * c * r / 16.0;
            grid.positions.push_back({double(c), -double(r), double(float(h))});
        }
    }
    return grid;
}

// Builds the leaves and the hierarchy of terrain.grid into terrain.mesh.
inline void buildLatticeTerrain(LatticeTerrain& terrain)
{
    const TerrainGrid& grid = terrain.grid;
    TerrainMesh& mesh = terrain.mesh;
    const int columns = grid.width;
    const int rows = grid.height;
    mesh.vertices.reserve(std::size_t(countValidTerrainSampleIndices(QSize(columns, rows), grid, {})));
    std::vector<std::int32_t> leaves;
    std::vector<TerrainVertex> packet;
    for (int y = 0; y + 1 < rows; y += 8) {
        for (int x = 0; x + 1 < columns; x += 8) {
            const int x1 = std::min(x + 8, columns - 1);
            const int y1 = std::min(y + 8, rows - 1);
            const int width = x1 - x + 1;
            packet.clear();
            for (int r = y; r <= y1; ++r) {
                for (int c = x; c <= x1; ++c)
                    packet.push_back(terrainVertexFromSample(grid, terrain.imagery, c, r));
            }
            const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
            for (int r = 0; r < y1 - y; ++r) {
                for (int c = 0; c < x1 - x; ++c) {
                    const int p00 = r * width + c;
                    const int corners[2][3] = {{p00, p00 + width, p00 + 1}, {p00 + 1, p00 + width, p00 + width + 1}};
                    for (const auto& t : corners) {
                        float normal[3];
                        if (!validTerrainTriangle(packet[std::size_t(t[0])].position,
                                                  packet[std::size_t(t[1])].position,
                                                  packet[std::size_t(t[2])].position, normal))
                            continue;
                        for (const int i : t) {
                            TerrainVertex v = packet[std::size_t(i)];
                            std::copy(normal, normal + 3, v.normal);
                            mesh.vertices.push_back(v);
                        }
                    }
                }
            }
            const std::size_t before = mesh.lodNodes.size();
            appendTerrainLodNode(mesh, first, &packet, width, y1 - y + 1, nullptr, {});
            if (mesh.lodNodes.size() > before) {
                mesh.lodNodes.back().window = QRect(x, y, x1 - x, y1 - y);
                leaves.push_back(static_cast<std::int32_t>(before));
            } else {
                leaves.push_back(-1);
            }
        }
    }
    mesh.firstVectorVertex = static_cast<std::uint32_t>(mesh.vertices.size());
    buildTerrainLodHierarchy(mesh, leaves, columns, rows, grid, terrain.imagery, LoadControl{});
}

} // namespace Vantrel3D::LatticeFixture
