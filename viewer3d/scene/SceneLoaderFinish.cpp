// Scene loading: fallback coverage, the summary line, the shared queries, the
// retained vector source and the paged LOD data of a loaded mesh.
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/LodTerrainDemandSource.h"
#include "viewer3d/scene/SceneLoaderSteps.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainFallbackBuild.h"
#include "viewer3d/scene/TerrainLoadStages.h"
#include "viewer3d/scene/TerrainLodSnapshot.h"
#include "viewer3d/scene/TerrainRetainedSources.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/scene/DemandableVertexRelease.h"
#include "viewer3d/scene/VectorSourceCurrent.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kGrantFloor = 64 * kMiB;
constexpr std::uint64_t kVertexBytes = sizeof(TerrainVertex);
constexpr std::uint64_t kNodeBytes = sizeof(TerrainLodNode);
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

std::uint64_t vertexBytes(std::uint64_t count)
{
    return sceneBytesProduct(count, kVertexBytes);
}

// Bytes the independent fallback and vector copies may take: 64 MiB, or the
// larger copy when both fit beside 64 MiB of headroom and are smaller than the
// vertex array they stand in for.
std::uint64_t independentCopyLimit(const TerrainMesh& mesh, std::uint64_t remaining, std::uint64_t fallback,
                                   std::uint64_t vector)
{
    const std::uint64_t both = vertexBytes(sceneBytesSum(fallback, vector));
    if (both < vertexBytes(mesh.vertices.capacity()) && remaining >= kGrantFloor && both <= remaining - kGrantFloor)
        return std::max(kGrantFloor, vertexBytes(std::max(fallback, vector)));
    return kGrantFloor;
}

QString sceneSummary(const SceneLoadRun& run)
{
    const TerrainMesh& mesh = run.mesh;
    // Concatenated, not chained arg(): a folder name may hold "%1".
    QString text = run.folder.dirName();
    text += QStringLiteral(" | DEM %1x%2").arg(run.grid.width).arg(run.grid.height);
    text += QStringLiteral(" | RGB %1x%2").arg(mesh.imagery.width()).arg(mesh.imagery.height());
    text += QStringLiteral(" | %1 roads, %2 buildings").arg(mesh.roadCount).arg(mesh.buildingCount);
    text += QStringLiteral(" | default height %1 m (%2)")
                .arg(QString::number(run.options.buildingHeight, 'g', QLocale::FloatingPointShortest))
                .arg(mesh.defaultHeightBuildingCount);
    text += QStringLiteral(" | skipped %1 roads / %2 buildings")
                .arg(mesh.skippedRoadCount)
                .arg(mesh.skippedBuildingCount);
    text += QStringLiteral(" | ENU | ") + mesh.reference->terrainHeight.description();
    if (mesh.lodIndexGeneration != 0)
        text += QStringLiteral(" | Terrain memory limit reached; full detail retained");
    return text;
}

bool queriesCurrent(const TerrainMesh& mesh)
{
    return mesh.clearance && mesh.clearanceRevision == mesh.revision
           && mesh.clearance->positions.size() == mesh.firstVectorVertex;
}

bool pagingAllowed(const TerrainMesh& mesh)
{
    if (!retainedSourceCurrent(mesh) || !vectorSourceCurrent(mesh) || !queriesCurrent(mesh) || mesh.lodVertices.empty())
        return false;
    const std::uint64_t nodes = mesh.lodNodes.size();
    return nodes <= kMaxBytes / kNodeBytes && sceneGeometryHeadroom(mesh) >= nodes * kNodeBytes
           && terrainGeometryCpuBytes(mesh) <= mesh.cpuGeometryLimitBytes;
}

} // namespace

void finishSceneMesh(SceneLoadRun& run, QString& summary)
{
    TerrainMesh& mesh = run.mesh;
    const LoadControl& control = run.control;

    // Compaction, the fallback plan and its independent vertices.
    reclaimLodVertexCapacity(mesh, terrainStageCallback(control, TerrainLoadStage::ReclaimingLodCapacity));
    auto plan = std::make_shared<const TerrainFallbackPlan>(
        buildFallbackPlan(mesh, terrainStageCallback(control, TerrainLoadStage::PreparingFallbackCoverage)));
    mesh.fallbackPlan = plan;
    const std::uint64_t remaining = sceneGeometryHeadroom(mesh);
    const std::uint64_t fallbackCount = plan->coveredVertices;
    const std::uint64_t vectorCount = std::uint64_t(mesh.roadVertexCount) + mesh.buildingVertexCount;
    const std::uint64_t copyLimit = independentCopyLimit(mesh, remaining, fallbackCount, vectorCount);
    mesh.queryHeadroomBytes = remaining;
    mesh.queryBudgetBytes = std::min(remaining, copyLimit);
    if (vertexBytes(fallbackCount) <= mesh.queryBudgetBytes) {
        auto copied = std::make_shared<const std::vector<TerrainVertex>>(copyFallbackVertices(
            mesh, *plan, mesh.queryBudgetBytes,
            terrainStageCallback(control, TerrainLoadStage::PreparingFallbackVertices)));
        if (vertexBytes(copied->size()) <= mesh.queryBudgetBytes) {
            mesh.fallbackVertices = std::move(copied);
            mesh.fallbackVerticesPlan = plan;
        }
    }

    summary = sceneSummary(run);

    // Visibility, shared queries, the vector source and LOD paging.
    control.report(99, QStringLiteral("Preparing visibility index"));
    prepareVisibilityIndex(mesh, terrainStageCallback(control, TerrainLoadStage::PreparingVisibilityIndex));
    control.report(99, QStringLiteral("Preparing shared terrain queries"));
    // Measured again: the fallback copy and the index took their share since.
    attachTerrainClearance(mesh, std::min(sceneGeometryHeadroom(mesh), kGrantFloor));
    control.report(99, QStringLiteral("Terrain queries prepared"));
    const std::uint64_t vectorRemaining = sceneGeometryHeadroom(mesh);
    mesh.vectorSourceHeadroomBytes = vectorRemaining;
    mesh.vectorSourceBudgetBytes = std::min(vectorRemaining, copyLimit);
    retainVectorSource(mesh, mesh.vectorSourceBudgetBytes,
                       terrainStageCallback(control, TerrainLoadStage::PreparingVectorSource));
    if (pagingAllowed(mesh)) {
        std::shared_ptr<LodTerrainDemandSource> paged =
            snapshotTerrainLod(mesh, terrainStageCallback(control, TerrainLoadStage::StoringLodPages));
        mesh.lodSourceCpuBytes = std::uint64_t(paged->pages.capacity()) * sizeof(TerrainLodPage);
        mesh.lodSourceVertexBytes = vertexBytes(paged->vertexCount);
        mesh.demandSource = std::move(paged);
    }
}

} // namespace Vantrel3D
