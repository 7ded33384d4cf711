// Parent levels of the terrain quadtree and the room rule of its vertices.
#include "viewer3d/scene/TerrainLodHierarchy.h"

#include "viewer3d/geometry/LargeBufferReserve.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainCpuLimits.h"
#include "viewer3d/scene/TerrainCpuReservation.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainLoadSizing.h"
#include "viewer3d/scene/TerrainLodNode.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <QRect>
#include <QString>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kLodVertexBytes = sizeof(TerrainVertex);
// Vertex grids are built only up to this span; above it parents carry no
// coarse representation.
constexpr std::uint64_t kMaxGridSpan = 128;

QString hierarchyText()
{
    return QStringLiteral("Preparing terrain LOD hierarchy");
}

// At least one aligned 4 x 4 block (clipped at the border) whose nodes all
// exist and can morph.
bool hasCompleteBlock(const TerrainMesh& mesh, const std::vector<std::int32_t>& grid, std::uint64_t width,
                      std::uint64_t height)
{
    for (std::uint64_t by = 0; by < height; by += 4) {
        for (std::uint64_t bx = 0; bx < width; bx += 4) {
            bool complete = true;
            for (std::uint64_t y = by; y < std::min(by + 4, height) && complete; ++y) {
                for (std::uint64_t x = bx; x < std::min(bx + 4, width) && complete; ++x) {
                    const std::int32_t index = grid[y * width + x];
                    complete = index >= 0 && mesh.lodNodes[std::size_t(index)].morphCount != 0;
                }
            }
            if (complete)
                return true;
        }
    }
    return false;
}

std::uint64_t levelBudget(std::uint64_t limit, std::uint64_t span, bool completeBlock)
{
    if (span == 16)
        return (limit / 6) * 5;
    const std::uint64_t k = span / 2;
    return completeBlock ? (limit / k) * (k - 1) : limit;
}

// The parent template of cell (pc, pr): its existing children, their vertex
// sum and the union of their bounds. False when the cell has no child.
bool parentTemplate(const TerrainMesh& mesh, const std::vector<std::int32_t>& grid, std::uint64_t width,
                    std::uint64_t height, std::uint64_t pc, std::uint64_t pr, TerrainLodNode& node)
{
    node = TerrainLodNode{};
    node.hasChildren = true;
    std::uint64_t vertexCount = 0;
    bool any = false;
    for (int slot = 0; slot < 4; ++slot) {
        const std::uint64_t x = 2 * pc + std::uint64_t(slot % 2);
        const std::uint64_t y = 2 * pr + std::uint64_t(slot / 2);
        if (x >= width || y >= height)
            continue;
        const std::int32_t index = grid[y * width + x];
        if (index < 0)
            continue;
        const TerrainLodNode& child = mesh.lodNodes[std::size_t(index)];
        node.children[slot] = index;
        vertexCount += child.vertexCount;
        for (int axis = 0; axis < 3; ++axis) {
            node.boundsMin[axis] = any ? std::min(node.boundsMin[axis], child.boundsMin[axis]) : child.boundsMin[axis];
            node.boundsMax[axis] = any ? std::max(node.boundsMax[axis], child.boundsMax[axis]) : child.boundsMax[axis];
        }
        any = true;
    }
    if (vertexCount > std::numeric_limits<std::uint32_t>::max())
        throw std::overflow_error("Terrain hierarchy vertex range exceeds 32 bits.");
    node.vertexCount = static_cast<std::uint32_t>(vertexCount);
    return any;
}

} // namespace

bool makeTerrainLodVertexRoom(TerrainMesh& mesh, std::uint32_t count)
{
    std::uint64_t cap = mesh.lodVertexBudgetBytes / kLodVertexBytes;
    if (mesh.lodVertexBudgetBytes == 0)
        cap = ((mesh.lodVertexLimitBytes / 3) * 2) / kLodVertexBytes;
    cap = std::min<std::uint64_t>(cap, std::numeric_limits<std::uint32_t>::max());
    const std::uint64_t size = mesh.lodVertices.size();
    if (size > cap || cap - size < count) {
        mesh.lodIndexOverBudget = true;
        return false;
    }
    const std::uint64_t capacity = mesh.lodVertices.capacity();
    if (capacity >= size + count)
        return true;
    std::uint64_t grown = std::max(size + count, std::max<std::uint64_t>(capacity + capacity / 2, 4096));
    grown = std::min(grown, cap);
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    const std::uint64_t limit = mesh.cpuGeometryLimitBytes;
    if (used > limit || grown * kLodVertexBytes > limit - used) {
        mesh.lodIndexOverBudget = true;
        return false;
    }
    reserveLargeBuffer(mesh.lodVertices, grown);
    return true;
}

void buildTerrainLodHierarchy(TerrainMesh& mesh, std::vector<std::int32_t>& leafGrid, int columns, int rows,
                              const TerrainGrid& samples, const TerrainImageryPlacement& imagery,
                              const LoadControl& control)
{
    std::uint64_t gridWidth = 0;
    std::uint64_t gridHeight = 0;
    if (columns >= 2 && rows >= 2) {
        gridWidth = (std::uint64_t(columns) + 6) / 8;
        gridHeight = (std::uint64_t(rows) + 6) / 8;
    }
    if (leafGrid.size() != std::uint64_t(terrainHierarchyTileCount(columns, rows)))
        throw std::runtime_error("Terrain hierarchy leaf layout mismatch.");
    for (const std::int32_t index : leafGrid) {
        if (index >= 0 && std::uint64_t(index) >= mesh.lodNodes.size())
            throw std::runtime_error("Terrain hierarchy leaf layout mismatch.");
    }

    std::vector<std::int32_t> grid = std::move(leafGrid);
    leafGrid = std::vector<std::int32_t>();
    if (grid.empty()) {
        mesh.lodIndices.clear();
        return;
    }
    TerrainCpuReservation leafReservation(mesh, std::uint64_t(grid.capacity()) * sizeof(std::int32_t));
    if (!leafReservation.granted()) {
        mesh.lodIndices.clear();
        ++mesh.lodIndexGeneration;
        return;
    }
    if (!reserveTerrainHierarchy(mesh, mesh.lodNodes.size(), grid.size())) {
        mesh.lodIndices.clear();
        ++mesh.lodIndexGeneration;
        return;
    }

    const auto report = [&control] { control.report(59, hierarchyText()); };
    const std::function<void()> progress = report;
    std::vector<TerrainVertex> vertexGrid;
    for (std::uint64_t span = 16;; span *= 2) {
        if (span > 32 && gridWidth <= 1 && gridHeight <= 1)
            break;
        const bool completeBlock = span >= 32 && span < kMaxGridSpan && (gridWidth > 2 || gridHeight > 2) &&
                                   hasCompleteBlock(mesh, grid, gridWidth, gridHeight);
        mesh.lodVertexBudgetBytes = levelBudget(mesh.lodVertexLimitBytes, span, completeBlock);
        mesh.lodIndexOverBudget = false;

        const std::uint64_t parentWidth = (gridWidth + 1) / 2;
        const std::uint64_t parentHeight = (gridHeight + 1) / 2;
        const std::uint64_t parentCount = parentWidth * parentHeight;
        std::uint64_t levelBytes = parentCount * sizeof(std::int32_t);
        if (span <= kMaxGridSpan)
            levelBytes += kLodVertexBytes * (span + 1) * (span + 1);
        TerrainCpuReservation levelReservation(mesh, levelBytes);
        if (!levelReservation.granted()) {
            ++mesh.lodIndexGeneration;
            break;
        }
        if (!reserveTerrainHierarchy(mesh, mesh.lodNodes.size() + parentCount, mesh.lodIndices.capacity())) {
            ++mesh.lodIndexGeneration;
            break;
        }

        std::vector<std::int32_t> parents(parentCount, -1);
        if (span <= kMaxGridSpan)
            vertexGrid.reserve((span + 1) * (span + 1));
        TerrainLodNode node;
        for (std::uint64_t pr = 0; pr < parentHeight; ++pr) {
            for (std::uint64_t pc = 0; pc < parentWidth; ++pc) {
                report();
                if (!parentTemplate(mesh, grid, gridWidth, gridHeight, pc, pr, node))
                    continue;
                const int x0 = static_cast<int>(span * pc);
                const int y0 = static_cast<int>(span * pr);
                const int x1 = static_cast<int>(std::min<std::uint64_t>(span * (pc + 1), std::uint64_t(columns) - 1));
                const int y1 = static_cast<int>(std::min<std::uint64_t>(span * (pr + 1), std::uint64_t(rows) - 1));
                node.window = QRect(x0, y0, x1 - x0, y1 - y0);
                parents[pr * parentWidth + pc] = static_cast<std::int32_t>(mesh.lodNodes.size());
                if (span > kMaxGridSpan) {
                    mesh.lodNodes.push_back(node);
                    continue;
                }
                vertexGrid.clear();
                for (int y = y0; y <= y1; ++y) {
                    if ((y - y0) % 16 == 0)
                        report();
                    for (int x = x0; x <= x1; ++x)
                        vertexGrid.push_back(terrainVertexFromSample(samples, imagery, x, y));
                }
                appendTerrainLodNode(mesh, 0, &vertexGrid, x1 - x0 + 1, y1 - y0 + 1, &node, progress);
            }
        }
        grid = std::move(parents);
        gridWidth = parentWidth;
        gridHeight = parentHeight;
        // The grid of the next span is larger; this level's is given back.
        vertexGrid = std::vector<TerrainVertex>();
    }

    mesh.lodIndices.clear();
    for (const std::int32_t index : grid) {
        if (index >= 0)
            mesh.lodIndices.push_back(static_cast<std::uint32_t>(index));
    }
}

} // namespace Vantrel3D
