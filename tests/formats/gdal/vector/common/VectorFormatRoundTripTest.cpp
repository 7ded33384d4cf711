#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include "formats/gdal/vector/csv/GisLayerCSV.h"
#include "formats/gdal/vector/flatgeobuf/GisLayerFlatGeobuf.h"
#include "formats/gdal/vector/geojson/GisLayerGeoJSON.h"
#include "formats/gdal/vector/geopackage/GisLayerGPKG.h"
#include "formats/gdal/vector/georss/GisLayerGeoRSS.h"
#include "formats/gdal/vector/gml/GisLayerGML.h"
#include "formats/gdal/vector/gpx/GisLayerGPX.h"
#include "formats/gdal/vector/kml/GisLayerKML.h"
#include "formats/gdal/vector/mapml/GisLayerMapML.h"
#include "formats/gdal/vector/mbtiles/GisLayerMBTiles.h"
#include "formats/gdal/vector/mif/GisLayerMIF.h"
#include "formats/gdal/vector/openfilegdb/GisLayerOpenFileGDB.h"
#include "formats/gdal/vector/shapefile/GisLayerSHP.h"
#include "formats/gdal/vector/spreadsheet/GisLayerSpreadsheet.h"
#include "formats/gdal/vector/sqlite/GisLayerSQLite.h"
#include "formats/gdal/vector/tab/GisLayerTAB.h"
#include "tests/formats/gdal/support/ShapeCoordinates.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Vantrel::Formats::Tests {
namespace {

using namespace Vantrel::Formats::Vector;
using Common::Gdal::GisLayerGdalVector;

template <typename Layer>
std::unique_ptr<GisLayerGdalVector> make(const QString& path)
{
    return std::make_unique<Layer>(path);
}

template <typename Layer>
void save(const GisLayerGdalVector& layer, const QString& target)
{
    static_cast<const Layer&>(layer).saveAs(target);
}

struct RoundTripCase {
    const char* label;
    const char* fileName; // fixture; the copy is "copy" with the same suffix
    QStringList translate; // ogr2ogr arguments
    std::unique_ptr<GisLayerGdalVector> (*make)(const QString&);
    void (*save)(const GisLayerGdalVector&, const QString&);
    QStringList fields;        // present, compared ignoring case
    bool webMercator = false;  // tiles are read back in EPSG:3857
    // The layer asks GDAL for this format's extent without forcing a scan,
    // and the driver cannot tell it without one: the extent is not checked.
    bool noCheapExtent = false;
};

struct Bounds {
    double values[4] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    void add(double x, double y)
    {
        values[0] = std::min(values[0], x);
        values[1] = std::min(values[1], y);
        values[2] = std::max(values[2], x);
        values[3] = std::max(values[3], y);
    }
};

// Spherical Web Mercator of the fixture's bounds.
void expectedBounds(bool webMercator, double out[4])
{
    constexpr double radius = 6378137.0;
    constexpr double pi = 3.14159265358979323846;
    for (int i = 0; i < 4; ++i) {
        const double degrees = pointsExtent[i];
        if (!webMercator)
            out[i] = degrees;
        else if (i % 2 == 0)
            out[i] = radius * degrees * pi / 180.0;
        else
            out[i] = radius * std::log(std::tan(pi / 4.0 + degrees * pi / 360.0));
    }
}

bool hasField(const QList<QString>& names, const QString& wanted)
{
    return std::any_of(names.begin(), names.end(),
                       [&wanted](const QString& name) { return name.compare(wanted, Qt::CaseInsensitive) == 0; });
}

// Geometry bounds of what OGR reads back; from the x/y fields when the
// format keeps no geometry (spreadsheets, CSV).
Bounds boundsOf(const ReadBackLayer& layer)
{
    Bounds bounds;
    for (const ReadBackFeature& feature : layer.features) {
        if (!feature.wkt.isEmpty()) {
            const QList<double> numbers = numbersIn(feature.wkt);
            for (qsizetype i = 0; i + 1 < numbers.size(); i += 2)
                bounds.add(numbers[i], numbers[i + 1]);
        } else {
            bounds.add(feature.field(QStringLiteral("x")).toDouble(), feature.field(QStringLiteral("y")).toDouble());
        }
    }
    return bounds;
}

QList<QString> fieldNamesOf(const ReadBackLayer& layer)
{
    QList<QString> names;
    for (const auto& field : layer.fieldTypes)
        names.append(field.first);
    return names;
}

QList<QString> fieldNamesOf(const GisLayerGdalVector& layer)
{
    QList<QString> names;
    for (const auto& definition : layer.attributeDefinitions())
        names.append(definition.name);
    return names;
}

class VectorFormatRoundTrip : public TemporaryFolderTest {};

TEST_F(VectorFormatRoundTrip, EveryWritableFormatOpensAndSavesTheSameFeatures)
{
    const QStringList common = strings({"name", "value"});
    const RoundTripCase cases[] = {
        {"GeoJSON", "points.geojson", strings({"-f", "GeoJSON"}), &make<GeoJson::GisLayerGeoJSON>,
         &save<GeoJson::GisLayerGeoJSON>, common, false, true},
        {"GPKG", "points.gpkg", strings({"-f", "GPKG"}), &make<GeoPackage::GisLayerGPKG>,
         &save<GeoPackage::GisLayerGPKG>, common},
        {"Shapefile", "points.shp", strings({"-f", "ESRI Shapefile"}), &make<Shapefile::GisLayerSHP>,
         &save<Shapefile::GisLayerSHP>, common},
        {"FlatGeobuf", "points.fgb", strings({"-f", "FlatGeobuf"}), &make<FlatGeobuf::GisLayerFlatGeobuf>,
         &save<FlatGeobuf::GisLayerFlatGeobuf>, common},
        {"GML", "points.gml", strings({"-f", "GML"}), &make<Gml::GisLayerGML>, &save<Gml::GisLayerGML>, common},
        // GPX and GeoRSS keep only their own schema's fields.
        {"GPX", "points.gpx", strings({"-f", "GPX", "-select", "name"}), &make<Gpx::GisLayerGPX>,
         &save<Gpx::GisLayerGPX>, strings({"name"})},
        {"KML", "points.kml", strings({"-f", "KML"}), &make<Kml::GisLayerKML>, &save<Kml::GisLayerKML>, common},
        {"MIF", "points.mif", strings({"-f", "MapInfo File"}), &make<Mif::GisLayerMIF>, &save<Mif::GisLayerMIF>,
         common},
        {"TAB", "points.tab", strings({"-f", "MapInfo File"}), &make<Tab::GisLayerTAB>, &save<Tab::GisLayerTAB>,
         common},
        {"CSV", "points.csv", strings({"-f", "CSV"}), &make<Csv::GisLayerCSV>, &save<Csv::GisLayerCSV>, common},
        {"SQLite", "points.sqlite", strings({"-f", "SQLite", "-dsco", "SPATIALITE=YES"}), &make<Sqlite::GisLayerSQLite>,
         &save<Sqlite::GisLayerSQLite>, common},
        {"GeoRSS", "points.rss", strings({"-f", "GeoRSS", "-sql", "SELECT name AS title FROM source"}),
         &make<GeoRss::GisLayerGeoRSS>, &save<GeoRss::GisLayerGeoRSS>, strings({"title"})},
        {"MapML", "points.mapml", strings({"-f", "MapML"}), &make<MapML::GisLayerMapML>,
         &save<MapML::GisLayerMapML>, common},
        {"OpenFileGDB", "points.gdb", strings({"-f", "OpenFileGDB"}), &make<OpenFileGDB::GisLayerOpenFileGDB>,
         &save<OpenFileGDB::GisLayerOpenFileGDB>, common},
        {"MBTiles", "points.mbtiles", strings({"-f", "MBTiles", "-dsco", "MAXZOOM=10"}),
         &make<MBTiles::GisLayerMBTiles>, &save<MBTiles::GisLayerMBTiles>, common, true},
        {"XLSX", "points.xlsx", strings({"-f", "XLSX"}), &make<Spreadsheet::GisLayerSpreadsheet>,
         &save<Spreadsheet::GisLayerSpreadsheet>, common},
        {"ODS", "points.ods", strings({"-f", "ODS"}), &make<Spreadsheet::GisLayerSpreadsheet>,
         &save<Spreadsheet::GisLayerSpreadsheet>, common},
    };

    const QString source = path(QStringLiteral("source.geojson"));
    ASSERT_TRUE(writeTextFile(source, pointsGeoJson()));
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString fixture = path(QString::fromUtf8(c.fileName));
        ASSERT_TRUE(translateVector(source, fixture, c.translate));
        // Tiles are quantised to the tile grid: a few metres at zoom 10.
        const double tolerance = c.webMercator ? 200.0 : 1e-6;
        double expected[4];
        expectedBounds(c.webMercator, expected);

        const std::unique_ptr<GisLayerGdalVector> layer = c.make(fixture);
        ASSERT_EQ(errorOf([&] { layer->open(); }), QStringLiteral("<no error>"));
        EXPECT_TRUE(layer->isOpen());
        EXPECT_EQ(layer->providerFeatureCount(), 3);
        for (const QString& field : c.fields)
            EXPECT_TRUE(hasField(fieldNamesOf(*layer), field)) << field.toStdString();
        const Core::Shapes::GisExtent extent = layer->extent();
        if (!c.noCheapExtent) {
            ASSERT_FALSE(extent.isEmpty());
            EXPECT_NEAR(extent.xMin(), expected[0], tolerance);
            EXPECT_NEAR(extent.yMin(), expected[1], tolerance);
            EXPECT_NEAR(extent.xMax(), expected[2], tolerance);
            EXPECT_NEAR(extent.yMax(), expected[3], tolerance);
        }

        const QString copy = path(QStringLiteral("copy.") + QFileInfo(fixture).suffix());
        const QByteArray sourceBytes = QFileInfo(fixture).isFile() ? fileBytes(fixture) : QByteArray();
        ASSERT_EQ(errorOf([&] { c.save(*layer, copy); }).toStdString(), "<no error>");
        if (!sourceBytes.isEmpty()) {
            EXPECT_EQ(fileBytes(fixture), sourceBytes);
        }

        const ReadBackLayer copied = readBack(copy);
        ASSERT_TRUE(copied.ok);
        ASSERT_EQ(copied.features.size(), 3);
        for (const QString& field : c.fields)
            EXPECT_TRUE(hasField(fieldNamesOf(copied), field)) << field.toStdString();
        const Bounds bounds = boundsOf(copied);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(bounds.values[i], expected[i], tolerance) << "bound " << i;
        // KML reads "name" back as "Name".
        QString nameField = c.fields.first();
        for (const QString& field : fieldNamesOf(copied)) {
            if (field.compare(nameField, Qt::CaseInsensitive) == 0)
                nameField = field;
        }
        QStringList names;
        for (const ReadBackFeature& feature : copied.features)
            names.append(feature.field(nameField));
        names.sort();
        EXPECT_EQ(names, strings({"alpha", "beta", "gamma"}));
    }
}

} // namespace
} // namespace Vantrel::Formats::Tests
