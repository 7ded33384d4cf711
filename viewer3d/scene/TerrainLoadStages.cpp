#include "viewer3d/scene/TerrainLoadStages.h"

#include "viewer3d/scene/LoadControl.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::array<TerrainLoadStageInfo, 13> kTerrainLoadStages{{
    {TerrainLoadStage::ReadingSourcePatches, "Reading terrain source patches", 10, 10},
    {TerrainLoadStage::StoringCanonicalSamples, "Storing canonical terrain samples", 20, 0},
    {TerrainLoadStage::CountingValidTriangles, "Counting valid terrain triangles", 40, 0},
    {TerrainLoadStage::PreparingMeshPacket, "Preparing terrain mesh packet", 40, 20},
    {TerrainLoadStage::PreparingLodHierarchy, "Preparing terrain LOD hierarchy", 59, 0},
    {TerrainLoadStage::ReadingRoadDetails, "Reading road geometry and attributes", 60, 0},
    {TerrainLoadStage::ReadingBuildingDetails, "Reading building geometry and attributes", 75, 0},
    {TerrainLoadStage::ReclaimingLodCapacity, "Reclaiming unused LOD capacity", 99, 0},
    {TerrainLoadStage::PreparingFallbackCoverage, "Preparing terrain fallback coverage", 99, 0},
    {TerrainLoadStage::PreparingFallbackVertices, "Preparing independent fallback vertices", 99, 0},
    {TerrainLoadStage::PreparingVisibilityIndex, "Preparing visibility index", 99, 0},
    {TerrainLoadStage::PreparingVectorSource, "Preparing independent vector source", 99, 0},
    {TerrainLoadStage::StoringLodPages, "Storing terrain LOD pages", 99, 0},
}};

} // namespace

const std::array<TerrainLoadStageInfo, 13>& terrainLoadStages()
{
    return kTerrainLoadStages;
}

const TerrainLoadStageInfo& terrainLoadStageInfo(TerrainLoadStage stage)
{
    // The table is in enumerator order.
    return kTerrainLoadStages[std::size_t(stage)];
}

int terrainLoadStagePercent(TerrainLoadStage stage, std::int64_t step, std::int64_t steps)
{
    const TerrainLoadStageInfo& info = terrainLoadStageInfo(stage);
    if (steps < 1)
        return info.basePercent;
    const std::int64_t held = std::clamp<std::int64_t>(step, 0, steps);
    return info.basePercent + int(info.spanPercent * held / steps);
}

void reportTerrainLoadStage(const LoadControl& control, TerrainLoadStage stage, std::int64_t step,
                            std::int64_t steps)
{
    control.report(terrainLoadStagePercent(stage, step, steps),
                   QString::fromUtf8(terrainLoadStageInfo(stage).text));
}

std::function<void()> terrainStageCallback(const LoadControl& control, TerrainLoadStage stage)
{
    return [&control, stage] { reportTerrainLoadStage(control, stage); };
}

std::function<void(std::int64_t, std::int64_t)> terrainStepCallback(const LoadControl& control,
                                                                    TerrainLoadStage stage)
{
    return [&control, stage](std::int64_t step, std::int64_t steps) {
        reportTerrainLoadStage(control, stage, step, steps);
    };
}

std::function<void(int)> terrainSourceProgressCallback(const LoadControl& control)
{
    return [&control](int percent) {
        reportTerrainLoadStage(control, TerrainLoadStage::ReadingSourcePatches, percent, 100);
    };
}

std::function<void()> sourceReadProgress(std::function<void(int)> progress)
{
    // Shared so that copies of the tick agree on which call came first.
    auto started = std::make_shared<bool>(false);
    return [progress = std::move(progress), started] {
        const int percent = *started ? 100 : 0;
        *started = true;
        if (progress)
            progress(percent);
    };
}

} // namespace Vantrel3D
