#include "formats/gdal/vector/osm/GisLayerOSM.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::Osm::GisLayerOSM;

// A café node, a street and a building; `withBuilding` false leaves out the closed way.
QByteArray osmXml(bool withBuilding)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="hand">
  <node id="1" lat="45.0" lon="10.0"><tag k="amenity" v="cafe"/><tag k="name" v="Corner"/></node>
  <node id="2" lat="45.0" lon="10.1"/>
  <node id="3" lat="45.1" lon="10.1"/>
  <node id="4" lat="45.1" lon="10.0"/>
  <node id="5" lat="45.2" lon="10.2"/>
  <way id="10"><nd ref="2"/><nd ref="5"/><tag k="highway" v="residential"/><tag k="name" v="Main Street"/></way>
)";
    if (withBuilding)
        xml += R"(  <way id="11"><nd ref="1"/><nd ref="2"/><nd ref="3"/><nd ref="4"/><nd ref="1"/><tag k="building" v="yes"/></way>
)";
    xml += "</osm>\n";
    return xml;
}

class GisLayerOSMTest : public TemporaryFolderTest {};

TEST_F(GisLayerOSMTest, ListsTheStandardLayersThatHoldFeatures)
{
    const QString file = path(QStringLiteral("town.osm"));
    ASSERT_TRUE(writeTextFile(file, osmXml(true)));
    const auto layers = GisLayerOSM::sourceLayers(file);
    ASSERT_EQ(layers.size(), 3);
    // GDAL's indexes: multilinestrings (2) is empty, other_relations (4) never listed.
    EXPECT_EQ(layers[0].index, 0);
    EXPECT_EQ(layers[0].name, QStringLiteral("points"));
    EXPECT_EQ(layers[1].index, 1);
    EXPECT_EQ(layers[1].name, QStringLiteral("lines"));
    EXPECT_EQ(layers[2].index, 3);
    EXPECT_EQ(layers[2].name, QStringLiteral("multipolygons"));

    const QString withoutBuilding = path(QStringLiteral("street.osm"));
    ASSERT_TRUE(writeTextFile(withoutBuilding, osmXml(false)));
    EXPECT_EQ(GisLayerOSM::sourceLayerNames(withoutBuilding), strings({"points", "lines"}));
}

TEST_F(GisLayerOSMTest, LayerNamesAreComparedIgnoringCase)
{
    // Any dataset GDAL opens is listed by the same rule.
    const QString points = path(QStringLiteral("Points.geojson"));
    ASSERT_TRUE(writeTextFile(points, pointsGeoJson()));
    EXPECT_EQ(GisLayerOSM::sourceLayerNames(points), strings({"Points"}));
    const QString other = path(QStringLiteral("roads.geojson"));
    ASSERT_TRUE(writeTextFile(other, pointsGeoJson()));
    EXPECT_TRUE(GisLayerOSM::sourceLayers(other).isEmpty());
    EXPECT_TRUE(GisLayerOSM::sourceLayers(path(QStringLiteral("missing.osm"))).isEmpty());
}

TEST_F(GisLayerOSMTest, OpensOneSourceLayer)
{
    const QString file = path(QStringLiteral("town.osm"));
    ASSERT_TRUE(writeTextFile(file, osmXml(true)));
    GisLayerOSM layer(file);
    EXPECT_EQ(layer.name(), QStringLiteral("town"));
    ASSERT_NE(layer.coordinateSystem(), nullptr);
    EXPECT_EQ(layer.coordinateSystem()->epsgCode(), 4326);
    layer.setSourceLayerIndex(1);
    ASSERT_EQ(errorOf([&] { layer.open(); }), QStringLiteral("<no error>"));
    // GDAL's OSM driver never counts (-1, taken as 0); the rows are still read.
    EXPECT_EQ(layer.providerFeatureCount(), 0);
    EXPECT_EQ(layer.attributeValueForRow(0, QStringLiteral("name")).toString(), QStringLiteral("Main Street"));
    EXPECT_EQ(layer.attributeValueForRow(0, QStringLiteral("highway")).toString(), QStringLiteral("residential"));
}

} // namespace
} // namespace Vantrel::Formats::Tests
