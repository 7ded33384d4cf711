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

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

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
    // With an orthophoto: WGS84 longitude and latitude of every grid point,
    // from the height conversion until the orthophoto is located.
    std::vector<std::array<double, 2>> gridDegrees;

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

// Byte arithmetic of the budget checks: saturates instead of wrapping.
std::uint64_t sceneBytesSum(std::uint64_t a, std::uint64_t b);
std::uint64_t sceneBytesProduct(std::uint64_t count, std::uint64_t size);
// What the mesh's geometry may still grow by under its CPU geometry limit.
std::uint64_t sceneGeometryHeadroom(const TerrainMesh& mesh);

// Terrain patches, their LOD hierarchy and the terrain demand source.
void buildSceneTerrain(SceneLoadRun& run);
// Roads and buildings placed, their layers added to the scene.
void placeSceneVectors(SceneLoadRun& run);
// The project's scene and layer identities, applied to every key.
void applySceneIdentities(SceneLoadRun& run);
// Marks the hierarchy nodes under roads and buildings, which keep their detail.
void protectVectorPlacement(TerrainMesh& mesh);
// Fallback, summary, queries, vector source and LOD paging.
void finishSceneMesh(SceneLoadRun& run, QString& summary);

} // namespace Vantrel3D
