#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace Vantrel3D {

struct LoadControl;

// The preparation steps of a scene load, in load order, each with the text
// the user sees while it runs.
enum class TerrainLoadStage {
    ReadingSourcePatches,
    StoringCanonicalSamples,
    CountingValidTriangles,
    PreparingMeshPacket,
    PreparingLodHierarchy,
    ReadingRoadDetails,
    ReadingBuildingDetails,
    ReclaimingLodCapacity,
    PreparingFallbackCoverage,
    PreparingFallbackVertices,
    PreparingVisibilityIndex,
    PreparingVectorSource,
    StoringLodPages,
};

// Text and percentage of a stage: basePercent + spanPercent * step / steps
// (integer) for step `step` of `steps`; stages without steps have span 0.
struct TerrainLoadStageInfo {
    TerrainLoadStage stage;
    const char* text;
    int basePercent;
    int spanPercent;
};

// Every stage, in load order.
VANTREL_VIEWER3D_EXPORT const std::array<TerrainLoadStageInfo, 13>& terrainLoadStages();
VANTREL_VIEWER3D_EXPORT const TerrainLoadStageInfo& terrainLoadStageInfo(TerrainLoadStage stage);
// The stage's percentage at step of steps; step is held to 0..steps and a
// stage without steps (steps below 1) reports its base.
VANTREL_VIEWER3D_EXPORT int terrainLoadStagePercent(TerrainLoadStage stage, std::int64_t step = 0,
                                                    std::int64_t steps = 1);

// Reports the stage through LoadControl::report, which throws "Loading
// cancelled" when the load is to stop.
VANTREL_VIEWER3D_EXPORT void reportTerrainLoadStage(const LoadControl& control, TerrainLoadStage stage,
                                                    std::int64_t step = 0, std::int64_t steps = 1);

// Callbacks handed to the preparation steps; each keeps a reference to
// `control`, which must outlive them.
VANTREL_VIEWER3D_EXPORT std::function<void()> terrainStageCallback(const LoadControl& control,
                                                                   TerrainLoadStage stage);
// Packet i of n, for the mesh packet stage.
VANTREL_VIEWER3D_EXPORT std::function<void(std::int64_t, std::int64_t)>
terrainStepCallback(const LoadControl& control, TerrainLoadStage stage);
// Source progress p in 0..100, for the source patch stage.
VANTREL_VIEWER3D_EXPORT std::function<void(int)> terrainSourceProgressCallback(const LoadControl& control);

// The tick of a DEM source read as an int progress: the first call passes
// 0, every later call 100.
VANTREL_VIEWER3D_EXPORT std::function<void()> sourceReadProgress(std::function<void(int)> progress);

} // namespace Vantrel3D
