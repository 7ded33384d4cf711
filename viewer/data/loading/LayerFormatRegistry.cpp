#include "viewer/data/loading/LayerFormatRegistry.h"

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

namespace Vantrel::Viewer::Loading {

namespace {

using Core::Layers::GisLayer;
namespace F = Vantrel::Formats;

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
        row("BMP Raster", {"bmp"}, &construct<F::Raster::Bmp::GisLayerBMP>),
        row("JPEG Raster", {"jpg", "jpeg"}, &construct<F::Raster::Jpeg::GisLayerJPEG>),
        row("PNG Raster", {"png"}, &construct<F::Raster::Png::GisLayerPNG>),
        row("TIFF Raster", {"tif", "tiff"}, &construct<F::Raster::Tiff::GisLayerTIFF>),
        row("Arc/Info ASCII Grid DEM", {"asc"}, &construct<F::Raster::Dem::GisLayerArcInfoAsciiGrid>),
        row("SRTM HGT DEM", {"hgt"}, &construct<F::Raster::Dem::GisLayerSrtmHgt>),
        row("DTED DEM", {"dt0", "dt1", "dt2"}, &construct<F::Raster::Dem::GisLayerDted>),
        row("USGS DEM", {"dem"}, &construct<F::Raster::Dem::GisLayerUsgsDem>),
        row("ECW / JPEG2000 Raster", {"ecw", "jp2", "j2k", "j2c", "jpc"}, &construct<F::Raster::Ecw::GisLayerECW>),
        row("MrSID Raster", {"sid"}, &construct<F::Raster::MrSid::GisLayerMrSID>),
    };
}

} // namespace

std::unique_ptr<GisLayer> LayerFormatRegistry::createLayerForPath(const QString& path)
{
    const LayerFormatEntry* entry = findFormatForPath(path);
    if (entry == nullptr) {
        return nullptr;
    }
    return entry->factory(path);
}

QString LayerFormatRegistry::formatNameForPath(const QString& path)
{
    const LayerFormatEntry* entry = findFormatForPath(path);
    return entry != nullptr ? entry->name : QStringLiteral("Layer");
}

bool LayerFormatRegistry::isSupportedPath(const QString& path)
{
    return findFormatForPath(path) != nullptr;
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
    return nullptr;
}

} // namespace Vantrel::Viewer::Loading
