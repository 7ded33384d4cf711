#include "viewer/data/loading/LayerFormatRegistry.h"

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "formats/gdal/raster/ecw/GisLayerECW.h"
#include "formats/gdal/raster/tiff/GisLayerTIFF.h"
#include "formats/gdal/vector/geojson/GisLayerGeoJSON.h"
#include "formats/gdal/vector/gtfs/GisLayerGTFS.h"
#include "formats/gdal/vector/mvt/GisLayerMVT.h"
#include "formats/gdal/vector/openfilegdb/GisLayerOpenFileGDB.h"
#include "formats/gdal/vector/shapefile/GisLayerSHP.h"
#include "formats/gdal/vector/sqlite/GisLayerSQLite.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/loading/LoadingTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Loading::Tests {
namespace {

using Formats::Tests::writeTextFile;

class LayerFormatRegistryTest : public Formats::Tests::TemporaryFolderTest {
protected:
    QString file(const char* name, const QByteArray& content)
    {
        const QString filePath = path(QString::fromUtf8(name));
        EXPECT_TRUE(writeTextFile(filePath, content));
        return filePath;
    }
    QString folder(const QString& name)
    {
        EXPECT_TRUE(QDir(m_dir.path()).mkpath(name));
        return path(name);
    }
};

// Name of the resolved row for a file written with the given content.
struct ContentCase {
    const char* fileName;
    const char* content;
    const char* expected;
};

TEST_F(LayerFormatRegistryTest, ResolvesFilesBySuffixAndContent)
{
    const ContentCase cases[] = {
        {"roads.SHP", "", "Shapefile"},
        {"roads.shp", "", "Shapefile"},
        {"data.GeoJSON", "", "GeoJSON"},
        {"data.geojsonl", "", "GeoJSON-NL"},
        {"data.geojsons", "", "GeoJSON-NL"},
        {"store.db", "", "SQLite"},
        {"store.SQLITE3", "", "SQLite"},
        {"image.jp2", "", "ECW / JPEG2000 Raster"},
        {"image.TIF", "", "TIFF Raster"},
        {"cells.dt1", "", "DTED DEM"},
        {"table.ods", "", "Spreadsheet"},
        {"feather.ipc", "", "Arrow / Feather"},
        {"vrt.vrt", "", "OGR VRT"},
        {"track.gpx", "", "GPX"},
        {"fg.jsonfg", "", "JSON-FG"},
        {"topo.topojson", "", "TopoJSON"},
        {"tiles.mvt", "", "MVT"},
        {"tiles.mvt.gz", "", "MVT"},
        {"tiles.MVT.GZ", "", "MVT"},
        {"any.zip", "not a feed", "GTFS"},
        // JSON content probe.
        {"topo.json", R"({"type":"Topology","objects":{}})", "TopoJSON"},
        {"topolower.json", R"({"type":"topology"})", "TopoJSON"},
        {"fgtime.json", R"({"type":"FeatureCollection","features":[{"type":"Feature","time":null}]})", "JSON-FG"},
        {"fgplace.json", R"({"type":"FeatureCollection","features":[{"type":"Feature","place":null}]})", "JSON-FG"},
        {"fgconf.json", R"({"type":"FeatureCollection","conformsTo":["http://www.opengis.net/spec/ogc-json-fg-1/0.1/conf/core"]})", "JSON-FG"},
        {"fgconf2.json", R"({"conformsTo":[1,"[JSON-FG-core]"]})", "JSON-FG"},
        {"fgtype.json", R"({"featureType":"Road","features":[]})", "JSON-FG"},
        {"fgcrs.json", R"({"coordRefSys":"EPSG:4326"})", "JSON-FG"},
        {"plain.json", R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":null}]})", "GeoJSON"},
        {"feature.json", R"({"type":"feature","geometry":{"type":"Point","coordinates":[1,2]}})", "GeoJSON"},
        {"gc.json", R"({"type":"GeometryCollection","geometries":[]})", "GeoJSON"},
        {"esri.json", R"({"geometryType":"esriGeometryPoint","features":[]})", "ESRIJSON"},
        {"esrisr.json", R"({"spatialReference":{"wkid":4326},"features":[]})", "ESRIJSON"},
        {"esrirings.json", R"({"features":[{"attributes":{},"geometry":{"rings":[[[0,0],[1,0],[1,1],[0,0]]]}}]})", "ESRIJSON"},
        {"esripoint.json", R"({"features":[{"geometry":{"x":1,"y":2}}]})", "ESRIJSON"},
        {"esrifieldsonly.json", R"({"fields":[]})", "GeoJSON"},
        {"nogeometry.json", R"({"features":[{"geometry":{"coordinates":[1,2]}}]})", "GeoJSON"},
        {"emptyfeatures.json", R"({"features":[]})", "GeoJSON"},
        {"empty.json", "", "GeoJSON"},
        {"malformed.json", R"({"type":"Topology")", "GeoJSON"},
        {"array.json", R"([{"type":"Topology"}])", "GeoJSON"},
        {"UPPER.JSON", R"({"type":"Topology"})", "TopoJSON"},
        // XML content probe.
        {"feed.xml", R"(<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom"><title>t</title></feed>)", "GeoRSS"},
        {"feednons.xml", "<feed><title>t</title></feed>", "GeoRSS"},
        {"feedother.xml", R"(<feed xmlns="urn:other"/>)", "OGR VRT"},
        {"rss.xml", R"(<!-- channel --><RSS version="2.0"><channel/></RSS>)", "GeoRSS"},
        {"gml.xml", R"(<wfs:Members xmlns:wfs="urn:x" xmlns="http://www.opengis.net/gml/3.2"/>)", "OGR VRT"},
        {"gmlns.xml", R"(<gml:Thing xmlns:gml="http://www.OpenGIS.net/gml/3.2"/>)", "GML"},
        {"fc.xml", R"(<ogr:FeatureCollection xmlns:ogr="http://ogr.maptools.org/"/>)", "GML"},
        {"vrt.xml", "<OGRVRTDataSource><OGRVRTLayer name=\"a\"/></OGRVRTDataSource>", "OGR VRT"},
        {"other.xml", "<root/>", "OGR VRT"},
        {"malformed.xml", "<<<", "OGR VRT"},
        {"empty.xml", "", "OGR VRT"},
    };
    for (const ContentCase& c : cases) {
        const QString filePath = file(c.fileName, c.content);
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(LayerFormatRegistry::formatNameForPath(filePath), QString::fromUtf8(c.expected));
        EXPECT_TRUE(LayerFormatRegistry::isSupportedPath(filePath));
        EXPECT_NE(LayerFormatRegistry::createLayerForPath(filePath), nullptr);
    }
}

TEST_F(LayerFormatRegistryTest, UnsupportedPathsGiveNoLayer)
{
    const QString paths[] = {
        file("a.b.mvt.gz", ""),
        file("readme.txt", "text"),
        file("noext", ""),
        folder(QStringLiteral("plainfolder")),
        path(QStringLiteral("missing.unknown")),
        QString(),
    };
    for (const QString& unsupported : paths) {
        SCOPED_TRACE(unsupported.toStdString());
        EXPECT_EQ(LayerFormatRegistry::createLayerForPath(unsupported), nullptr);
        EXPECT_EQ(LayerFormatRegistry::formatNameForPath(unsupported), QStringLiteral("Layer"));
        EXPECT_FALSE(LayerFormatRegistry::isSupportedPath(unsupported));
    }
}

TEST_F(LayerFormatRegistryTest, MissingJsonAndXmlFilesResolveToTheirDefaults)
{
    EXPECT_EQ(LayerFormatRegistry::formatNameForPath(path(QStringLiteral("missing.json"))), QStringLiteral("GeoJSON"));
    EXPECT_EQ(LayerFormatRegistry::formatNameForPath(path(QStringLiteral("missing.xml"))), QStringLiteral("OGR VRT"));
    EXPECT_TRUE(LayerFormatRegistry::isSupportedPath(path(QStringLiteral("missing.json"))));
    // A directory named like a JSON file cannot be read either.
    EXPECT_EQ(LayerFormatRegistry::formatNameForPath(folder(QStringLiteral("dir.json"))), QStringLiteral("GeoJSON"));
}

TEST_F(LayerFormatRegistryTest, ConstructsTheRowsLayerClassUnopened)
{
    const QString shp = path(QStringLiteral("roads.SHP"));
    const auto layer = LayerFormatRegistry::createLayerForPath(shp);
    ASSERT_NE(dynamic_cast<Formats::Vector::Shapefile::GisLayerSHP*>(layer.get()), nullptr);
    EXPECT_EQ(static_cast<Core::Layers::GisLayerVector*>(layer.get())->path(), shp);

    EXPECT_NE(dynamic_cast<Formats::Vector::GeoJson::GisLayerGeoJSON*>(
                  LayerFormatRegistry::createLayerForPath(path(QStringLiteral("a.geojsonl"))).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<Formats::Vector::Sqlite::GisLayerSQLite*>(
                  LayerFormatRegistry::createLayerForPath(path(QStringLiteral("a.db"))).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<Formats::Raster::Ecw::GisLayerECW*>(
                  LayerFormatRegistry::createLayerForPath(path(QStringLiteral("a.jp2"))).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<Formats::Raster::Tiff::GisLayerTIFF*>(
                  LayerFormatRegistry::createLayerForPath(path(QStringLiteral("a.tiff"))).get()),
              nullptr);
}

TEST_F(LayerFormatRegistryTest, MvtTilesetRootAndZoomFolder)
{
    const QString root = folder(QStringLiteral("tileset"));
    ASSERT_TRUE(writeTextFile(QDir(root).filePath(QStringLiteral("metadata.json")), R"({"name":"t"})"));
    const QString zoom = folder(QStringLiteral("tileset/3"));
    for (const QString& mvt : {root, zoom}) {
        SCOPED_TRACE(mvt.toStdString());
        EXPECT_EQ(LayerFormatRegistry::formatNameForPath(mvt), QStringLiteral("MVT"));
        EXPECT_NE(dynamic_cast<Formats::Vector::Mvt::GisLayerMVT*>(LayerFormatRegistry::createLayerForPath(mvt).get()),
                  nullptr);
    }
    // The tileset's metadata.json itself is a ".json" path and goes through the probe.
    EXPECT_EQ(LayerFormatRegistry::formatNameForPath(QDir(root).filePath(QStringLiteral("metadata.json"))),
              QStringLiteral("GeoJSON"));
}

TEST_F(LayerFormatRegistryTest, GtfsFeedZipAndFolder)
{
    const QByteArray csv = "id\n1\n";
    const QString zip = path(QStringLiteral("feed.ZIP"));
    ASSERT_TRUE(writeZip(zip, {{QStringLiteral("stops.txt"), csv},
                               {QStringLiteral("routes.txt"), csv},
                               {QStringLiteral("trips.txt"), csv},
                               {QStringLiteral("stop_times.txt"), csv}}));
    const QString feed = folder(QStringLiteral("feed"));
    for (const char* name : {"stops.txt", "routes.txt", "trips.txt", "stop_times.txt"}) {
        ASSERT_TRUE(writeTextFile(QDir(feed).filePath(QString::fromUtf8(name)), csv));
    }
    for (const QString& gtfs : {zip, feed}) {
        SCOPED_TRACE(gtfs.toStdString());
        EXPECT_EQ(LayerFormatRegistry::formatNameForPath(gtfs), QStringLiteral("GTFS"));
        EXPECT_NE(dynamic_cast<Formats::Vector::Gtfs::GisLayerGTFS*>(
                      LayerFormatRegistry::createLayerForPath(gtfs).get()),
                  nullptr);
    }
}

// A raster GDAL recognises loads whatever its suffix, through the row of its
// driver or the plain GDAL raster layer; a zip archive that holds a raster
// (by its suffix first, side files such as an overview after it) opens it
// through GDAL's zip path, and one without stays with the vector formats.
TEST_F(LayerFormatRegistryTest, RastersResolveByContentAndInsideZipArchives)
{
    const QString tif = path(QStringLiteral("scene.tif"));
    ASSERT_TRUE(writeGeoTiff(tif, 16, 8));
    QFile source(tif);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString cog = file("scene.cog", bytes);
    const QString data = path(QStringLiteral("scene.data"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("gdal_translate"),
                                {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("HFA"), tif, data}),
              0);
    const QString zipped = path(QStringLiteral("scene.tiff.zip"));
    ASSERT_TRUE(writeZip(zipped, {{QStringLiteral("scene.tif.ovr"), bytes},
                                  {QStringLiteral("docs/readme.txt"), "about"},
                                  {QStringLiteral("docs/scene.tif"), bytes}}));
    const QString shapes = path(QStringLiteral("shapes.zip"));
    ASSERT_TRUE(writeZip(shapes, {{QStringLiteral("roads.shp"), "not a raster"}, {QStringLiteral("roads.dbf"), ""}}));
    const struct {
        QString path;
        const char* format;
        QString opened;
    } cases[] = {
        {cog, "TIFF Raster", cog},
        {data, "GDAL Raster", data},
        {zipped, "TIFF Raster", QStringLiteral("/vsizip/%1/docs/scene.tif").arg(zipped)},
        {shapes, "GTFS", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(LayerFormatRegistry::formatNameForPath(c.path), QString::fromUtf8(c.format));
        EXPECT_TRUE(LayerFormatRegistry::isSupportedPath(c.path));
        const auto layer = LayerFormatRegistry::createLayerForPath(c.path);
        const auto* raster = dynamic_cast<Formats::Common::Gdal::GisLayerGdalRaster*>(layer.get());
        EXPECT_EQ(raster != nullptr, !c.opened.isEmpty());
        if (raster != nullptr)
            EXPECT_EQ(raster->path(), c.opened);
    }
    EXPECT_NE(dynamic_cast<Formats::Raster::Tiff::GisLayerTIFF*>(LayerFormatRegistry::createLayerForPath(cog).get()),
              nullptr);
}

TEST_F(LayerFormatRegistryTest, FileGeodatabaseFolderResolvesBySuffix)
{
    const QString gdb = folder(QStringLiteral("city.gdb"));
    EXPECT_EQ(LayerFormatRegistry::formatNameForPath(gdb), QStringLiteral("OpenFileGDB"));
    EXPECT_NE(dynamic_cast<Formats::Vector::OpenFileGDB::GisLayerOpenFileGDB*>(
                  LayerFormatRegistry::createLayerForPath(gdb).get()),
              nullptr);
}

TEST_F(LayerFormatRegistryTest, JsonProbeReadsOnlyABoundedPrefix)
{
    // A TopoJSON document padded past the probe limit is not parsed at all:
    // it falls back to the GeoJSON row instead of being read into memory.
    const QString large = path(QStringLiteral("large.json"));
    QFile out(large);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"type":"Topology","pad":")");
    const QByteArray chunk(1024 * 1024, 'x');
    for (qint64 written = 0; written <= LayerFormatRegistry::jsonProbeByteLimit; written += chunk.size()) {
        out.write(chunk);
    }
    out.write(R"("})");
    out.close();
    EXPECT_EQ(LayerFormatRegistry::formatNameForPath(large), QStringLiteral("GeoJSON"));

    // Right at the limit the content still decides.
    const QString atLimit = path(QStringLiteral("atlimit.json"));
    QByteArray content = R"({"type":"Topology","pad":")";
    const QByteArray tail = R"("})";
    content.append(QByteArray(LayerFormatRegistry::jsonProbeByteLimit - content.size() - tail.size(), 'x'));
    content.append(tail);
    ASSERT_EQ(content.size(), LayerFormatRegistry::jsonProbeByteLimit);
    ASSERT_TRUE(writeTextFile(atLimit, content));
    EXPECT_EQ(LayerFormatRegistry::formatNameForPath(atLimit), QStringLiteral("TopoJSON"));
}

TEST_F(LayerFormatRegistryTest, XmlProbeGivesUpOnAnOverlongProlog)
{
    QByteArray content = "<!--";
    content.append(QByteArray(LayerFormatRegistry::xmlProbeByteLimit, ' '));
    content.append("--><rss version=\"2.0\"/>");
    const QString xml = path(QStringLiteral("longprolog.xml"));
    ASSERT_TRUE(writeTextFile(xml, content));
    EXPECT_EQ(LayerFormatRegistry::formatNameForPath(xml), QStringLiteral("OGR VRT"));
}

} // namespace
} // namespace Vantrel::Viewer::Loading::Tests
