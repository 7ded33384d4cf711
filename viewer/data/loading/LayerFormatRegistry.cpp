#include "viewer/data/loading/LayerFormatRegistry.h"

#include "formats/gdal/raster/GdalRasterFileProbe.h"
#include "formats/gdal/raster/GisLayerGdalRaster.h"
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
#include "formats/gdal/vector/arrow/GisLayerArrow.h"
#include "formats/gdal/vector/csv/GisLayerCSV.h"
#include "formats/gdal/vector/dxf/GisLayerDXF.h"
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

#include <QFileInfo>

#include <utility>

namespace Vantrel::Viewer::Loading {

namespace {

using Core::Layers::GisLayer;
namespace F = Vantrel::Formats;
namespace RasterFileProbe = F::Common::Gdal::RasterFileProbe;

template <typename Layer>
std::unique_ptr<GisLayer> construct(const QString& path)
{
    return std::make_unique<Layer>(path);
}

LayerFormatEntry row(const char* name, std::initializer_list<const char*> extensions,
                     std::unique_ptr<GisLayer> (*factory)(const QString&))
{
    LayerFormatEntry entry;
    entry.name = QString::fromUtf8(name);
    for (const char* extension : extensions) {
        entry.extensions.append(QString::fromUtf8(extension));
    }
    entry.factory = factory;
    return entry;
}

LayerFormatEntry rasterRow(const char* name, std::initializer_list<const char*> extensions,
                           std::unique_ptr<GisLayer> (*factory)(const QString&))
{
    LayerFormatEntry entry = row(name, extensions, factory);
    entry.raster = true;
    return entry;
}

// The rows that name the formats of GDAL's raster drivers; every other
// raster driver reads through the plain GDAL raster layer.
constexpr std::pair<const char*, const char*> kRasterDriverRows[] = {
    {"GTiff", "TIFF Raster"},     {"COG", "TIFF Raster"},
    {"PNG", "PNG Raster"},        {"JPEG", "JPEG Raster"},
    {"BMP", "BMP Raster"},        {"AAIGrid", "Arc/Info ASCII Grid DEM"},
    {"SRTMHGT", "SRTM HGT DEM"},  {"DTED", "DTED DEM"},
    {"USGSDEM", "USGS DEM"},      {"MrSID", "MrSID Raster"},
};

QList<LayerFormatEntry> buildFormatTable()
{
    const auto geoJson = &construct<F::Vector::GeoJson::GisLayerGeoJSON>;
    return {
        row("Arrow / Feather", {"arrow", "feather", "arrows", "ipc"}, &construct<F::Vector::Arrow::GisLayerArrow>),
        row("Shapefile", {"shp"}, &construct<F::Vector::Shapefile::GisLayerSHP>),
        row("Spreadsheet", {"xlsx", "xls", "ods"}, &construct<F::Vector::Spreadsheet::GisLayerSpreadsheet>),
        row("MIF", {"mif"}, &construct<F::Vector::Mif::GisLayerMIF>),
        row("TAB", {"tab"}, &construct<F::Vector::Tab::GisLayerTAB>),
        row("CSV", {"csv"}, &construct<F::Vector::Csv::GisLayerCSV>),
        row("ESRIJSON", {"json"}, &construct<F::Vector::EsriJson::GisLayerESRIJSON>),
        row("FlatGeobuf", {"fgb"}, &construct<F::Vector::FlatGeobuf::GisLayerFlatGeobuf>),
        row("GeoPackage", {"gpkg"}, &construct<F::Vector::GeoPackage::GisLayerGPKG>),
        row("GeoJSON", {"geojson", "json"}, geoJson),
        row("GeoJSON-NL", {"geojsonl", "geojsons"}, geoJson),
        row("GML", {"gml"}, &construct<F::Vector::Gml::GisLayerGML>),
        row("GPX", {"gpx"}, &construct<F::Vector::Gpx::GisLayerGPX>),
        row("GTFS", {"zip"}, &construct<F::Vector::Gtfs::GisLayerGTFS>),
        row("GeoRSS", {"rss", "atom", "xml"}, &construct<F::Vector::GeoRss::GisLayerGeoRSS>),
        row("JSON-FG", {"jsonfg", "json"}, &construct<F::Vector::JsonFg::GisLayerJSONFG>),
        row("KML/KMZ", {"kml", "kmz"}, &construct<F::Vector::Kml::GisLayerKML>),
        row("MapML", {"mapml"}, &construct<F::Vector::MapML::GisLayerMapML>),
        row("MBTiles", {"mbtiles"}, &construct<F::Vector::MBTiles::GisLayerMBTiles>),
        row("MVT", {"mvt"}, &construct<F::Vector::Mvt::GisLayerMVT>),
        row("OGR VRT", {"vrt", "xml"}, &construct<F::Vector::OgrVrt::GisLayerOGRVRT>),
        row("OSM/PBF", {"osm", "pbf"}, &construct<F::Vector::Osm::GisLayerOSM>),
        row("OpenFileGDB", {"gdb"}, &construct<F::Vector::OpenFileGDB::GisLayerOpenFileGDB>),
        row("Parquet / GeoParquet", {"parquet"}, &construct<F::Vector::Parquet::GisLayerParquet>),
        row("PMTiles", {"pmtiles"}, &construct<F::Vector::PMTiles::GisLayerPMTiles>),
        row("DXF", {"dxf"}, &construct<F::Vector::Dxf::GisLayerDXF>),
        row("SQLite", {"sqlite", "sqlite3", "db"}, &construct<F::Vector::Sqlite::GisLayerSQLite>),
        row("TopoJSON", {"topojson"}, &construct<F::Vector::TopoJson::GisLayerTopoJSON>),
        rasterRow("BMP Raster", {"bmp"}, &construct<F::Raster::Bmp::GisLayerBMP>),
        rasterRow("JPEG Raster", {"jpg", "jpeg"}, &construct<F::Raster::Jpeg::GisLayerJPEG>),
        rasterRow("PNG Raster", {"png"}, &construct<F::Raster::Png::GisLayerPNG>),
        rasterRow("TIFF Raster", {"tif", "tiff"}, &construct<F::Raster::Tiff::GisLayerTIFF>),
        rasterRow("Arc/Info ASCII Grid DEM", {"asc"}, &construct<F::Raster::Dem::GisLayerArcInfoAsciiGrid>),
        rasterRow("SRTM HGT DEM", {"hgt"}, &construct<F::Raster::Dem::GisLayerSrtmHgt>),
        rasterRow("DTED DEM", {"dt0", "dt1", "dt2"}, &construct<F::Raster::Dem::GisLayerDted>),
        rasterRow("USGS DEM", {"dem"}, &construct<F::Raster::Dem::GisLayerUsgsDem>),
        rasterRow("ECW / JPEG2000 Raster", {"ecw", "jp2", "j2k", "j2c", "jpc"},
                  &construct<F::Raster::Ecw::GisLayerECW>),
        rasterRow("MrSID Raster", {"sid"}, &construct<F::Raster::MrSid::GisLayerMrSID>),
        // Found by content only: no suffix of its own.
        rasterRow("GDAL Raster", {}, &construct<F::Common::Gdal::GisLayerGdalRaster>),
    };
}

} // namespace

std::unique_ptr<GisLayer> LayerFormatRegistry::createLayerForPath(const QString& path)
{
    const QString opened = openedPathFor(path);
    const LayerFormatEntry* entry = findFormatForPath(opened);
    if (entry == nullptr) {
        return nullptr;
    }
    return entry->factory(opened);
}

QString LayerFormatRegistry::formatNameForPath(const QString& path)
{
    const LayerFormatEntry* entry = findFormatForPath(openedPathFor(path));
    return entry != nullptr ? entry->name : QStringLiteral("Layer");
}

bool LayerFormatRegistry::isSupportedPath(const QString& path)
{
    return findFormatForPath(openedPathFor(path)) != nullptr;
}

QString LayerFormatRegistry::openedPathFor(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive) != 0 || !info.isFile()
        || F::Vector::Gtfs::GisLayerGTFS::isGtfsPath(path)) {
        return path;
    }
    // A raster's own suffix first: its side files (an ".ovr" among them)
    // may be rasters to GDAL as well.
    const QStringList members = RasterFileProbe::zipMembers(path);
    for (const QString& member : members) {
        const QString suffix = QFileInfo(member).suffix().toLower();
        for (const LayerFormatEntry& entry : formatTable()) {
            if (entry.raster && entry.extensions.contains(suffix)) {
                return member;
            }
        }
    }
    for (const QString& member : members) {
        if (!RasterFileProbe::rasterDriver(member).isEmpty()) {
            return member;
        }
    }
    return path;
}

const LayerFormatEntry* LayerFormatRegistry::findRasterFormatByContent(const QString& path)
{
    const QString driver = RasterFileProbe::rasterDriver(path);
    if (driver.isEmpty()) {
        return nullptr;
    }
    for (const auto& [driverName, rowName] : kRasterDriverRows) {
        if (driver == QLatin1String(driverName)) {
            return findFormatByName(QString::fromUtf8(rowName));
        }
    }
    return findFormatByName(QStringLiteral("GDAL Raster"));
}

const QList<LayerFormatEntry>& LayerFormatRegistry::formatTable()
{
    static const QList<LayerFormatEntry> table = buildFormatTable();
    return table;
}

const LayerFormatEntry* LayerFormatRegistry::findFormatByName(const QString& name)
{
    for (const LayerFormatEntry& entry : formatTable()) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

const LayerFormatEntry* LayerFormatRegistry::findFormatForPath(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();

    if (F::Vector::Mvt::GisLayerMVT::isMvtTilesetRoot(path) || F::Vector::Mvt::GisLayerMVT::isMvtZoomDirectory(path)
        || info.completeSuffix().compare(QStringLiteral("mvt.gz"), Qt::CaseInsensitive) == 0) {
        return findFormatByName(QStringLiteral("MVT"));
    }
    if (F::Vector::Gtfs::GisLayerGTFS::isGtfsPath(path)) {
        return findFormatByName(QStringLiteral("GTFS"));
    }
    if (suffix == QStringLiteral("json")) {
        switch (sniffJsonFormat(path)) {
        case JsonKind::TopoJson:
            return findFormatByName(QStringLiteral("TopoJSON"));
        case JsonKind::JsonFg:
            return findFormatByName(QStringLiteral("JSON-FG"));
        case JsonKind::EsriJson:
            return findFormatByName(QStringLiteral("ESRIJSON"));
        case JsonKind::GeoJson:
        case JsonKind::None:
            break;
        }
        return findFormatByName(QStringLiteral("GeoJSON"));
    }
    if (suffix == QStringLiteral("xml")) {
        switch (sniffXmlFormat(path)) {
        case XmlKind::GeoRss:
            return findFormatByName(QStringLiteral("GeoRSS"));
        case XmlKind::Gml:
            return findFormatByName(QStringLiteral("GML"));
        case XmlKind::OgrVrt:
        case XmlKind::None:
            break;
        }
        return findFormatByName(QStringLiteral("OGR VRT"));
    }
    for (const LayerFormatEntry& entry : formatTable()) {
        if (entry.extensions.contains(suffix)) {
            return &entry;
        }
    }
    // A raster GDAL reads (a ".cog" GeoTIFF among them) loads whatever its suffix.
    return findRasterFormatByContent(path);
}

} // namespace Vantrel::Viewer::Loading
