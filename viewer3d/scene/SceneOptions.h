#pragma once

#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/scene/LayerPlacement.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace Vantrel3D {

// What a scene load reads. The globe library builds this record in place with
// its own inline code: member order, widths and defaults change only together
// with it.
struct SceneOptions {
    // Default building height, metres.
    double buildingHeight = 9.0;
    std::int32_t terrainResolution = 512;
    // Byte limits of loading, never stored in a project: road and building
    // reading, combined CPU load budget, temporary terrain grids, CPU
    // geometry, LOD vertices.
    std::array<std::uint64_t, 5> loadBudgets = {
        256ull * 1024 * 1024,
        1152ull * 1024 * 1024,
        64ull * 1024 * 1024,
        1024ull * 1024 * 1024,
        192ull * 1024 * 1024,
    };
    HeightReference height;
    LayerPlacement roadsPlacement;
    LayerPlacement buildingsPlacement;
    // Absolute once read from a project, empty for a layer without a source.
    QString terrainPath = QStringLiteral("dem.tif");
    QString imageryPath = QStringLiteral("ortophoto.tiff");
    QString roadsPath = QStringLiteral("roads.shp");
    QString buildingsPath = QStringLiteral("buildings.shp");
    QString sceneId;
    // Terrain, orthophoto, roads, buildings: four once read.
    QStringList layerIds;
    // height came from a project file, so a "scene-reference.json" beside the
    // sources is not read.
    bool heightFromProject = false;
};

} // namespace Vantrel3D
