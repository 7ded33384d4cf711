#include "formats/gdal/vector/jsonfg/GisLayerJSONFG.h"

#include "formats/gdal/vector/mbtiles/GisLayerMBTiles.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::JsonFg::GisLayerJSONFG;

class GisLayerJSONFGTest : public TemporaryFolderTest {};

TEST_F(GisLayerJSONFGTest, NamesPassWithoutOpeningTheFile)
{
    for (const char* name : {"roads.jsonfg", "roads.JSONFG", "roads.fg.json", "roads.FG.JSON", "a.b.jsonfg"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(GisLayerJSONFG::isJsonFgPath(path(QString::fromUtf8(name))));
    }
    for (const char* name : {"roads.geojson", "roads.json", "roads", "roads.fg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(GisLayerJSONFG::isJsonFgPath(path(QString::fromUtf8(name))));
    }
}

TEST_F(GisLayerJSONFGTest, JsonFilesAreSniffedByTheirMembers)
{
    const struct {
        const char* label;
        const char* fileName;
        QByteArray content;
        bool expected;
    } cases[] = {
        {"conformance, any case", "data.json",
         R"({"type":"FeatureCollection","conformsTo":["x",3,"https://example.org/conformance/JSON-FG-1/core"],"features":[]})",
         true},
        {"conformance without the marker", "data.json", R"({"conformsTo":["http://example.com/geojson"],"features":[]})",
         false},
        {"conformsTo not an array", "data.json", R"({"conformsTo":"json-fg"})", false},
        {"null coordRefSys", "data.json", R"({"type":"FeatureCollection","coordRefSys":null,"features":[]})", true},
        {"featureType", "data.json", R"({"featureType":"road"})", true},
        {"xy resolution", "data.json", R"({"xy_coordinate_resolution_place":0.1})", true},
        {"z resolution", "data.json", R"({"z_coordinate_resolution_place":1})", true},
        {"first feature with time", "data.json",
         R"({"features":[{"type":"Feature","time":null,"geometry":null,"properties":{}}]})", true},
        {"first feature with place", "data.json", R"({"features":[{"place":null},{}]})", true},
        {"only the second feature with place", "data.json", R"({"features":[{"type":"Feature"},{"place":null}]})",
         false},
        {"first feature not an object", "data.json", R"({"features":[1,{"place":null}]})", false},
        {"plain GeoJSON", "data.json", pointsGeoJson(), false},
        {"array", "data.json", R"([{"coordRefSys":null}])", false},
        {"not JSON", "data.json", "coordRefSys", false},
        {"JSON-FG named .geojson", "data.geojson", R"({"coordRefSys":null})", false},
        {"upper-case suffix", "DATA.JSON", R"({"coordRefSys":null})", true},
        {"city.roads.fg.json is sniffed", "city.roads.fg.json", R"({"type":"FeatureCollection"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = path(QString::fromUtf8(c.fileName));
        ASSERT_TRUE(writeTextFile(file, c.content));
        EXPECT_EQ(GisLayerJSONFG::isJsonFgPath(file), c.expected);
        QFile::remove(file);
    }
    EXPECT_FALSE(GisLayerJSONFG::isJsonFgPath(path(QStringLiteral("missing.json"))));
}

TEST_F(GisLayerJSONFGTest, OversizeJsonIsNotSniffed)
{
    // A marker up front, then padding past the sniffing bound.
    QByteArray content = R"({"coordRefSys":null,"padding":")";
    content.append(QByteArray(9 * 1024 * 1024, 'x'));
    content.append("\"}");
    const QString file = path(QStringLiteral("big.json"));
    ASSERT_TRUE(writeTextFile(file, content));
    EXPECT_FALSE(GisLayerJSONFG::isJsonFgPath(file));
}

TEST_F(GisLayerJSONFGTest, OnlyTheJsonFgDriverMayListLayers)
{
    const QString file = path(QStringLiteral("points.json"));
    ASSERT_TRUE(writeTextFile(file, pointsGeoJson()));
    // Debian's GDAL has no JSON-FG driver, and the GeoJSON driver may not stand in.
    EXPECT_TRUE(GisLayerJSONFG::sourceLayers(file).isEmpty());
    EXPECT_TRUE(GisLayerJSONFG::sourceLayerNames(file).isEmpty());
    const auto layers = Vector::MBTiles::GisLayerMBTiles::sourceLayers(file);
    ASSERT_EQ(layers.size(), 1);
    EXPECT_EQ(layers.first().index, 0);
    EXPECT_EQ(layers.first().name, QStringLiteral("points"));
}

TEST_F(GisLayerJSONFGTest, OpeningLeavesTheDriverChoiceToGdal)
{
    // Without a JSON-FG driver GDAL reads the document as GeoJSON.
    const QString file = path(QStringLiteral("roads.fg.json"));
    ASSERT_TRUE(writeTextFile(file, pointsGeoJson()));
    GisLayerJSONFG layer(file);
    ASSERT_EQ(errorOf([&] { layer.open(); }), QStringLiteral("<no error>"));
    EXPECT_EQ(layer.providerFeatureCount(), 3);
    EXPECT_EQ(layer.name(), QStringLiteral("roads.fg"));
}

} // namespace
} // namespace Vantrel::Formats::Tests
