#pragma once

#include "core/layers/layers/GisRasterWorldTransform.h"
#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geodetic.h"
#include "viewer3d/geometry/RasterFrame.h"

#include <QString>

#include <memory>

namespace Vantrel3D {

class HorizontalTransform;
class SceneReference;

// The loader's georeferencing objects, one line each: they only construct and
// fail as the constructors do.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<SceneReference> createSceneReference(const Geodetic& origin);
// Origin at (longitude, latitude) on the ellipsoid, for scenes that give none.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<SceneReference> createSceneReference(double latitude, double longitude);
VANTREL_VIEWER3D_EXPORT std::shared_ptr<HorizontalTransform> createSharedHorizontalTransform(const QString& crs);
VANTREL_VIEWER3D_EXPORT std::unique_ptr<HorizontalTransform> createHorizontalTransform(const QString& crs);

// A provider's world transform (upper-left pixel centre) as a raster frame;
// only the member order differs.
VANTREL_VIEWER3D_EXPORT RasterFrame
rasterFrameFromWorldTransform(const Vantrel::Core::Layers::Defs::GisRasterWorldTransform& transform);

} // namespace Vantrel3D
