#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/RasterFrame.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <QMutex>
#include <QRect>

#include <memory>

namespace Vantrel3D {

// Turns a lattice point and its raw DEM height into the render vertex of the
// scene, with imagery texture coordinates. Built once by scene loading and
// shared by the loader and the demand sources' worker: vertexAt holds `mutex`
// throughout, and a geoid lookup inside takes the grid's own mutex after it.
class VANTREL_VIEWER3D_EXPORT SceneTerrainSampler {
public:
    SceneTerrainSampler() = default;
    SceneTerrainSampler(const SceneTerrainSampler&) = delete;
    SceneTerrainSampler& operator=(const SceneTerrainSampler&) = delete;

    // Position: the lattice frame's world point of (column, row) to WGS84,
    // the height made ellipsoidal by scene.terrainHeight (as a float), then the
    // scene's ENU and render frames at scale 1. Texture coordinates of the
    // pixel centre in the imagery window, or (-1, -1) without imagery.
    // Normal up, black, material 1, no morph target. Throws what the
    // transforms and the height reference throw.
    TerrainVertex vertexAt(int column, int row, float height) const;

    // Its terrainHeight converts the raw DEM heights.
    SceneReference scene;
    // Lattice point to DEM coordinates.
    RasterFrame latticeFrame;
    // Imagery pixel frame and the pixels the scene's imagery image holds.
    RasterFrame imageryFrame;
    QRect imageryWindow;
    std::shared_ptr<const HorizontalTransform> demToWgs84;
    // Null when the scene has no imagery.
    std::shared_ptr<const HorizontalTransform> imageryTransform;
    mutable QBasicMutex mutex;
};

} // namespace Vantrel3D
