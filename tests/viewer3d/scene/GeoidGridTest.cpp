#include "viewer3d/scene/GeoidGrid.h"
#include "viewer3d/scene/TerrainLoadingSupport.h"

#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using GeoidGridTransform = std::array<double, 6>;

// A Float32 GeoTIFF of undulations in EPSG:4326 with the GDAL geotransform given.
bool geoidGridWriteRaster(const QString& path, int width, int height,
                          const std::optional<GeoidGridTransform>& geoTransform)
{
    GDALAllRegister();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), width, height, 1,
                                      GDT_Float32, nullptr);
    if (!dataset)
        return false;
    if (geoTransform) {
        GeoidGridTransform copy = *geoTransform;
        GDALSetGeoTransform(dataset, copy.data());
        GDALSetProjection(dataset, "EPSG:4326");
    }
    GDALFillRaster(GDALGetRasterBand(dataset, 1), 47.5, 0.0);
    GDALClose(dataset);
    return true;
}

std::string geoidGridError(const QString& path)
{
    try {
        Vantrel3D::GeoidGrid grid(path);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "constructed";
}

class GeoidGridTest : public ::testing::Test {
protected:
    QString file(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }
    QTemporaryDir folder;
};

TEST_F(GeoidGridTest, KeepsTheFilesFrameAndSize)
{
    const QString path = file("geoid.tif");
    ASSERT_TRUE(geoidGridWriteRaster(path, 7, 5, GeoidGridTransform{-10.0, 0.25, 0.0, 60.0, 0.0, -0.25}));
    const Vantrel3D::GeoidGrid grid(path);

    GDALDatasetH dataset = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    double g[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(dataset, g), CE_None);
    EXPECT_EQ(grid.width, GDALGetRasterXSize(dataset));
    EXPECT_EQ(grid.height, GDALGetRasterYSize(dataset));
    GDALClose(dataset);
    // The frame's origin is the upper-left pixel centre.
    EXPECT_DOUBLE_EQ(grid.frame.originX, g[0] + 0.5 * g[1] + 0.5 * g[2]);
    EXPECT_DOUBLE_EQ(grid.frame.originY, g[3] + 0.5 * g[4] + 0.5 * g[5]);
    EXPECT_DOUBLE_EQ(grid.frame.xPerColumn, g[1]);
    EXPECT_DOUBLE_EQ(grid.frame.xPerRow, g[2]);
    EXPECT_DOUBLE_EQ(grid.frame.yPerColumn, g[4]);
    EXPECT_DOUBLE_EQ(grid.frame.yPerRow, g[5]);
    ASSERT_NE(grid.provider, nullptr);
    EXPECT_TRUE(grid.provider->isOpen());
    ASSERT_NE(grid.transform, nullptr);
    EXPECT_TRUE(grid.blocks.empty());
    const auto wgs84 = grid.transform->fromWgs84(5.0, 55.0);
    EXPECT_NEAR(wgs84[0], 5.0, 1e-9);
    EXPECT_NEAR(wgs84[1], 55.0, 1e-9);
}

TEST_F(GeoidGridTest, AcceptsAnInvertibleRotatedGeotransform)
{
    const QString path = file("rotated.tif");
    const GeoidGridTransform rotated{10.0, 0.5, 0.1, 50.0, 0.2, -0.5};
    ASSERT_TRUE(geoidGridWriteRaster(path, 4, 3, rotated));
    const Vantrel3D::GeoidGrid grid(path);
    EXPECT_DOUBLE_EQ(grid.frame.xPerRow, 0.1);
    EXPECT_DOUBLE_EQ(grid.frame.yPerColumn, 0.2);
    EXPECT_DOUBLE_EQ(grid.frame.originX, 10.0 + 0.25 + 0.05);
    EXPECT_DOUBLE_EQ(grid.frame.originY, 50.0 + 0.1 - 0.25);
}

TEST_F(GeoidGridTest, RefusesUnusableRasters)
{
    const std::string tooSmall = "Geoid grid must be georeferenced with at least 2 x 2 samples.";
    struct Case {
        const char* name;
        int width;
        int height;
        std::optional<GeoidGridTransform> geoTransform;
        std::string message;
    };
    const Case cases[] = {
        {"one-column.tif", 1, 200, GeoidGridTransform{0.0, 1.0, 0.0, 0.0, 0.0, -1.0}, tooSmall},
        {"one-row.tif", 200, 1, GeoidGridTransform{0.0, 1.0, 0.0, 0.0, 0.0, -1.0}, tooSmall},
        {"singular.tif", 3, 3, GeoidGridTransform{10.0, 1.0, 1.0, 20.0, 1.0, 1.0},
         "Raster geotransform is singular."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.name);
        ASSERT_TRUE(geoidGridWriteRaster(path, c.width, c.height, c.geoTransform));
        EXPECT_EQ(geoidGridError(path), c.message);
    }
}

TEST_F(GeoidGridTest, RefusesAPlainImageWithoutGeoreferencing)
{
    GDALAllRegister();
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 8, 8, 1, GDT_Byte, nullptr);
    ASSERT_NE(memory, nullptr);
    GDALFillRaster(GDALGetRasterBand(memory, 1), 12.0, 0.0);
    const QString path = file("plain.png");
    GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), path.toUtf8().constData(), memory, FALSE,
                                      nullptr, nullptr, nullptr);
    ASSERT_NE(png, nullptr);
    GDALClose(png);
    GDALClose(memory);
    EXPECT_EQ(geoidGridError(path), "Geoid grid must be georeferenced with at least 2 x 2 samples.");
}

TEST_F(GeoidGridTest, MissingFileCarriesTheReadersText)
{
    const QString path = file("missing.tif");
    QString readerText;
    EXPECT_FALSE(Vantrel3D::createElevationProvider()->open(path, 1, &readerText));
    ASSERT_FALSE(readerText.isEmpty());
    EXPECT_EQ(geoidGridError(path), "Cannot open geoid grid: " + readerText.toStdString());
}

} // namespace
