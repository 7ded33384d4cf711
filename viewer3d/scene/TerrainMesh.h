#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/FeatureDrawRange.h"
#include "viewer3d/scene/TerrainLodNode.h"
#include "viewer3d/scene/TerrainVectorSource.h"
#include "viewer3d/scene/TerrainVertex.h"
#include "viewer3d/scene/Vec3f.h"

#include <QImage>
#include <QRect>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

class SceneReference;
struct Scene;
class TerrainClearance;
class TerrainDemandSource;
class TerrainFallbackPlan;
class VisibilityIndex;

// The loaded scene's non-indexed triangle list in the render frame, with its
// caches and budgets. The globe library compiles the same declaration with its
// own inline code: members keep this order and these types.
struct TerrainMesh {
    std::uint64_t revision = 0;
    std::uint64_t vectorSourceHeadroomBytes = 0;
    std::uint64_t vectorSourceBudgetBytes = 0;
    std::uint64_t queryHeadroomBytes = 0;
    std::uint64_t queryBudgetBytes = 0;
    std::uint64_t extraReportedBytes = 0;
    std::shared_ptr<TerrainVectorSource> vectorSource;
    std::shared_ptr<TerrainClearance> clearance;
    std::uint64_t clearanceRevision = 0;
    std::shared_ptr<TerrainDemandSource> demandSource;
    std::shared_ptr<const TerrainFallbackPlan> fallbackPlan;
    std::shared_ptr<const std::vector<TerrainVertex>> fallbackVertices;
    std::shared_ptr<const TerrainFallbackPlan> fallbackVerticesPlan;
    std::vector<TerrainLodNode> lodNodes;
    std::vector<std::uint32_t> lodIndices;
    std::vector<TerrainVertex> lodVertices;
    std::optional<std::size_t> lodResidentCount;
    std::uint64_t lodSourceCpuBytes = 0;
    std::uint64_t lodSourceVertexBytes = 0;
    std::uint64_t cpuBudgetBytes = 1152ull * 1024 * 1024;
    std::uint64_t retainedCpuBytes = 0;
    std::uint64_t cpuGeometryLimitBytes = 1024ull * 1024 * 1024;
    std::uint64_t lodVertexLimitBytes = 192ull * 1024 * 1024;
    std::uint64_t lodVertexBudgetBytes = 0;
    std::uint32_t lodIndexGeneration = 0;
    bool lodIndexOverBudget = false;
    std::shared_ptr<const SceneReference> reference;
    std::shared_ptr<const Scene> scene;
    std::vector<FeatureDrawRange> featureRanges;
    std::shared_ptr<VisibilityIndex> visibilityIndex;
    std::vector<TerrainVertex> vertices;
    std::optional<std::size_t> residentCount;
    float heightScale = 0.0f;
    QImage imagery;
    QRect imageryRect;
    std::int32_t imageryLevel = -1;
    std::array<std::vector<Vec3f>, 2> rasterExtents;
    std::uint32_t firstVectorVertex = 0;
    std::uint32_t roadVertexCount = 0;
    std::uint32_t buildingVertexCount = 0;
    std::int32_t roadCount = 0;
    std::int32_t buildingCount = 0;
    std::int32_t defaultHeightBuildingCount = 0;
    std::int32_t skippedRoadCount = 0;
    std::int32_t skippedBuildingCount = 0;
};

// Resident vertex count of the whole vertex array: the GPU count when the CPU
// copy was released, else the vector's size.
inline std::size_t terrainVertexCount(const TerrainMesh& mesh)
{
    return mesh.residentCount ? *mesh.residentCount : mesh.vertices.size();
}

} // namespace Vantrel3D
