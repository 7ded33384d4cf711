#include "formats/gdal/vector/pmtiles/GisLayerPMTiles.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::PMTiles::GisLayerPMTiles;

// The fixed 127-byte header of a PMTiles v3 archive with the given bounds in degrees.
QByteArray pmtilesHeader(double minLon, double minLat, double maxLon, double maxLat)
{
    QByteArray header(127, '\0');
    header.replace(0, 7, "PMTiles");
    header[7] = 3;
    const double bounds[4] = {minLon, minLat, maxLon, maxLat};
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<qint32>(static_cast<qint32>(std::lround(bounds[i] * 10000000.0)), header.data() + 102 + 4 * i);
    return header;
}

double mercatorX(double lon)
{
    return 6378137.0 * lon * M_PI / 180.0;
}

double mercatorY(double lat)
{
    return 6378137.0 * std::log(std::tan(M_PI / 4.0 + lat * M_PI / 360.0));
}

class GisLayerPMTilesTest : public TemporaryFolderTest {};

TEST_F(GisLayerPMTilesTest, StartsInWebMercatorWithoutReading)
{
    const GisLayerPMTiles layer(path(QStringLiteral("world.v3.pmtiles")));
    ASSERT_NE(layer.coordinateSystem(), nullptr);
    EXPECT_EQ(layer.coordinateSystem()->epsgCode(), 3857);
    EXPECT_EQ(layer.name(), QStringLiteral("world.v3"));
    EXPECT_FALSE(layer.isOpen());
}

TEST_F(GisLayerPMTilesTest, HeaderBoundsBecomeAWebMercatorExtent)
{
    const QString file = path(QStringLiteral("tiles.pmtiles"));
    ASSERT_TRUE(writeTextFile(file, pmtilesHeader(-10.5, 35.25, 20.75, 60.125) + QByteArray(100, 'x')));
    const Core::Shapes::GisExtent extent = Common::Gdal::GisLayerGdalVector::pmtilesHeaderExtent(file);
    ASSERT_FALSE(extent.isEmpty());
    EXPECT_NEAR(extent.xMin(), mercatorX(-10.5), 1e-3);
    EXPECT_NEAR(extent.yMin(), mercatorY(35.25), 1e-3);
    EXPECT_NEAR(extent.xMax(), mercatorX(20.75), 1e-3);
    EXPECT_NEAR(extent.yMax(), mercatorY(60.125), 1e-3);
}

TEST_F(GisLayerPMTilesTest, UnusableHeadersGiveNoExtent)
{
    QByteArray wrongMagic = pmtilesHeader(0, 0, 1, 1);
    wrongMagic[0] = 'X';
    QByteArray version2 = pmtilesHeader(0, 0, 1, 1);
    version2[7] = 2;
    const struct {
        const char* label;
        QByteArray content;
    } cases[] = {
        {"short", pmtilesHeader(0, 0, 1, 1).left(126)},
        {"wrong magic", wrongMagic},
        {"version 2", version2},
        {"equal longitudes", pmtilesHeader(5, 0, 5, 1)},
        {"equal latitudes", pmtilesHeader(0, 7, 1, 7)},
        {"swapped", pmtilesHeader(1, 1, 0, 0)},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = path(QStringLiteral("bad.pmtiles"));
        ASSERT_TRUE(writeTextFile(file, c.content));
        EXPECT_TRUE(Common::Gdal::GisLayerGdalVector::pmtilesHeaderExtent(file).isEmpty());
    }
    EXPECT_TRUE(Common::Gdal::GisLayerGdalVector::pmtilesHeaderExtent(path(QStringLiteral("missing.pmtiles"))).isEmpty());
}

TEST_F(GisLayerPMTilesTest, WithoutTheDriverNothingIsListedOrWritten)
{
    const QString file = path(QStringLiteral("tiles.pmtiles"));
    ASSERT_TRUE(writeTextFile(file, pmtilesHeader(0, 0, 1, 1)));
    EXPECT_TRUE(GisLayerPMTiles::sourceLayers(file).isEmpty());
    EXPECT_TRUE(GisLayerPMTiles::sourceLayerNames(file).isEmpty());

    const ExposedLayer<GisLayerPMTiles> layer(file);
    EXPECT_EQ(layer.writebackDriverName(), QStringLiteral("PMTiles"));
    EXPECT_EQ(layer.writebackSidecars(), strings({".pmtiles"}));
    const QString copy = path(QStringLiteral("copy.pmtiles"));
    EXPECT_NE(errorOf([&] { layer.saveAs(copy); }), QStringLiteral("<no error>"));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(fileBytes(file), pmtilesHeader(0, 0, 1, 1));
}

} // namespace
} // namespace Vantrel::Formats::Tests
