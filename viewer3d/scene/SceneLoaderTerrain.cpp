// Scene loading: terrain patches through the packet cache, the LOD hierarchy
// over them and the terrain demand source of the mesh.
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/CanonicalTerrainDemandSource.h"
#include "viewer3d/scene/DemTerrainDemandSource.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/PreparationMemoryReport.h"
#include "viewer3d/scene/SceneGeoreferencing.h"
#include "viewer3d/scene/SceneLoaderSteps.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/SceneTerrainSampler.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainCpuReservation.h"
#include "viewer3d/scene/TerrainLoadSizing.h"
#include "viewer3d/scene/TerrainLoadStages.h"
#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainLodHierarchy.h"
#include "viewer3d/scene/TerrainPacketCache.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

namespace {

constexpr int kPatchCells = 8;
constexpr std::uint64_t kPacketCacheBytes = 2ull * 1024 * 1024;

// Patches of up to 8 x 8 cells, one hierarchy leaf each, into the mesh; the
// leaf grid gets each patch's node index or -1 for a patch without triangles.
void appendTerrainPatches(SceneLoadRun& run, std::vector<std::int32_t>& leafGrid)
{
    TerrainMesh& mesh = run.mesh;
    const TerrainGrid& grid = run.grid;
    const TerrainImageryPlacement& imagery = run.imagery;
    const LoadControl& control = run.control;
    const int columns = grid.width;
    const int rows = grid.height;

    const std::uint64_t cacheBytes = std::min(kPacketCacheBytes, sceneGeometryHeadroom(mesh));
    TerrainPacketCache cache(cacheBytes);
    const TerrainPacketCache::SampleSource producer = [&grid, &imagery](int column, int row) {
        return terrainVertexFromSample(grid, imagery, column, row);
    };
    const QString context = run.options.sceneId.isEmpty() ? run.folder.absolutePath() : run.options.sceneId;
    cache.setContext(context, QSize(columns, rows), producer, 0);
    mesh.revision = cache.activeContextNumber();
    // The cache's packets are held back from the geometry budget while it is open.
    TerrainCpuReservation cacheReservation(mesh, cacheBytes);

    for (int y = 0; y < rows - 1; y += kPatchCells) {
        const int percent = 40 + 20 * y / rows;
        const auto packetProgress = [&control, percent] {
            control.report(percent, QStringLiteral("Preparing terrain mesh packet"));
        };
        for (int x = 0; x < columns - 1; x += kPatchCells) {
            control.report(percent, QStringLiteral("Preparing terrain LOD patches"));
            const QRect cells(x, y, std::min(x + kPatchCells, columns - 1) - x,
                              std::min(y + kPatchCells, rows - 1) - y);
            const auto packet = cache.request(cells, producer, packetProgress);
            const std::uint64_t first = mesh.vertices.size();
            const std::uint64_t added = packet->triangleVertices.size();
            if (first + added > std::numeric_limits<std::uint32_t>::max())
                throw std::runtime_error("Terrain hierarchy index limit exceeded.");
            // Counted before: only a miscount could grow the array here.
            reserveTerrainVertices(mesh, first + added);
            mesh.vertices.insert(mesh.vertices.end(), packet->triangleVertices.begin(),
                                 packet->triangleVertices.end());
            leafGrid.push_back(added != 0 ? static_cast<std::int32_t>(mesh.lodNodes.size()) : -1);
            appendTerrainLodNode(mesh, static_cast<std::uint32_t>(first), &packet->gridVertices, cells.width() + 1,
                                 cells.height() + 1, nullptr, {});
            if (added != 0)
                mesh.lodNodes.back().window = packet->window;
        }
    }
}

std::shared_ptr<SceneTerrainSampler> createSceneSampler(const SceneLoadRun& run)
{
    auto sampler = std::make_shared<SceneTerrainSampler>();
    sampler->scene = *run.reference;
    sampler->latticeFrame = run.grid.frame;
    sampler->imageryFrame = run.imageryFrame;
    sampler->imageryWindow = run.imagery.rect;
    sampler->demToWgs84 = createSharedHorizontalTransform(run.dem.projectionWkt);
    if (!run.imagery.rect.isEmpty())
        sampler->imageryTransform = createSharedHorizontalTransform(run.imageryCrs);
    return sampler;
}

} // namespace

void buildSceneTerrain(SceneLoadRun& run)
{
    TerrainMesh& mesh = run.mesh;
    TerrainGrid& grid = run.grid;
    const int columns = grid.width;
    const int rows = grid.height;
    reportPreparationMemory(run.control, run.imagery.pixels, grid, QStringLiteral("terrain"));

    const std::uint64_t patches = std::uint64_t(terrainHierarchyTileCount(columns, rows));
    const std::uint64_t patchBytes = patches * sizeof(std::int32_t);
    if (sceneGeometryHeadroom(mesh) < patchBytes || terrainGeometryCpuBytes(mesh) > mesh.cpuGeometryLimitBytes) {
        throw std::runtime_error("CPU geometry memory limit reached while preparing terrain hierarchy. Reduce "
                                 "terrain resolution or increase the CPU geometry budget.");
    }
    std::vector<std::int32_t> leafGrid;
    {
        TerrainCpuReservation patchReservation(mesh, patchBytes);
        leafGrid.reserve(patches);

        const std::int64_t triangleVertices = countValidTerrainSampleIndices(
            QSize(columns, rows), grid, terrainStageCallback(run.control, TerrainLoadStage::CountingValidTriangles));
        if (triangleVertices == 0)
            throw std::runtime_error("DEM contains no valid terrain triangles.");
        reserveTerrainVertices(mesh, std::uint64_t(triangleVertices));
        appendTerrainPatches(run, leafGrid);
    }
    buildTerrainLodHierarchy(mesh, leafGrid, columns, rows, grid, run.imagery, run.control);

    // The source of finer terrain on demand.
    auto sampler = createSceneSampler(run);
    TerrainVertexFunction makeVertex = [sampler](int column, int row, float height) {
        return sampler->vertexAt(column, row, height);
    };
    if (run.canonical) {
        mesh.demandSource = std::make_shared<CanonicalTerrainDemandSource>(
            run.canonical, mesh.revision, run.dem.hasNoData, run.dem.noDataValue, std::move(makeVertex));
    } else {
        mesh.demandSource = std::make_shared<DemTerrainDemandSource>(
            run.folder.absoluteFilePath(run.options.terrainPath), QSize(run.dem.width, run.dem.height),
            QSize(columns, rows), mesh.revision, std::move(makeVertex));
    }
    run.imagery.pixels = std::vector<QPointF>();
    run.refreshBudget();
    reportPreparationMemory(run.control, run.imagery.pixels, grid, QStringLiteral("vectors"));
    if (mesh.vertices.empty())
        throw std::runtime_error("DEM contains no valid terrain triangles.");
    mesh.firstVectorVertex = static_cast<std::uint32_t>(mesh.vertices.size());
}

} // namespace Vantrel3D
