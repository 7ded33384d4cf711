#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/arrow/GisLayerArrow.h"
#include "formats/gdal/vector/csv/GisLayerCSV.h"
#include "formats/gdal/vector/esrijson/GisLayerESRIJSON.h"
#include "formats/gdal/vector/flatgeobuf/GisLayerFlatGeobuf.h"
#include "formats/gdal/vector/geojson/GisLayerGeoJSON.h"
#include "formats/gdal/vector/geopackage/GisLayerGPKG.h"
#include "formats/gdal/vector/georss/GisLayerGeoRSS.h"
#include "formats/gdal/vector/gml/GisLayerGML.h"
#include "formats/gdal/vector/gpx/GisLayerGPX.h"
#include "formats/gdal/vector/gtfs/GisLayerGTFS.h"
#include "formats/gdal/vector/jsonfg/GisLayerJSONFG.h"
#include "formats/gdal/vector/kml/GisLayerKML.h"
#include "formats/gdal/vector/mapml/GisLayerMapML.h"
#include "formats/gdal/vector/mbtiles/GisLayerMBTiles.h"
#include "formats/gdal/vector/mif/GisLayerMIF.h"
#include "formats/gdal/vector/mvt/GisLayerMVT.h"
#include "formats/gdal/vector/ogrvrt/GisLayerOGRVRT.h"
#include "formats/gdal/vector/openfilegdb/GisLayerOpenFileGDB.h"
#include "formats/gdal/vector/osm/GisLayerOSM.h"
#include "formats/gdal/vector/parquet/GisLayerParquet.h"
#include "formats/gdal/vector/pmtiles/GisLayerPMTiles.h"
#include "formats/gdal/vector/shapefile/GisLayerSHP.h"
#include "formats/gdal/vector/spreadsheet/GisLayerSpreadsheet.h"
#include "formats/gdal/vector/sqlite/GisLayerSQLite.h"
#include "formats/gdal/vector/tab/GisLayerTAB.h"
#include "formats/gdal/vector/topojson/GisLayerTopoJSON.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QFile>
#include <QFileInfo>

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <memory>

namespace Vantrel::Formats::Tests {
namespace {

using namespace Vantrel::Formats::Vector;

// What a freshly constructed layer tells about itself.
struct LayerFacts {
    QString name;
    int epsg = 0;
    bool isOpen = true;
    QString formatName;
    QString channel;
    QString driver;
    QList<QString> sidecars;
};

template <typename Layer>
LayerFacts factsOf(const QString& path)
{
    const ExposedLayer<Layer> layer(path);
    LayerFacts facts;
    facts.name = layer.name();
    facts.epsg = layer.coordinateSystem() != nullptr ? layer.coordinateSystem()->epsgCode() : 0;
    facts.isOpen = layer.isOpen();
    facts.formatName = layer.formatName();
    facts.channel = layer.loadMetricsChannel();
    facts.driver = layer.writebackDriverName();
    facts.sidecars = layer.writebackSidecars();
    return facts;
}

struct FactsCase {
    const char* label;
    LayerFacts (*facts)(const QString&);
    const char* formatName;
    const char* driver; // empty: read-only
    std::initializer_list<const char*> sidecars;
    int epsg = 4326;
};

QString kmlDriver()
{
    GDALAllRegister();
    return GetGDALDriverManager()->GetDriverByName("LIBKML") != nullptr ? QStringLiteral("LIBKML")
                                                                         : QStringLiteral("KML");
}

TEST(VectorFormatLayers, ConstructionNamesTheLayerAndReadsNothing)
{
    const FactsCase cases[] = {
        {"Arrow", &factsOf<Arrow::GisLayerArrow>, "arrow", "Arrow", {".arrow", ".feather", ".arrows", ".ipc"}},
        {"CSV", &factsOf<Csv::GisLayerCSV>, "csv", "CSV", {".csv"}},
        {"ESRIJSON", &factsOf<EsriJson::GisLayerESRIJSON>, "esrijson", "", {}},
        {"FlatGeobuf", &factsOf<FlatGeobuf::GisLayerFlatGeobuf>, "flatgeobuf", "FlatGeobuf", {".fgb"}},
        {"GeoJSON", &factsOf<GeoJson::GisLayerGeoJSON>, "geojson", "GeoJSON", {".geojson", ".json"}},
        {"GeoRSS", &factsOf<GeoRss::GisLayerGeoRSS>, "georss", "GeoRSS", {".rss", ".atom", ".xml"}},
        {"GML", &factsOf<Gml::GisLayerGML>, "gml", "GML", {".gml", ".xsd"}},
        {"GPKG", &factsOf<GeoPackage::GisLayerGPKG>, "geopackage", "GPKG", {".gpkg"}},
        {"GPX", &factsOf<Gpx::GisLayerGPX>, "gpx", "GPX", {".gpx"}},
        {"GTFS", &factsOf<Gtfs::GisLayerGTFS>, "gtfs", "", {}},
        {"JSONFG", &factsOf<JsonFg::GisLayerJSONFG>, "jsonfg", "JSONFG", {".fg.json", ".jsonfg", ".json"}},
        {"KML", &factsOf<Kml::GisLayerKML>, "kml", "@kml", {".kml", ".kmz"}},
        {"MapML", &factsOf<MapML::GisLayerMapML>, "mapml", "MapML", {".mapml"}},
        {"MBTiles", &factsOf<MBTiles::GisLayerMBTiles>, "mbtiles", "MBTiles", {".mbtiles"}},
        {"MIF", &factsOf<Mif::GisLayerMIF>, "mif", "MapInfo File", {".mif", ".mid"}},
        {"MVT", &factsOf<Mvt::GisLayerMVT>, "mvt", "", {}},
        {"OGR_VRT", &factsOf<OgrVrt::GisLayerOGRVRT>, "ogr_vrt", "OGR_VRT", {".vrt", ".xml"}},
        {"OpenFileGDB", &factsOf<OpenFileGDB::GisLayerOpenFileGDB>, "openfilegdb", "OpenFileGDB", {".gdb"}},
        {"OSM", &factsOf<Osm::GisLayerOSM>, "osm", "", {}},
        {"Parquet", &factsOf<Parquet::GisLayerParquet>, "parquet", "Parquet", {".parquet"}},
        {"PMTiles", &factsOf<PMTiles::GisLayerPMTiles>, "pmtiles", "PMTiles", {".pmtiles"}, 3857},
        {"Shapefile", &factsOf<Shapefile::GisLayerSHP>, "shapefile", "ESRI Shapefile",
         {".shp", ".shx", ".dbf", ".prj", ".cpg", ".qix"}},
        {"Spreadsheet", &factsOf<Spreadsheet::GisLayerSpreadsheet>, "spreadsheet", "XLSX", {".xlsx"}},
        {"SQLite", &factsOf<Sqlite::GisLayerSQLite>, "sqlite", "SQLite", {".sqlite", ".sqlite3", ".db"}},
        {"TAB", &factsOf<Tab::GisLayerTAB>, "tab", "MapInfo File", {".tab", ".dat", ".map", ".id", ".ind"}},
        {"TopoJSON", &factsOf<TopoJson::GisLayerTopoJSON>, "topojson", "", {}},
    };
    // The path does not exist: construction must neither read nor fail.
    const QString path = QStringLiteral("/nonexistent-vantrel-folder/roads.geo.json");
    for (const FactsCase& c : cases) {
        SCOPED_TRACE(c.label);
        const LayerFacts facts = c.facts(path);
        EXPECT_EQ(facts.name, QStringLiteral("roads.geo"));
        EXPECT_EQ(facts.epsg, c.epsg);
        EXPECT_FALSE(facts.isOpen);
        EXPECT_EQ(facts.formatName, QLatin1String(c.formatName));
        EXPECT_EQ(facts.channel, QLatin1String(c.formatName) + QStringLiteral(".load"));
        const QString driver = QLatin1String(c.driver) == QLatin1String("@kml") ? kmlDriver() : QLatin1String(c.driver);
        EXPECT_EQ(facts.driver, driver);
        EXPECT_EQ(facts.sidecars, strings(c.sidecars));
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nonexistent-vantrel-folder")));
}

struct RefusalCase {
    const char* label;
    void (*save)(const QString& source, const QString& target, const std::function<void(int)>& progress);
    const char* message;
};

template <typename Layer>
void saveWith(const QString& source, const QString& target, const std::function<void(int)>& progress)
{
    const Layer layer(source);
    if (progress)
        layer.saveAs(target, progress);
    else
        layer.saveAs(target);
}

class ReadOnlyFormats : public TemporaryFolderTest {};

TEST_F(ReadOnlyFormats, SaveAsReportsZeroThrowsAndWritesNothing)
{
    const RefusalCase cases[] = {
        {"ESRIJSON", &saveWith<EsriJson::GisLayerESRIJSON>, "ESRIJSON write is not supported by the GDAL driver."},
        {"GTFS", &saveWith<Gtfs::GisLayerGTFS>, "GTFS write is not supported by the GDAL driver."},
        {"MVT", &saveWith<Mvt::GisLayerMVT>, "MVT write is not supported by this adapter."},
        {"OSM", &saveWith<Osm::GisLayerOSM>, "OSM write is not supported by the GDAL driver."},
        {"TopoJSON", &saveWith<TopoJson::GisLayerTopoJSON>, "TopoJSON write is not supported by the GDAL driver."},
    };
    const QString source = path(QStringLiteral("source.json"));
    ASSERT_TRUE(writeTextFile(source, pointsGeoJson()));
    const QString target = path(QStringLiteral("target.json"));
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.label);
        QList<int> reports;
        EXPECT_EQ(errorOf([&] { c.save(source, target, [&reports](int p) { reports.append(p); }); }),
                  QString::fromUtf8(c.message));
        EXPECT_EQ(reports, QList<int>{0});
        EXPECT_EQ(errorOf([&] { c.save(source, target, {}); }), QString::fromUtf8(c.message));
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_EQ(fileBytes(source), pointsGeoJson());
    }
}

TEST_F(ReadOnlyFormats, LoadMetricSwitchesReachTheLog)
{
    using Core::Common::Logger;
    const QString previousPath = Logger::logPath();
    const Core::Common::LoggingMode previousMode = Logger::mode();
    Logger::resetChannelConfiguration();
    Csv::GisLayerCSV::setLoadMetricsLogEnabled(true);
    EXPECT_TRUE(Logger::isEnabled(QStringLiteral("csv.load")));
    Csv::GisLayerCSV::setLoadMetricsLogEnabled(false);
    EXPECT_FALSE(Logger::isEnabled(QStringLiteral("csv.load")));
    PMTiles::GisLayerPMTiles::setLoadMetricsLogEnabled(true);
    EXPECT_TRUE(Logger::isEnabled(QStringLiteral("pmtiles.load")));
    // One log file serves every channel.
    const QString logFile = path(QStringLiteral("formats.log"));
    Shapefile::GisLayerSHP::setLoadMetricsLogPath(logFile);
    EXPECT_EQ(Logger::logPath(), logFile);
    Logger::setLogPath(previousPath);
    Logger::resetChannelConfiguration();
    Logger::setMode(previousMode);
}

template <typename Layer>
QString openError(const QString& path)
{
    Layer layer(path);
    return errorOf([&] { layer.open(); });
}

// Debian's GDAL has none of these drivers: opening fails naming the path,
// and no other driver reads the files in their place.
TEST_F(ReadOnlyFormats, FormatsWithoutADriverFailToOpen)
{
    QByteArray pmtiles(127, '\0');
    pmtiles.replace(0, 8, QByteArray("PMTiles\x03", 8));
    const struct {
        const char* label;
        const char* fileName;
        QByteArray content;
        QString (*open)(const QString&);
    } cases[] = {
        {"Arrow", "roads.arrow", QByteArray("ARROW1\0\0", 8) + QByteArray(64, '\0'), &openError<Arrow::GisLayerArrow>},
        {"Parquet", "roads.parquet", QByteArray("PAR1") + QByteArray(64, '\0') + QByteArray("PAR1"),
         &openError<Parquet::GisLayerParquet>},
        {"PMTiles", "roads.pmtiles", pmtiles, &openError<PMTiles::GisLayerPMTiles>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = path(QString::fromUtf8(c.fileName));
        ASSERT_TRUE(writeTextFile(file, c.content));
        const QString error = c.open(file);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open vector metadata with GDAL: ") + file)) << error.toStdString();
    }

    // A GTFS folder is handed to GDAL as "GTFS:<folder>".
    const QString feed = path(QStringLiteral("feed"));
    ASSERT_TRUE(QDir().mkpath(feed));
    for (const char* table : {"stops.txt", "routes.txt", "trips.txt", "stop_times.txt"})
        ASSERT_TRUE(writeTextFile(QDir(feed).filePath(QLatin1String(table)), "id\n1\n"));
    ASSERT_TRUE(Gtfs::GisLayerGTFS::isGtfsPath(feed));
    const QString error = openError<Gtfs::GisLayerGTFS>(feed);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open vector metadata with GDAL: ") + feed)) << error.toStdString();
}

} // namespace
} // namespace Vantrel::Formats::Tests
