// Node registration and the coarse fan of a node.
#include "viewer3d/scene/TerrainLodHierarchy.h"

#include "viewer3d/scene/TerrainCpuLimits.h"
#include "viewer3d/scene/TerrainCpuReservation.h"
#include "viewer3d/scene/TerrainLodNode.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VertexBounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

bool childrenReady(const TerrainMesh& mesh, const TerrainLodNode& node)
{
    for (const std::int32_t child : node.children) {
        if (child < 0)
            continue;
        if (std::uint64_t(child) >= mesh.lodNodes.size() || mesh.lodNodes[std::size_t(child)].morphCount == 0)
            return false;
    }
    return true;
}

// Perimeter of the grid: top row left to right, last column down, last row
// right to left, first column up.
void fanRing(std::vector<std::uint32_t>& ring, std::uint32_t columns, std::uint32_t rows)
{
    for (std::uint32_t c = 0; c + 1 < columns; ++c)
        ring.push_back(c);
    for (std::uint32_t r = 0; r + 1 < rows; ++r)
        ring.push_back(r * columns + columns - 1);
    for (std::uint32_t c = columns - 1; c >= 1; --c)
        ring.push_back((rows - 1) * columns + c);
    for (std::uint32_t r = rows - 1; r >= 1; --r)
        ring.push_back(r * columns);
}

// Appends the fan from the grid centre to every ring edge and keeps it when
// it is planar enough for the imagery and smaller than the full detail.
void appendCoarseFan(TerrainMesh& mesh, TerrainLodNode& node, const std::vector<TerrainVertex>& grid, int columns,
                     int rows, const std::function<void()>& progress)
{
    const std::uint64_t ringSize = 2 * (std::uint64_t(columns) + std::uint64_t(rows)) - 4;
    TerrainCpuReservation ringReservation(mesh, 4 * ringSize);
    if (!ringReservation.granted())
        return;
    std::vector<std::uint32_t> ring;
    ring.reserve(ringSize);
    fanRing(ring, std::uint32_t(columns), std::uint32_t(rows));

    const std::size_t gridCount = std::size_t(columns) * std::size_t(rows);
    const TerrainVertex& centre = grid[std::size_t(rows / 2) * std::size_t(columns) + std::size_t(columns / 2)];
    const double cx = centre.position[0];
    const double cy = centre.position[1];
    const double cz = centre.position[2];
    const double cu = centre.texcoord[0];
    const double cv = centre.texcoord[1];
    const double pixelWidth = mesh.imageryRect.width();
    const double pixelHeight = mesh.imageryRect.height();

    double previous = 0.0;
    double heightError = 0.0;
    double textureError = 0.0;
    bool failed = false;
    for (std::size_t i = 0; i < ring.size() && !failed; ++i) {
        if (i % 16 == 0 && progress)
            progress();
        const TerrainVertex& a = grid[ring[i]];
        const TerrainVertex& b = grid[ring[(i + 1) % ring.size()]];
        const double ax = a.position[0] - cx;
        const double az = a.position[2] - cz;
        const double bx = b.position[0] - cx;
        const double bz = b.position[2] - cz;
        const double d = bz * ax - az * bx;
        if (!std::isfinite(d) || std::abs(d) < 1e-18 || d * previous < 0.0) {
            failed = true;
            break;
        }
        previous = d;
        const double ay = a.position[1] - cy;
        const double by = b.position[1] - cy;
        const double au = a.texcoord[0] - cu;
        const double bu = b.texcoord[0] - cu;
        const double av = a.texcoord[1] - cv;
        const double bv = b.texcoord[1] - cv;
        // Every grid vertex against this triangle's plane, inside or not.
        for (std::size_t k = 0; k < gridCount; ++k) {
            const TerrainVertex& q = grid[k];
            const double qx = q.position[0] - cx;
            const double qz = q.position[2] - cz;
            const double s = (qx * bz - qz * bx) / d;
            const double t = (qz * ax - qx * az) / d;
            const double dy = std::abs(q.position[1] - (cy + ay * s + by * t));
            const double du = std::abs(q.texcoord[0] - (cu + au * s + bu * t));
            const double dv = std::abs(q.texcoord[1] - (cv + av * s + bv * t));
            if (!std::isfinite(dy) || !std::isfinite(du) || !std::isfinite(dv)) {
                failed = true;
                break;
            }
            heightError = std::max(heightError, dy);
            textureError = std::max(textureError, std::max(pixelWidth * du, pixelHeight * dv));
        }
        if (failed)
            break;
        const float e1[3] = {a.position[0] - centre.position[0], a.position[1] - centre.position[1],
                             a.position[2] - centre.position[2]};
        const float e2[3] = {b.position[0] - centre.position[0], b.position[1] - centre.position[1],
                             b.position[2] - centre.position[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
        if (!(length > 1e-20) || !std::isfinite(length) || !makeTerrainLodVertexRoom(mesh, 3)) {
            failed = true;
            break;
        }
        for (const TerrainVertex* corner : {&centre, &a, &b}) {
            TerrainVertex vertex = *corner;
            for (int axis = 0; axis < 3; ++axis)
                vertex.normal[axis] = static_cast<float>(n[axis] / length);
            mesh.lodVertices.push_back(vertex);
        }
    }
    const std::uint64_t fanCount = mesh.lodVertices.size() - node.coarseFirst;
    if (!failed && textureError <= 0.5 && fanCount < node.vertexCount) {
        node.coarseCount = static_cast<std::uint32_t>(fanCount);
        node.geometricError = static_cast<float>(double(static_cast<float>(heightError)) + 1e-7);
    } else {
        mesh.lodVertices.resize(node.coarseFirst);
    }
}

} // namespace

void appendTerrainLodNode(TerrainMesh& mesh, std::uint32_t firstVertex, const std::vector<TerrainVertex>* grid,
                          int columns, int rows, const TerrainLodNode* parentTemplate,
                          const std::function<void()>& progress)
{
    if (progress)
        progress();
    const bool leaf = parentTemplate == nullptr;
    if (leaf && mesh.vertices.size() <= firstVertex)
        return;
    if (!reserveTerrainHierarchy(mesh, std::uint64_t(mesh.lodNodes.size()) + 1, mesh.lodIndices.size()))
        throw std::runtime_error(
            "Terrain hierarchy memory limit reached. Reduce terrain resolution or increase the CPU geometry budget.");

    TerrainLodNode node;
    bool valid = true;
    if (leaf) {
        const std::uint64_t count = mesh.vertices.size() - firstVertex;
        if (count > std::numeric_limits<std::uint32_t>::max())
            throw std::overflow_error("Terrain hierarchy vertex range exceeds 32 bits.");
        node.firstVertex = firstVertex;
        node.vertexCount = static_cast<std::uint32_t>(count);
        const VertexRangeBounds bounds = vertexRangeBounds(mesh, firstVertex, node.vertexCount);
        std::copy(bounds.min, bounds.min + 3, node.boundsMin);
        std::copy(bounds.max, bounds.max + 3, node.boundsMax);
        valid = bounds.valid;
    } else {
        node = *parentTemplate;
    }
    node.coarseFirst = static_cast<std::uint32_t>(mesh.lodVertices.size());

    if (mesh.lodIndexOverBudget) {
        ++mesh.lodIndexGeneration;
        buildTerrainLodMorph(mesh, node, progress);
    } else {
        const std::uint64_t fullCount =
            std::uint64_t(std::max(rows - 1, 0)) * std::uint64_t(std::max(columns - 1, 0)) * 6;
        const bool gridComplete =
            grid && columns > 2 && rows > 2 && grid->size() >= std::uint64_t(columns) * std::uint64_t(rows);
        if (gridComplete && valid && childrenReady(mesh, node) && node.vertexCount == fullCount)
            appendCoarseFan(mesh, node, *grid, columns, rows, progress);
        buildTerrainLodMorph(mesh, node, progress);
        if (mesh.lodIndexOverBudget)
            ++mesh.lodIndexGeneration;
    }
    if (node.morphCount == 0) {
        mesh.lodVertices.resize(node.coarseFirst);
        node.coarseCount = 0;
    }
    mesh.lodNodes.push_back(node);
}

} // namespace Vantrel3D
