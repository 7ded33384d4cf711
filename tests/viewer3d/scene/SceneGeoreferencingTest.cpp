#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/SceneGeoreferencing.h"

#include <gtest/gtest.h>

#include <exception>

namespace {

TEST(SceneGeoreferencing, SceneReferencesFromAnOriginOrAPosition)
{
    const auto given = Vantrel3D::createSceneReference(Vantrel3D::Geodetic{8.5, 47.25, 410.0});
    EXPECT_EQ(given->origin.longitude, 8.5);
    EXPECT_EQ(given->origin.latitude, 47.25);
    EXPECT_EQ(given->origin.height, 410.0);
    const auto position = Vantrel3D::createSceneReference(47.25, 8.5);
    EXPECT_EQ(position->origin.longitude, 8.5);
    EXPECT_EQ(position->origin.latitude, 47.25);
    EXPECT_EQ(position->origin.height, 0.0);
    EXPECT_NE(given, position);
}

TEST(SceneGeoreferencing, SharedAndOwnedTransformsAgree)
{
    const auto shared = Vantrel3D::createSharedHorizontalTransform(QStringLiteral("EPSG:32632"));
    const auto owned = Vantrel3D::createHorizontalTransform(QStringLiteral("EPSG:32632"));
    const auto a = shared->toWgs84(500000.0, 5000000.0, 3.0);
    const auto b = owned->toWgs84(500000.0, 5000000.0, 3.0);
    EXPECT_NEAR(a.longitude, 9.0, 1e-9);
    EXPECT_EQ(a.longitude, b.longitude);
    EXPECT_EQ(a.latitude, b.latitude);
    EXPECT_EQ(a.height, 3.0);
    EXPECT_THROW(Vantrel3D::createHorizontalTransform(QStringLiteral("not a coordinate system")), std::exception);
}

TEST(SceneGeoreferencing, FrameFromAWorldTransformPlacesEveryPixelAlike)
{
    Vantrel::Core::Layers::Defs::GisRasterWorldTransform world;
    world.pixelSizeX = 2.0;
    world.rotationY = 0.3;
    world.rotationX = -0.4;
    world.pixelSizeY = -3.0;
    world.upperLeftCenterX = 100.0;
    world.upperLeftCenterY = 200.0;
    const Vantrel3D::RasterFrame frame = Vantrel3D::rasterFrameFromWorldTransform(world);
    for (const auto& [column, row] : {std::pair{0.0, 0.0}, std::pair{5.0, 0.0}, std::pair{0.0, 7.0},
                                      std::pair{-0.5, 12.25}}) {
        const auto xy = frame.world(column, row);
        EXPECT_DOUBLE_EQ(xy[0], world.upperLeftCenterX + column * world.pixelSizeX + row * world.rotationY);
        EXPECT_DOUBLE_EQ(xy[1], world.upperLeftCenterY + column * world.rotationX + row * world.pixelSizeY);
    }
}

} // namespace
