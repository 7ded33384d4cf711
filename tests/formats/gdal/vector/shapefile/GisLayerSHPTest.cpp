#include "formats/gdal/vector/shapefile/GisLayerSHP.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::Shapefile::GisLayerSHP;

const char* const utm33Esri =
    R"(PROJCS["WGS_1984_UTM_Zone_33N",GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",500000.0],PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",15.0],PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]])";

const QByteArray wgs84Prj =
    R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["Degree",0.0174532925199433]])";

// Exposes the protected overrides.
class ShpProbe : public GisLayerSHP {
public:
    using GisLayerSHP::GisLayerSHP;
    using GisLayerSHP::rowIndexForFeatureId;
    using GisLayerSHP::sourceByteSize;
};

int epsgOf(const GisLayerSHP& layer)
{
    return layer.coordinateSystem() != nullptr ? layer.coordinateSystem()->epsgCode() : -1;
}

bool isProjected(const GisLayerSHP& layer)
{
    return layer.coordinateSystem() != nullptr && layer.coordinateSystem()->isProjected();
}

class GisLayerSHPTest : public TemporaryFolderTest {
protected:
    QString pointsShapefile(const QString& name, int epsg)
    {
        const QString file = path(name);
        EXPECT_TRUE(createDataset(file, QStringLiteral("ESRI Shapefile"),
                                  {{QStringLiteral("points"), wkbPoint, epsg, {{QStringLiteral("label"), OFTString}},
                                    {{QStringLiteral("POINT (500000 5000000)"), {QStringLiteral("a")}},
                                     {QStringLiteral("POINT (501000 5001000)"), {QStringLiteral("b")}}},
                                    {}}}));
        return file;
    }
};

TEST_F(GisLayerSHPTest, TheCoordinateSystemComesFromThePrj)
{
    const struct {
        const char* label;
        QByteArray prj; // null: no ".prj"
        int epsg; // -1: projected, whatever code GDAL identifies; 0: no system
    } cases[] = {
        {"projected ESRI WKT", utm33Esri, -1},
        {"EPSG code", "EPSG:3035", 3035},
        {"empty", "", 4326},
        {"blank", "  \n", 4326},
        // Text that cannot be taken leaves the layer without a system: a
        // guessed WGS 84 would read metres as degrees.
        {"unparseable", "PROJCS[nonsense", 0},
        {"PROJ string naming a grid file", "+proj=longlat +ellps=GRS80 +nadgrids=/tmp/grid.gsb +no_defs", 0},
        {"missing", QByteArray(), 4326},
        // No definition is that large: the file is not read whole.
        {"oversize", QByteArray("EPSG:3035") + QByteArray(2 * 1024 * 1024, ' '), 4326},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(path(QStringLiteral("roads.prj")));
        if (!c.prj.isNull()) {
            ASSERT_TRUE(writeTextFile(path(QStringLiteral("roads.prj")), c.prj));
        }
        const GisLayerSHP layer(path(QStringLiteral("roads.shp")));
        if (c.epsg < 0) {
            EXPECT_TRUE(isProjected(layer));
        } else if (c.epsg == 0) {
            EXPECT_EQ(layer.coordinateSystem(), nullptr);
        } else {
            EXPECT_EQ(epsgOf(layer), c.epsg);
        }
    }
    // The ".prj" of roads.main.shp is roads.main.prj.
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("roads.main.prj")), "EPSG:3035"));
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("roads.prj")), utm33Esri));
    const GisLayerSHP dotted(path(QStringLiteral("roads.main.shp")));
    EXPECT_EQ(epsgOf(dotted), 3035);
    EXPECT_EQ(dotted.name(), QStringLiteral("roads.main"));
}

TEST_F(GisLayerSHPTest, APrjNamingAFileIsNotFollowed)
{
    // Were the path followed, the layer would pick up the projected system.
    const QString elsewhere = path(QStringLiteral("elsewhere.wkt"));
    ASSERT_TRUE(writeTextFile(elsewhere, utm33Esri));
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("roads.prj")), elsewhere.toUtf8()));
    EXPECT_EQ(GisLayerSHP(path(QStringLiteral("roads.shp"))).coordinateSystem(), nullptr);
}

TEST_F(GisLayerSHPTest, APrjNamingAUrlIsNotFetched)
{
    // A listening socket on the loopback: a fetch would leave a connection waiting.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/utm33.prj").arg(ntohs(address.sin_port));
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("roads.prj")), url.toUtf8()));

    EXPECT_EQ(GisLayerSHP(path(QStringLiteral("roads.shp"))).coordinateSystem(), nullptr);
    pollfd waiting{server, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0);
    ::close(server);
}

// A FIFO at the name or at a side file GDAL reads (".cpg") would block the
// open for good: the layer does not open instead.
TEST_F(GisLayerSHPTest, AFifoAtOrBesideTheShapefileIsNeverOpened)
{
    const auto opens = [](const QString& file) {
        GisLayerSHP layer(file);
        try {
            layer.open();
        } catch (const std::exception&) {
        }
        return layer.isOpen();
    };
    const QString roads = pointsShapefile(QStringLiteral("roads.shp"), 4326);
    EXPECT_TRUE(opens(roads));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("roads.cpg"))).constData(), 0600), 0);
    EXPECT_FALSE(opens(roads));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.shp"))).constData(), 0600), 0);
    EXPECT_FALSE(opens(path(QStringLiteral("pipe.shp"))));
}

TEST_F(GisLayerSHPTest, SavingWgs84DataWritesTheFixedPrj)
{
    const QString source = pointsShapefile(QStringLiteral("wgs.shp"), 4326);
    GisLayerSHP layer(source);
    layer.open();
    const QString copy = path(QStringLiteral("out.shp"));
    ASSERT_EQ(errorOf([&] { layer.saveAs(copy); }), QStringLiteral("<no error>"));
    EXPECT_EQ(fileBytes(path(QStringLiteral("out.prj"))), wgs84Prj);
    EXPECT_EQ(wgs84Prj.size(), 131);
    EXPECT_EQ(readBack(copy).features.size(), 2);
}

TEST_F(GisLayerSHPTest, AProjectedPrjSurvivesASave)
{
    const QString source = pointsShapefile(QStringLiteral("utm.shp"), 32633);
    GisLayerSHP layer(source);
    ASSERT_TRUE(isProjected(layer));
    layer.open();
    const QString copy = path(QStringLiteral("copy.shp"));
    ASSERT_EQ(errorOf([&] { layer.saveAs(copy); }), QStringLiteral("<no error>"));
    const ReadBackLayer copied = readBack(copy);
    EXPECT_EQ(copied.srsAuthorityCode, QStringLiteral("EPSG:32633"));
    EXPECT_EQ(copied.features.size(), 2);
    EXPECT_NE(fileBytes(path(QStringLiteral("copy.prj"))), wgs84Prj);
    EXPECT_TRUE(isProjected(GisLayerSHP(copy)));
}

TEST_F(GisLayerSHPTest, CommittingRewritesThePrj)
{
    const QString source = pointsShapefile(QStringLiteral("wgs.shp"), 4326);
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("wgs.prj")), "EPSG:4326"));
    GisLayerSHP layer(source);
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.deleteProviderFeatureEdit(1));
    ASSERT_TRUE(layer.commitEdit());
    EXPECT_EQ(fileBytes(path(QStringLiteral("wgs.prj"))), wgs84Prj);
    EXPECT_EQ(readBack(source).features.size(), 1);

    const QString projected = pointsShapefile(QStringLiteral("utm.shp"), 32633);
    GisLayerSHP utm(projected);
    utm.open();
    ASSERT_TRUE(utm.beginEdit());
    ASSERT_TRUE(utm.deleteProviderFeatureEdit(2));
    ASSERT_TRUE(utm.commitEdit());
    EXPECT_EQ(readBack(projected).srsAuthorityCode, QStringLiteral("EPSG:32633"));
}

TEST_F(GisLayerSHPTest, ShapesAddedWithoutOpeningAreAppendedInPlace)
{
    const QString source = pointsShapefile(QStringLiteral("wgs.shp"), 4326);
    GisLayerSHP layer(source);
    ASSERT_TRUE(layer.addShape(std::make_unique<Core::Shapes::GisShapePoint>(3.0, 4.0)));
    ASSERT_EQ(errorOf([&] { layer.saveAs(source); }), QStringLiteral("<no error>"));
    EXPECT_EQ(readBack(source).features.size(), 3);
}

TEST_F(GisLayerSHPTest, ByteSizeCountsTheShpAndTheDbf)
{
    const QString shp = path(QStringLiteral("sized.shp"));
    const QString dbf = path(QStringLiteral("sized.dbf"));
    ASSERT_TRUE(writeTextFile(shp, QByteArray(1000, 'x')));
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("sized.shx")), QByteArray(300, 'x')));
    EXPECT_EQ(ShpProbe(shp).sourceByteSize(), 1000);
    ASSERT_TRUE(writeTextFile(dbf, QByteArray(500, 'x')));
    EXPECT_EQ(ShpProbe(shp).sourceByteSize(), 1500);
    ASSERT_TRUE(writeTextFile(shp, QByteArray()));
    EXPECT_EQ(ShpProbe(shp).sourceByteSize(), 500);
    EXPECT_EQ(ShpProbe(path(QStringLiteral("missing.shp"))).sourceByteSize(), 0);
    EXPECT_EQ(ShpProbe(shp).rowIndexForFeatureId(1), 0);
    EXPECT_EQ(ShpProbe(shp).rowIndexForFeatureId(7), 6);
}

} // namespace
} // namespace Vantrel::Formats::Tests
