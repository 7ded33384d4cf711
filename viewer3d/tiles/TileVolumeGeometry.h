#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/tiles/TileBoundingVolume.h"
#include "viewer3d/tiles/TileMatrix.h"
#include "viewer3d/tiles/TileRequestVolume.h"

#include <utility>
#include <vector>

namespace Vantrel3D {

// A bounding sphere in the tileset's world (ECEF) frame.
struct TileWorldBound {
    Vec3d centre;
    double radius = 0.0;
};

// Upper bound of the largest stretch of the world matrix's 3x3 part.
VANTREL_VIEWER3D_EXPORT double transformScale(const TileMatrix& world);
VANTREL_VIEWER3D_EXPORT TileWorldBound tileWorldBound(const TileBoundingVolume& volume, const TileMatrix& world,
                                                      double scale);
VANTREL_VIEWER3D_EXPORT TileWorldBound regionBoundingSphere(const std::vector<double>& values);
VANTREL_VIEWER3D_EXPORT std::pair<double, double> sinRange(double low, double high);
VANTREL_VIEWER3D_EXPORT TileRequestVolume prepareRequestVolume(const TileBoundingVolume& volume,
                                                               const TileMatrix& world, double scale);
VANTREL_VIEWER3D_EXPORT TileMatrix invertRequestTransform(const TileMatrix& matrix);
VANTREL_VIEWER3D_EXPORT bool requestVolumeContains(const TileRequestVolume& volume, const Vec3d& position);

} // namespace Vantrel3D
