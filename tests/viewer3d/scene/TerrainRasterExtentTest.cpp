#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/SceneGeoreferencing.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainRasterExtent.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace {

using Vantrel3D::Geodetic;
using Vantrel3D::RasterFrame;
using Vantrel3D::TerrainGrid;
using Vantrel3D::TerrainMesh;

// A 0.001 degree north-up frame in WGS84 and a scene at its corner.
struct RasterExtentScene {
    RasterExtentScene()
        : transform(Vantrel3D::createSharedHorizontalTransform(QStringLiteral("EPSG:4326")))
    {
        frame.originX = 10.0;
        frame.originY = 50.0;
        frame.xPerColumn = 0.001;
        frame.yPerRow = -0.001;
        grid.frame = frame;
        grid.transform = transform;
        grid.reference = Vantrel3D::createSceneReference(50.0, 10.0);
    }

    // A render position back to the raster's pixel coordinates.
    std::array<double, 2> pixelOf(const Vantrel3D::Vec3f& point) const
    {
        const auto enu = grid.reference->fromRender({point.x, point.y, point.z}, 1.0);
        const Geodetic geodetic = grid.reference->fromEnu(enu);
        return frame.pixel(geodetic.longitude, geodetic.latitude);
    }

    RasterFrame frame;
    std::shared_ptr<Vantrel3D::HorizontalTransform> transform;
    TerrainGrid grid;
};

void rasterExtentExpectPixel(const std::array<double, 2>& pixel, double u, double v)
{
    EXPECT_NEAR(pixel[0], u, 1e-4);
    EXPECT_NEAR(pixel[1], v, 1e-4);
}

TEST(TerrainRasterExtent, WalksTheOuterBorderOfATwoByTwoRaster)
{
    const RasterExtentScene scene;
    TerrainMesh mesh;
    Vantrel3D::appendRasterExtent(scene.grid, mesh, 0, scene.frame, *scene.transform, 2, 2);
    const auto& outline = mesh.rasterExtents[0];
    ASSERT_EQ(outline.size(), 260u);
    EXPECT_TRUE(mesh.rasterExtents[1].empty());
    rasterExtentExpectPixel(scene.pixelOf(outline[0]), -0.5, -0.5);
    rasterExtentExpectPixel(scene.pixelOf(outline[32]), 0.5, -0.5);
    rasterExtentExpectPixel(scene.pixelOf(outline[64]), 1.5, -0.5);
    rasterExtentExpectPixel(scene.pixelOf(outline[65]), 1.5, -0.5);
    rasterExtentExpectPixel(scene.pixelOf(outline[129]), 1.5, 1.5);
    rasterExtentExpectPixel(scene.pixelOf(outline[194]), -0.5, 1.5);
    rasterExtentExpectPixel(scene.pixelOf(outline[259]), -0.5, -0.5);
    // The origin of the scene is the raster's upper-left pixel centre.
    const Geodetic centre = Vantrel3D::gridPixelToWgs84(scene.grid, 0.0, 0.0);
    EXPECT_NEAR(centre.longitude, 10.0, 1e-12);
    EXPECT_NEAR(centre.latitude, 50.0, 1e-12);
    EXPECT_EQ(centre.height, 0.0);
}

TEST(TerrainRasterExtent, AppendsToTheChosenEntryOnly)
{
    const RasterExtentScene scene;
    TerrainMesh mesh;
    Vantrel3D::appendRasterExtent(scene.grid, mesh, 1, scene.frame, *scene.transform, 5, 3);
    Vantrel3D::appendRasterExtent(scene.grid, mesh, 1, scene.frame, *scene.transform, 5, 3);
    EXPECT_TRUE(mesh.rasterExtents[0].empty());
    ASSERT_EQ(mesh.rasterExtents[1].size(), 520u);
    rasterExtentExpectPixel(scene.pixelOf(mesh.rasterExtents[1][260 + 129]), 4.5, 2.5);
}

TEST(TerrainRasterExtent, RefusesBadIndicesAndGridsWithoutGeoreferencing)
{
    RasterExtentScene scene;
    TerrainMesh mesh;
    for (const int extent : {-1, 2}) {
        EXPECT_THROW(Vantrel3D::appendRasterExtent(scene.grid, mesh, extent, scene.frame, *scene.transform, 2, 2),
                     std::invalid_argument);
    }
    scene.grid.reference.reset();
    EXPECT_THROW(Vantrel3D::appendRasterExtent(scene.grid, mesh, 0, scene.frame, *scene.transform, 2, 2),
                 std::invalid_argument);
    EXPECT_TRUE(mesh.rasterExtents[0].empty());
    scene.grid.transform.reset();
    EXPECT_THROW(Vantrel3D::gridPixelToWgs84(scene.grid, 0.0, 0.0), std::invalid_argument);
}

TEST(TerrainRasterExtent, FirstPointIsTheOuterCornerGdalTransformGives)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("utm.tif");
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 2, 2, 1, GDT_Float32, nullptr);
    ASSERT_NE(dataset, nullptr);
    double geoTransform[6] = {500000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0};
    GDALSetGeoTransform(dataset, geoTransform);
    GDALSetProjection(dataset, "EPSG:32632");
    GDALClose(dataset);

    QProcess gdaltransform;
    gdaltransform.start(QStringLiteral("gdaltransform"), {QStringLiteral("-t_srs"), QStringLiteral("EPSG:4326"),
                                                          QStringLiteral("-output_xy"), path});
    ASSERT_TRUE(gdaltransform.waitForStarted(-1));
    // Pixel/line (0, 0) is the outer upper-left corner.
    gdaltransform.write("0 0\n");
    gdaltransform.closeWriteChannel();
    ASSERT_TRUE(gdaltransform.waitForFinished(-1));
    const QStringList fields =
        QString::fromUtf8(gdaltransform.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    ASSERT_GE(fields.size(), 2) << gdaltransform.readAllStandardError().toStdString();
    const double longitude = fields[0].toDouble();
    const double latitude = fields[1].toDouble();

    const auto provider = Vantrel3D::createElevationProvider();
    ASSERT_TRUE(provider->open(path, 1));
    const RasterFrame frame = Vantrel3D::rasterFrameFromWorldTransform(provider->metadata().worldTransform);
    TerrainGrid grid;
    grid.frame = frame;
    grid.transform = Vantrel3D::createSharedHorizontalTransform(provider->metadata().projectionWkt);
    grid.reference = Vantrel3D::createSceneReference(latitude, longitude);
    const Geodetic corner = Vantrel3D::gridPixelToWgs84(grid, -0.5, -0.5);
    EXPECT_NEAR(corner.longitude, longitude, 1e-8);
    EXPECT_NEAR(corner.latitude, latitude, 1e-8);

    TerrainMesh mesh;
    Vantrel3D::appendRasterExtent(grid, mesh, 0, frame, *grid.transform, 2, 2);
    ASSERT_EQ(mesh.rasterExtents[0].size(), 260u);
    const auto expected = grid.reference->toRender(grid.reference->toEnu({longitude, latitude, 0.0}), 1.0);
    EXPECT_NEAR(mesh.rasterExtents[0][0].x, expected.x, 1e-2);
    EXPECT_NEAR(mesh.rasterExtents[0][0].y, expected.y, 1e-2);
    EXPECT_NEAR(mesh.rasterExtents[0][0].z, expected.z, 1e-2);
    // The far corner lies 60 m east and 60 m south of the first.
    const auto& opposite = mesh.rasterExtents[0][129];
    EXPECT_NEAR(opposite.x - mesh.rasterExtents[0][0].x, 60.0, 0.5);
    EXPECT_NEAR(opposite.z - mesh.rasterExtents[0][0].z, 60.0, 0.5);
}

} // namespace
