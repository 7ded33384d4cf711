#pragma once

// The stages of loadScene, split over a few files; not exported. One
// SceneLoadRun lives for one call on the loading thread.

#include "formats/gdal/raster/GdalElevationMetadata.h"
#include "viewer3d/geometry/RasterFrame.h"
#include "viewer3d/scene/CanonicalTerrainFile.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/SourcePayloadBudget.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainImageryPlacement.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QDir>
#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel3D {

class SceneReference;
struct LoadControl;
struct SceneOptions;

struct SceneLoadRun {
    SceneLoadRun(const QString& folderPath, const SceneOptions& options, const LoadControl& control,
                 std::uint64_t heldBytes);

    // Re-derives the mesh's geometry limit from the load budget, what the
    // caller's mesh holds, the scratch grids, the imagery and extraBytes.
    void refreshBudget();

    const SceneOptions& options;
    const LoadControl& control;
    QDir folder;
    // CPU bytes of the caller's mesh when the call began.
    std::uint64_t heldBytes = 0;

    Vantrel::Formats::Common::Gdal::GdalElevationMetadata dem;
    // Set only when the grid does not divide the raster.
    std::shared_ptr<CanonicalTerrainFile> canonical;
    std::shared_ptr<SceneReference> reference;
    TerrainGrid grid;
    TerrainImageryPlacement imagery;

    QString imageryCrs;
    RasterFrame imageryFrame;
    int imageryWidth = 0;
    int imageryHeight = 0;

    TerrainMesh mesh;
    std::shared_ptr<Scene> scene;
    // Shared by the road and building reads.
    SourcePayloadBudget payload;
    // Vector payload bytes counted against the load budget.
    std::uint64_t extraBytes = 0;
};

// A layer of the given slot with a fresh identity.
Layer newSceneLayer(int kind);

// Steps 13 to 16: terrain patches, hierarchy and demand source.
void buildSceneTerrain(SceneLoadRun& run);
// Steps 17 and 18: roads and buildings, layers added to the scene.
void placeSceneVectors(SceneLoadRun& run);
// Step 19: the project's scene and layer identities.
void applySceneIdentities(SceneLoadRun& run);
// Step 20: hierarchy nodes under roads and buildings keep their detail.
void protectVectorPlacement(TerrainMesh& mesh);
// Steps 21 to 23: fallback, summary, queries, vector source and paging.
void finishSceneMesh(SceneLoadRun& run, QString& summary);

} // namespace Vantrel3D
