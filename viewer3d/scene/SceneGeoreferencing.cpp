#include "viewer3d/scene/SceneGeoreferencing.h"

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"

namespace Vantrel3D {

std::shared_ptr<SceneReference> createSceneReference(const Geodetic& origin)
{
    return std::make_shared<SceneReference>(origin);
}

std::shared_ptr<SceneReference> createSceneReference(double latitude, double longitude)
{
    return std::make_shared<SceneReference>(Geodetic{longitude, latitude, 0.0});
}

std::shared_ptr<HorizontalTransform> createSharedHorizontalTransform(const QString& crs)
{
    return std::make_shared<HorizontalTransform>(crs);
}

std::unique_ptr<HorizontalTransform> createHorizontalTransform(const QString& crs)
{
    return std::make_unique<HorizontalTransform>(crs);
}

RasterFrame rasterFrameFromWorldTransform(const Vantrel::Core::Layers::Defs::GisRasterWorldTransform& transform)
{
    RasterFrame frame;
    frame.originX = transform.upperLeftCenterX;
    frame.originY = transform.upperLeftCenterY;
    frame.xPerColumn = transform.pixelSizeX;
    frame.xPerRow = transform.rotationY;
    frame.yPerColumn = transform.rotationX;
    frame.yPerRow = transform.pixelSizeY;
    return frame;
}

} // namespace Vantrel3D
