#include "formats/gdal/raster/GisLayerGdalRaster.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "formats/gdal/raster/bmp/GisLayerBMP.h"
#include "formats/gdal/raster/dem/GisLayerArcInfoAsciiGrid.h"
#include "formats/gdal/raster/dem/GisLayerDted.h"
#include "formats/gdal/raster/dem/GisLayerSrtmHgt.h"
#include "formats/gdal/raster/dem/GisLayerUsgsDem.h"
#include "formats/gdal/raster/ecw/GisLayerECW.h"
#include "formats/gdal/raster/jpeg/GisLayerJPEG.h"
#include "formats/gdal/raster/mrsid/GisLayerMrSID.h"
#include "formats/gdal/raster/png/GisLayerPNG.h"
#include "formats/gdal/raster/tiff/GisLayerTIFF.h"
#include "tests/formats/gdal/raster/RasterFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QJsonArray>

#include <gdal.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Vantrel::Formats::Common::Gdal;
using namespace Vantrel::Formats::Tests::Raster;
using Vantrel::Formats::Tests::errorOf;
using Vantrel::Formats::Tests::TemporaryFolderTest;
namespace Raster = Vantrel::Formats::Raster;

namespace {

using LayerFactory = std::function<std::unique_ptr<GisLayerGdalRaster>(const QString&)>;

template <typename Layer>
LayerFactory factory()
{
    return [](const QString& path) { return std::make_unique<Layer>(path); };
}

int layerEpsg(const GisLayerGdalRaster& layer)
{
    return layer.coordinateSystem() != nullptr ? layer.coordinateSystem()->epsgCode() : 0;
}

// Geographic 1-degree tile at 6..7 E, 45..46 N with `cells` pixels per degree.
RasterSpec degreeTile(int cells)
{
    RasterSpec spec;
    spec.width = cells + 1;
    spec.height = cells + 1;
    spec.type = GDT_Int16;
    spec.epsg = 4326;
    const double half = 0.5 / cells;
    spec.geoTransform = std::array<double, 6>{6.0 - half, 1.0 / cells, 0.0, 46.0 + half, 0.0, -1.0 / cells};
    return spec;
}

using GisLayerGdalRasterTest = TemporaryFolderTest;

} // namespace

TEST_F(GisLayerGdalRasterTest, EveryFormatClassOpensItsFixtureAsGdalReportsIt)
{
    RasterSpec rgb;
    rgb.bands = 3;
    rgb.epsg = 32633;
    rgb.geoTransform = std::array<double, 6>{500000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0};
    RasterSpec grid;
    grid.type = GDT_Float32;
    grid.epsg = 4326;
    grid.geoTransform = std::array<double, 6>{6.0, 0.01, 0.0, 46.0, 0.0, -0.01};
    RasterSpec usgs;
    usgs.width = 61;
    usgs.height = 61;
    usgs.type = GDT_Int16;
    usgs.epsg = 4326;
    usgs.geoTransform = std::array<double, 6>{6.0 - 1.0 / 240, 1.0 / 120, 0.0, 6.5 + 1.0 / 240, 0.0, -1.0 / 120};
    const QStringList worldFile{QStringLiteral("WORLDFILE=YES")};
    RasterSpec rgbWorld = rgb;
    rgbWorld.creationOptions = worldFile;

    const struct {
        const char* name;
        QString file;
        QString driver;
        RasterSpec spec;
        LayerFactory make;
    } cases[] = {
        {"BMP", QStringLiteral("image.bmp"), QStringLiteral("BMP"), rgbWorld, factory<Raster::Bmp::GisLayerBMP>()},
        {"ASCII grid", QStringLiteral("grid.asc"), QStringLiteral("AAIGrid"), grid,
         factory<Raster::Dem::GisLayerArcInfoAsciiGrid>()},
        {"DTED", QStringLiteral("e006n45.dt0"), QStringLiteral("DTED"), degreeTile(120),
         factory<Raster::Dem::GisLayerDted>()},
        {"SRTM HGT", QStringLiteral("N45E006.hgt"), QStringLiteral("SRTMHGT"), degreeTile(1200),
         factory<Raster::Dem::GisLayerSrtmHgt>()},
        {"USGS DEM", QStringLiteral("area.dem"), QStringLiteral("USGSDEM"), usgs,
         factory<Raster::Dem::GisLayerUsgsDem>()},
        {"JPEG", QStringLiteral("photo.jpg"), QStringLiteral("JPEG"), rgbWorld, factory<Raster::Jpeg::GisLayerJPEG>()},
        {"PNG", QStringLiteral("map.png"), QStringLiteral("PNG"), rgbWorld, factory<Raster::Png::GisLayerPNG>()},
        {"TIFF", QStringLiteral("scene.tif"), QStringLiteral("GTiff"), rgb, factory<Raster::Tiff::GisLayerTIFF>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.file);
        ASSERT_TRUE(createRaster(file, c.spec, patternValues(200.0), c.driver));
        const QJsonObject info = gdalInfo(file);
        const std::unique_ptr<GisLayerGdalRaster> layer = c.make(file);
        ASSERT_NO_THROW(layer->open());
        EXPECT_TRUE(layer->isOpen());
        const QJsonArray size = info.value(QStringLiteral("size")).toArray();
        EXPECT_EQ(layer->width(), size.at(0).toInt());
        EXPECT_EQ(layer->height(), size.at(1).toInt());
        EXPECT_EQ(layer->metadata().driverName, info.value(QStringLiteral("driverShortName")).toString());
        const int gdalEpsg = epsgOfWkt(
            info.value(QStringLiteral("coordinateSystem")).toObject().value(QStringLiteral("wkt")).toString());
        EXPECT_EQ(layerEpsg(*layer), gdalEpsg > 0 ? gdalEpsg : 4326);
        const QJsonArray g = info.value(QStringLiteral("geoTransform")).toArray();
        ASSERT_EQ(g.size(), 6);
        const double w = size.at(0).toDouble();
        const double h = size.at(1).toDouble();
        const auto extent = layer->extent();
        EXPECT_NEAR(extent.xMin(), g.at(0).toDouble(), 1e-9);
        EXPECT_NEAR(extent.xMax(), g.at(0).toDouble() + w * g.at(1).toDouble(), 1e-6);
        EXPECT_NEAR(extent.yMax(), g.at(3).toDouble(), 1e-9);
        EXPECT_NEAR(extent.yMin(), g.at(3).toDouble() + h * g.at(5).toDouble(), 1e-6);
        EXPECT_TRUE(layer->image().isNull());
        EXPECT_EQ(layer->layerProvider(), &layer->provider());
        layer->close();
        EXPECT_FALSE(layer->isOpen());
        EXPECT_FALSE(layer->provider().isOpen());
    }
}

TEST_F(GisLayerGdalRasterTest, PluginFormatsNameTheMissingDriver)
{
    // Debian's GDAL has no ECW or MrSID plug-in; skip where one is installed.
    const QString ecw = QStringLiteral(
        "Cannot open raster because the GDAL %1 driver is not available. Package gdal_ECW_JP2ECW.dll and the ECW "
        "runtime DLLs.");
    if (GDALGetDriverByName("JP2ECW") == nullptr) {
        Raster::Ecw::GisLayerECW layer(path(QStringLiteral("scene.J2K")));
        EXPECT_EQ(errorOf([&] { layer.open(); }), ecw.arg(QStringLiteral("JP2ECW")));
        EXPECT_EQ(errorOf([&] { layer.open([](int) {}); }), ecw.arg(QStringLiteral("JP2ECW")));
    }
    if (GDALGetDriverByName("ECW") == nullptr) {
        Raster::Ecw::GisLayerECW layer(path(QStringLiteral("photo.ecw")));
        EXPECT_EQ(errorOf([&] { layer.open(); }), ecw.arg(QStringLiteral("ECW")));
    }
    if (GDALGetDriverByName("MrSID") == nullptr) {
        Raster::MrSid::GisLayerMrSID layer(path(QStringLiteral("image.sid")));
        const QString message = QStringLiteral(
            "Cannot open MrSID raster because the GDAL MrSID driver is not available. Package gdal_MrSID.dll and the "
            "MrSID runtime DLLs.");
        EXPECT_EQ(errorOf([&] { layer.open(); }), message);
        EXPECT_EQ(errorOf([&] { layer.open([](int) {}); }), message);
        EXPECT_FALSE(layer.isOpen());
    }
}

TEST_F(GisLayerGdalRasterTest, ConstructionOpeningAndFailure)
{
    const QString file = path(QStringLiteral("scene.2020.tif"));
    RasterSpec bare;
    bare.width = 30;
    bare.height = 20;
    bare.geoTransform.reset();
    ASSERT_TRUE(createRaster(file, bare, patternValues(255.0)));
    Raster::Tiff::GisLayerTIFF layer(file);
    EXPECT_EQ(layer.name(), QStringLiteral("scene.2020"));
    EXPECT_EQ(layerEpsg(layer), 4326);
    EXPECT_EQ(layer.path(), file);
    EXPECT_FALSE(layer.canEdit());

    QList<int> progress;
    layer.open([&](int p) { progress.append(p); });
    EXPECT_EQ(progress, QList<int>({0, 90, 100}));
    // No geotransform: pixel units with y pointing down the map.
    const auto extent = layer.extent();
    EXPECT_DOUBLE_EQ(extent.xMin(), 0.0);
    EXPECT_DOUBLE_EQ(extent.yMin(), -20.0);
    EXPECT_DOUBLE_EQ(extent.xMax(), 30.0);
    EXPECT_DOUBLE_EQ(extent.yMax(), 0.0);
    EXPECT_EQ(layerEpsg(layer), 4326);
    EXPECT_EQ(layer.metadata().width, 30);

    // A projection GDAL cannot name by an EPSG code is the layer's all the
    // same, not WGS 84; opening again reads the file again.
    layer.close();
    RasterSpec custom = bare;
    custom.width = 12;
    custom.geoTransform = std::array<double, 6>{100.0, 2.0, 0.0, 50.0, 0.0, -2.0};
    custom.projection = QStringLiteral("+proj=tmerc +lat_0=0 +lon_0=17.3 +k=0.9993 +x_0=123 +y_0=0 +ellps=GRS80");
    ASSERT_TRUE(createRaster(file, custom, patternValues(255.0)));
    layer.open();
    EXPECT_EQ(layer.width(), 12);
    EXPECT_FALSE(layer.metadata().projectionWkt.isEmpty());
    EXPECT_EQ(layer.metadata().epsgCode, 0);
    ASSERT_NE(layer.coordinateSystem(), nullptr);
    EXPECT_EQ(layerEpsg(layer), 0);
    EXPECT_FALSE(layer.coordinateSystem()->isGeographic());
    EXPECT_TRUE(layer.coordinateSystem()->definition().contains(QStringLiteral("17.3")))
        << layer.coordinateSystem()->definition().toStdString();
    EXPECT_DOUBLE_EQ(layer.extent().xMax(), 124.0);
    EXPECT_DOUBLE_EQ(layer.extent().yMin(), 10.0);

    const QString missing = path(QStringLiteral("missing.tif"));
    Raster::Png::GisLayerPNG broken(missing);
    progress.clear();
    EXPECT_EQ(errorOf([&] { broken.open([&](int p) { progress.append(p); }); }),
              QStringLiteral("Cannot open raster with GDAL: GDAL could not open raster: %1").arg(missing));
    EXPECT_EQ(progress, QList<int>({0}));
    EXPECT_FALSE(broken.isOpen());
    EXPECT_EQ(broken.name(), QStringLiteral("missing"));
    EXPECT_EQ(layerEpsg(broken), 4326);
}
