#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"

#include "CoordinateSystemTestAccess.h"
#include "FolderOpenWatcher.h"
#include "LocalHttpServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

#include <sys/stat.h>

using Vantrel::Core::CoordinateSystems::CoordinateSystem;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateSystemTestAccess;

namespace {

// US survey foot.
constexpr double kFootUs = 1200.0 / 3937.0;

const char* const kWgs84Geogcs = R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
                                 R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

QString projcs(const char* name, const char* unit)
{
    return QStringLiteral(R"(PROJCS["%1",%2,PROJECTION["Transverse_Mercator"],PARAMETER["central_meridian",9],%3])")
        .arg(QString::fromUtf8(name), QString::fromUtf8(kWgs84Geogcs), QString::fromUtf8(unit));
}

void expectMetersPerUnit(const std::optional<double>& actual, const std::optional<double>& expected)
{
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-12);
    }
}

CoordinateSystem blankSystem()
{
    return CoordinateSystemTestAccess::make(0, QStringLiteral("Blank"), true, QStringLiteral("  \t "));
}

const char* const kProjJson = R"({"type":"GeographicCRS","name":"WGS 84","datum":{"type":"GeodeticReferenceFrame",)"
                              R"("name":"World Geodetic System 1984","ellipsoid":{"name":"WGS 84",)"
                              R"("semi_major_axis":6378137,"inverse_flattening":298.257223563}},)"
                              R"("coordinate_system":{"subtype":"ellipsoidal","axis":[{"name":"Longitude",)"
                              R"("abbreviation":"lon","direction":"east","unit":"degree"},{"name":"Latitude",)"
                              R"("abbreviation":"lat","direction":"north","unit":"degree"}]}})";

} // namespace

TEST(CoordinateSystemFactory, FromEpsgReadsGdalsDescription)
{
    struct Case
    {
        int code;
        bool geographic;
        const char* name;
        std::optional<double> metersPerUnit;
    };
    const Case cases[] = {
        {4326, true, "WGS 84", std::nullopt},
        {4167, true, "NZGD2000", std::nullopt},
        {3857, false, "WGS 84 / Pseudo-Mercator", 1.0},
        {32632, false, "WGS 84 / UTM zone 32N", 1.0},
        {2263, false, "NAD83 / New York Long Island (ftUS)", kFootUs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto system = CoordinateSystemFactory::fromEpsg(c.code);
        ASSERT_TRUE(system);
        EXPECT_EQ(system->epsgCode(), c.code);
        EXPECT_EQ(system->name(), QString::fromUtf8(c.name));
        EXPECT_EQ(system->isGeographic(), c.geographic);
        EXPECT_TRUE(system->definition().startsWith(c.geographic ? QStringLiteral("GEOGCS[") : QStringLiteral("PROJCS[")))
            << system->definition().toStdString();
        expectMetersPerUnit(system->metersPerUnit(), c.metersPerUnit);
    }
}

TEST(CoordinateSystemFactory, FootBasedSystemReportsMetresPerUnit)
{
    const auto system = CoordinateSystemFactory::fromEpsg(2263);
    ASSERT_TRUE(system && system->metersPerUnit());
    EXPECT_NEAR(*system->metersPerUnit(), 0.3048006, 1e-7);
}

TEST(CoordinateSystemFactory, FromEpsgRefusesBadAndUnusableCodes)
{
    // 4978 is geocentric and 5703 vertical: neither geographic nor projected.
    for (const int code : {0, -5, INT_MIN, 999999, 4978, 5703}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(CoordinateSystemFactory::fromEpsg(code));
    }
}

TEST(CoordinateSystemFactory, FromUserInputAcceptsTheFormsGdalKnows)
{
    struct Case
    {
        QString text;
        int epsgCode; // -1: not checked
        bool geographic;
        QString name; // empty: not checked
        std::optional<double> metersPerUnit;
    };
    const auto wkt32632 = CoordinateSystemFactory::fromEpsg(32632);
    ASSERT_TRUE(wkt32632);
    const Case cases[] = {
        {QStringLiteral(" \t EPSG:4326 \n"), 4326, true, QStringLiteral("WGS 84"), std::nullopt},
        {QStringLiteral("urn:ogc:def:crs:EPSG::3857"), 3857, false, QStringLiteral("WGS 84 / Pseudo-Mercator"), 1.0},
        {QStringLiteral("WGS84"), 4326, true, QStringLiteral("WGS 84"), std::nullopt},
        {QStringLiteral("NAD83"), -1, true, QStringLiteral("NAD83"), std::nullopt},
        {QString::fromUtf8(kProjJson), -1, true, QStringLiteral("WGS 84"), std::nullopt},
        {wkt32632->definition(), 32632, false, QStringLiteral("WGS 84 / UTM zone 32N"), 1.0},
        {QStringLiteral("+proj=tmerc +lon_0=10 +ellps=WGS84 +units=m"), 0, false, {}, 1.0},
        {QStringLiteral("+proj=tmerc +lon_0=10 +ellps=WGS84 +units=us-ft"), 0, false, {}, kFootUs},
        // A unit GDAL reports as 0 or less counts as one metre.
        {projcs("zero unit", R"(UNIT["odd",0])"), 0, false, QStringLiteral("zero unit"), 1.0},
        {projcs("negative unit", R"(UNIT["odd",-3])"), 0, false, QStringLiteral("negative unit"), 1.0},
        {projcs("", R"(UNIT["metre",1])"), 0, false, QStringLiteral("Unnamed projected CRS"), 1.0},
        {QString::fromUtf8(kWgs84Geogcs).replace(QStringLiteral("\"WGS 84\",DATUM"), QStringLiteral("\"\",DATUM")), 0,
         true, QStringLiteral("Unnamed geographic CRS"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto system = CoordinateSystemFactory::fromUserInput(c.text);
        ASSERT_TRUE(system);
        if (c.epsgCode >= 0) {
            EXPECT_EQ(system->epsgCode(), c.epsgCode);
        }
        if (!c.name.isEmpty()) {
            EXPECT_EQ(system->name(), c.name);
        }
        EXPECT_EQ(system->isGeographic(), c.geographic);
        EXPECT_FALSE(system->definition().isEmpty());
        expectMetersPerUnit(system->metersPerUnit(), c.metersPerUnit);
    }
}

TEST(CoordinateSystemFactory, FromUserInputRefusesUnusableText)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("   \t\n "),
        QStringLiteral("not a coordinate system"),
        QStringLiteral("EPSG:999999"),
        QStringLiteral("EPSG:4978"),
        QStringLiteral("+proj=geocent +datum=WGS84"),
        QStringLiteral(R"(LOCAL_CS["site",UNIT["metre",1]])"),
        // GDAL would stop at the NUL and read only "EPSG:4326".
        QStringLiteral("EPSG:4326") + QChar(0) + QStringLiteral("EPSG:3857"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(CoordinateSystemFactory::fromUserInput(text));
    }
}

TEST(CoordinateSystemFactory, TextNamingAFileOpensNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto zone32 = CoordinateSystemFactory::fromEpsg(32632);
    ASSERT_TRUE(zone32);
    const QString path = folder.filePath(QStringLiteral("zone32.prj"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zone32->definition().toUtf8());
    }
    // The file's content on its own is a valid system.
    ASSERT_TRUE(CoordinateSystemFactory::fromUserInput(zone32->definition()));

    FolderOpenWatcher watcher(folder.path());
    ASSERT_TRUE(watcher.isValid());
    for (const QString& text : {path, QStringLiteral("  ") + path + QStringLiteral("\n"), QStringLiteral("ESRI::") + path,
                                QStringLiteral("/vsigzip/") + path}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(CoordinateSystemFactory::fromUserInput(text));
        EXPECT_FALSE(watcher.takeAccess());
    }

    // A stored definition that names the file is refused the same way.
    const CoordinateSystem stored = CoordinateSystemTestAccess::make(0, QStringLiteral("Stored"), false, path);
    EXPECT_FALSE(CoordinateSystemFactory::areaOfUse(stored));
    EXPECT_FALSE(CoordinateSystemFactory::areEquivalent(stored, *zone32));
    EXPECT_FALSE(watcher.takeAccess());

    // The watch does see an ordinary read.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.readAll();
    EXPECT_TRUE(watcher.takeAccess());
}

TEST(CoordinateSystemFactory, TextNamingAUrlFetchesNothing)
{
    const auto zone32 = CoordinateSystemFactory::fromEpsg(32632);
    ASSERT_TRUE(zone32);
    LocalHttpServer server(zone32->definition().toUtf8());
    ASSERT_TRUE(server.isListening());
    const QString url = QStringLiteral("http://127.0.0.1:%1/zone32.prj").arg(server.port());
    for (const QString& text : {url, QStringLiteral("/vsicurl/") + url, QStringLiteral("ESRI::") + url}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(CoordinateSystemFactory::fromUserInput(text));
    }
    const CoordinateSystem stored = CoordinateSystemTestAccess::make(0, QStringLiteral("Stored"), false, url);
    EXPECT_FALSE(CoordinateSystemFactory::areaOfUse(stored));
    EXPECT_EQ(server.connections(), 0);
}

TEST(CoordinateSystemFactory, AreEquivalentComparesByCodeFirst)
{
    const auto wgs84 = CoordinateSystemFactory::fromEpsg(4326);
    const auto webMercator = CoordinateSystemFactory::fromEpsg(3857);
    const auto wgs84Text = CoordinateSystemFactory::fromUserInput(QStringLiteral("EPSG:4326"));
    const QString tmercText = QStringLiteral("+proj=tmerc +lon_0=10 +ellps=WGS84 +units=m");
    const auto tmerc = CoordinateSystemFactory::fromUserInput(tmercText);
    const auto tmercAgain = CoordinateSystemFactory::fromUserInput(tmercText);
    ASSERT_TRUE(wgs84 && webMercator && wgs84Text && tmerc && tmercAgain);
    // The code wins over a definition that says otherwise.
    const CoordinateSystem mislabelled =
        CoordinateSystemTestAccess::make(3857, QStringLiteral("Mislabelled"), true, wgs84->definition());
    const CoordinateSystem blank = blankSystem();

    struct Case
    {
        const CoordinateSystem& a;
        const CoordinateSystem& b;
        bool expected;
    };
    const Case cases[] = {
        {*wgs84, *wgs84Text, true},
        {*wgs84, *webMercator, false},
        {*tmerc, *tmercAgain, true},
        {*tmerc, *webMercator, false},
        {mislabelled, *webMercator, true},
        {mislabelled, *wgs84, false},
        {blank, blank, false},
        {blank, *wgs84, false},
        {*wgs84, blank, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CoordinateSystemFactory::areEquivalent(cases[i].a, cases[i].b), cases[i].expected);
    }
}

TEST(CoordinateSystemFactory, AreaOfUseInDegrees)
{
    struct Case
    {
        std::shared_ptr<CoordinateSystem> system;
        double west, south, east, north;
    };
    const Case cases[] = {
        {CoordinateSystemFactory::fromEpsg(32632), 6, 0, 12, 84},
        {CoordinateSystemFactory::fromEpsg(4326), -180, -90, 180, 90},
        // New Zealand crosses the antimeridian (160.6 east to 171.2 west): the longitudes come back swapped.
        {CoordinateSystemFactory::fromEpsg(4167), -171.2, -55.95, 160.6, -25.88},
        // Loaded by its definition when it has no code.
        {std::make_shared<CoordinateSystem>(
             CoordinateSystemTestAccess::make(0, QStringLiteral("By text"), false, QStringLiteral("EPSG:32632"))),
         6, 0, 12, 84},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.system);
        SCOPED_TRACE(c.system->name().toStdString());
        const auto area = CoordinateSystemFactory::areaOfUse(*c.system);
        ASSERT_TRUE(area);
        EXPECT_NEAR(area->xMin(), c.west, 1e-9);
        EXPECT_NEAR(area->yMin(), c.south, 1e-9);
        EXPECT_NEAR(area->xMax(), c.east, 1e-9);
        EXPECT_NEAR(area->yMax(), c.north, 1e-9);
    }
}

TEST(CoordinateSystemFactory, AreaOfUseIsEmptyWithoutRegisteredAreaOrLoad)
{
    const auto tmerc = CoordinateSystemFactory::fromUserInput(QStringLiteral("+proj=tmerc +lon_0=10 +ellps=WGS84"));
    ASSERT_TRUE(tmerc);
    EXPECT_FALSE(CoordinateSystemFactory::areaOfUse(*tmerc));
    EXPECT_FALSE(CoordinateSystemFactory::areaOfUse(blankSystem()));
    EXPECT_FALSE(CoordinateSystemFactory::areaOfUse(
        CoordinateSystemTestAccess::make(999999, QStringLiteral("Unknown"), true, QStringLiteral("EPSG:4326"))));
}

TEST(CoordinateSystemFactory, ProjParametersNamingFilesOpenNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString init = folder.filePath(QStringLiteral("custom"));
    {
        QFile file(init);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<foo> +proj=longlat +datum=WGS84 <>\n");
    }
    const QString grid = folder.filePath(QStringLiteral("grid.gsb"));
    ASSERT_TRUE(QFile::copy(init, grid));
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    FolderOpenWatcher watcher(folder.path());
    ASSERT_TRUE(watcher.isValid());
    const QString texts[] = {
        QStringLiteral("+proj=longlat +init=%1:foo").arg(init),
        QStringLiteral("+init=%1:foo").arg(fifo),
        QStringLiteral("proj=longlat init=%1:foo").arg(init),
        QStringLiteral("+proj=longlat +ellps=WGS84 +nadgrids=%1").arg(grid),
        QStringLiteral("+proj=longlat +ellps=WGS84 +nadgrids=@%1").arg(grid),
        QStringLiteral("+proj=longlat +ellps=WGS84 +nadgrids=@null,%1").arg(fifo),
        QStringLiteral("+proj=longlat +ellps=WGS84 +geoidgrids=%1").arg(grid),
        QStringLiteral("+proj=longlat +ellps=WGS84 +nadgrids=../../grid.gsb"),
        QStringLiteral("+proj=longlat +ellps=WGS84 +nadgrids=https://127.0.0.1/grid.gsb"),
        QStringLiteral(R"(GEOGCS["x",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
                       R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],)"
                       R"(EXTENSION["PROJ4","+proj=longlat +init=%1:foo"]])")
            .arg(init),
        QStringLiteral(R"(GEOGCS["x",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
                       R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],)"
                       R"(EXTENSION["PROJ4","+proj=longlat +ellps=WGS84 +nadgrids=%1"]])")
            .arg(fifo),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(CoordinateSystemFactory::fromUserInput(text));
        EXPECT_FALSE(watcher.takeAccess());
        // Stored definitions are loaded through the same parser.
        const CoordinateSystem stored = CoordinateSystemTestAccess::make(0, QStringLiteral("Stored"), true, text);
        EXPECT_FALSE(CoordinateSystemFactory::areaOfUse(stored));
        EXPECT_FALSE(watcher.takeAccess());
    }

    // Grids PROJ finds in its own folders by bare name, and "@null", still parse.
    for (const QString& text : {QStringLiteral("+proj=longlat +ellps=WGS84 +nadgrids=@null +no_defs"),
                                QStringLiteral("+proj=longlat +ellps=clrk66 +nadgrids=@conus,@null +no_defs")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(CoordinateSystemFactory::fromUserInput(text));
    }
}
