#include "LoopbackHttpServer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "formats/web/wfs/GisLayerWFS.h"
#include "formats/web/wfs/WfsFeatureReading.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <stdexcept>

using Vantrel::Formats::Raster::Wfs::GisLayerWFS;
using Vantrel::Formats::Web::Testing::LoopbackHttpServer;
namespace Wfs = Vantrel::Formats::Raster::Wfs;

namespace {

TEST(GisLayerWFS, FeatureUrlTable)
{
    struct Case {
        const char* url;
        const char* version;
        const char* type;
        const char* srs;
        const char* format;
        int limit;
        const char* expected;
    };
    const Case cases[] = {
        {"/ows", "", "roads", "", "", 0,
         "/ows?SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=roads&OUTPUTFORMAT=application%2Fjson"},
        {"/ows", "2.0.0", "roads", "EPSG:4326", "", 100,
         "/ows?SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&TYPENAMES=roads&OUTPUTFORMAT=application%2Fjson&SRSNAME=EPSG%3A4326&COUNT=100"},
        {"/ows", "  ", "r", "", "", 5, "/ows?SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=r&OUTPUTFORMAT=application%2Fjson&MAXFEATURES=5"},
        {"/ows", " 2.0.0 ", "r", "", "", 5, "/ows?SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&TYPENAMES=r&OUTPUTFORMAT=application%2Fjson&COUNT=5"},
        {"/ows", "2", "r", "", "", 5, "/ows?SERVICE=WFS&REQUEST=GetFeature&VERSION=2&TYPENAME=r&OUTPUTFORMAT=application%2Fjson&MAXFEATURES=5"},
        {"/ows", "", "r", "  ", "", -5, "/ows?SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=r&OUTPUTFORMAT=application%2Fjson"},
        {"/ows?map=a", "", "ns:r", "", "text/json", 0,
         "/ows?map=a&SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=ns%3Ar&OUTPUTFORMAT=text%2Fjson"},
        {"/ows?", "", "", "", "", 0, "/ows?SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=&OUTPUTFORMAT=application%2Fjson"},
        {"/ows?a=1&", "", "r", "", "", 0, "/ows?a=1&SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=r&OUTPUTFORMAT=application%2Fjson"},
        {"  ", "", "r", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GisLayerWFS::buildFeatureUrl(QString::fromUtf8(c.url), QString::fromUtf8(c.version),
                                               QString::fromUtf8(c.type), QString::fromUtf8(c.srs),
                                               QString::fromUtf8(c.format), c.limit),
                  QString::fromUtf8(c.expected))
            << c.url << " " << c.version;
    }
    EXPECT_EQ(GisLayerWFS::buildGetCapabilitiesUrl(QStringLiteral("/ows"), QString()),
              QStringLiteral("/ows?SERVICE=WFS&REQUEST=GetCapabilities&VERSION=1.1.0"));
}

TEST(GisLayerWFS, ConstructionDefaultsAndSetters)
{
    GisLayerWFS layer(QString(), QStringLiteral("/ows"), QStringLiteral("roads"), QString(), QString(), QString(), -5);
    EXPECT_EQ(layer.name(), QStringLiteral("WFS Layer"));
    EXPECT_EQ(layer.maxFeatures(), 0);
    EXPECT_FALSE(layer.isOpen());
    EXPECT_EQ(layer.count(), 0);
    EXPECT_EQ(layer.path(), layer.featureUrl());
    EXPECT_EQ(layer.coordinateSystem(), nullptr);
    layer.setMaxFeatures(-1);
    EXPECT_EQ(layer.maxFeatures(), 0);
    layer.setTypeName(QStringLiteral(" other "));
    EXPECT_EQ(layer.typeName(), QStringLiteral(" other "));
    EXPECT_TRUE(layer.path().contains(QStringLiteral("TYPENAME=other&")));
    layer.setVersion(QStringLiteral("2.0.0"));
    EXPECT_TRUE(layer.path().contains(QStringLiteral("TYPENAMES=other&")));
    layer.setOutputFormat(QStringLiteral("application/geo+json"));
    EXPECT_TRUE(layer.path().contains(QStringLiteral("OUTPUTFORMAT=application%2Fgeo%2Bjson")));
    layer.setServiceUrl(QStringLiteral("/x"));
    EXPECT_TRUE(layer.path().startsWith(QStringLiteral("/x?")));
    layer.setMaxFeatures(3);
    EXPECT_TRUE(layer.path().endsWith(QStringLiteral("COUNT=3")));
}

TEST(GisLayerWFS, CoordinateSystemFromSrsName)
{
    struct Case {
        const char* srs;
        int epsg; // 0: none
    };
    const Case cases[] = {{"epsg:900913", 3857}, {"EPSG:3857", 3857}, {"crs:84", 4326},
                          {"urn:ogc:def:crs:OGC::CRS84", 4326}, {"EPSG:4326", 4326}, {"EPSG:32633", 32633},
                          {"", 0}, {"   ", 0}};
    for (const Case& c : cases) {
        GisLayerWFS layer(QStringLiteral("w"), QStringLiteral("/ows"), QStringLiteral("r"), QString(),
                          QString::fromUtf8(c.srs), QString(), 0);
        if (c.epsg == 0) {
            EXPECT_EQ(layer.coordinateSystem(), nullptr) << c.srs;
        } else {
            ASSERT_NE(layer.coordinateSystem(), nullptr) << c.srs;
            EXPECT_EQ(layer.coordinateSystem()->epsgCode(), c.epsg) << c.srs;
        }
    }
    GisLayerWFS layer(QStringLiteral("w"), QStringLiteral("/ows"), QStringLiteral("r"), QString(), QString(), QString(), 0);
    layer.setSrsName(QStringLiteral("EPSG:3857"));
    ASSERT_NE(layer.coordinateSystem(), nullptr);
    EXPECT_EQ(layer.coordinateSystem()->epsgCode(), 3857);
}

TEST(WfsFeatureReading, TypeCodesAndMerging)
{
    EXPECT_EQ(Wfs::wfsAttributeType(QJsonValue(true)), 3);
    EXPECT_EQ(Wfs::wfsAttributeType(QJsonValue(3.0000000001)), 1);
    EXPECT_EQ(Wfs::wfsAttributeType(QJsonValue(2.5)), 2);
    EXPECT_EQ(Wfs::wfsAttributeType(QJsonValue(QStringLiteral("1"))), 0);
    EXPECT_EQ(Wfs::wfsAttributeType(QJsonValue()), 0);
    EXPECT_EQ(Wfs::mergeWfsAttributeType(1, 2), 2);
    EXPECT_EQ(Wfs::mergeWfsAttributeType(2, 1), 2);
    EXPECT_EQ(Wfs::mergeWfsAttributeType(1, 3), 0);
    EXPECT_EQ(Wfs::mergeWfsAttributeType(3, 3), 3);
    EXPECT_EQ(Wfs::mergeWfsAttributeType(2, 0), 0);
}

TEST(WfsFeatureReading, BareGeometryAndSingleFeature)
{
    auto doc = QJsonDocument::fromJson(R"({"type":"Point","coordinates":[7,8]})").object();
    auto features = Wfs::readWfsFeatures(doc);
    ASSERT_EQ(features.records.size(), 1u);
    EXPECT_TRUE(features.records[0].attributes.isEmpty());
    EXPECT_TRUE(features.attributeTypes.isEmpty());
    doc = QJsonDocument::fromJson(R"({"type":"feature","geometry":{"type":"Point","coordinates":[1,1]},"properties":{"k":1}})").object();
    features = Wfs::readWfsFeatures(doc);
    ASSERT_EQ(features.records.size(), 1u);
    EXPECT_EQ(features.attributeTypes.value(QStringLiteral("k")), 1);
}

class GisLayerWFSOnLoopback : public ::testing::Test {
protected:
    void SetUp() override { Wfs::wfsDownloadLimits() = Wfs::WfsDownloadLimits(); }
    void TearDown() override { Wfs::wfsDownloadLimits() = Wfs::WfsDownloadLimits(); }
    GisLayerWFS layer(const char* type)
    {
        return GisLayerWFS(QString(), server.baseUrl() + QStringLiteral("/wfs"), QString::fromUtf8(type), QString(),
                           QStringLiteral("EPSG:4326"), QString(), 0);
    }
    LoopbackHttpServer server;
};

TEST_F(GisLayerWFSOnLoopback, OpensMixedCollection)
{
    GisLayerWFS l = layer("mixed");
    l.open();
    EXPECT_TRUE(l.isOpen());
    EXPECT_TRUE(l.lastError().isEmpty());
    EXPECT_FALSE(l.isDirty());
    ASSERT_EQ(l.count(), 3);
    for (int id = 1; id <= 3; ++id)
        ASSERT_NE(l.getShape(id), nullptr);
    EXPECT_EQ(l.getShape(1)->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("x"));
    EXPECT_FALSE(l.getShape(1)->attributes().contains(QStringLiteral("")));
    EXPECT_EQ(l.getShape(3)->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("y"));
    const auto defs = l.attributeDefinitions();
    QStringList names;
    QList<int> types;
    for (const auto& d : defs) {
        names.append(d.name);
        types.append(d.type);
        EXPECT_EQ(d.length, 0);
        EXPECT_EQ(d.decimalCount, 0);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                  QStringLiteral("name")}));
    EXPECT_EQ(types, (QList<int>{2, 0, 1, 0, 0}));
    ASSERT_NE(l.coordinateSystem(), nullptr);
    EXPECT_EQ(l.coordinateSystem()->epsgCode(), 4326);

    ASSERT_EQ(server.requestCount(), 1);
    const auto r = server.requests()[0];
    EXPECT_EQ(r.rawQuery, QByteArray("SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=mixed"
                                     "&OUTPUTFORMAT=application%2Fjson&SRSNAME=EPSG%3A4326"));
    EXPECT_EQ(r.headers.value("accept"), QByteArray("application/geo+json,application/json,text/json,*/*;q=0.8"));
    EXPECT_EQ(r.headers.value("user-agent"), QByteArray("Vantrel/1.0"));

    l.close();
    EXPECT_FALSE(l.isOpen());
    EXPECT_EQ(l.count(), 3);
    EXPECT_NE(l.getShape(2), nullptr);
}

TEST_F(GisLayerWFSOnLoopback, BarePointGivesOneShapeWithoutDefinitions)
{
    GisLayerWFS l = layer("point");
    l.open();
    EXPECT_EQ(l.count(), 1);
    EXPECT_TRUE(l.attributeDefinitions().isEmpty());
}

TEST_F(GisLayerWFSOnLoopback, FailuresLeaveTheLayerEmptyAndClosed)
{
    struct Case {
        const char* type;
        const char* message; // exact, or a prefix when ending in "*"
    };
    const Case cases[] = {
        {"invalid", "Invalid WFS GeoJSON: *"},
        {"array", "Invalid WFS GeoJSON: no error occurred"},
        {"empty", "WFS GeoJSON did not contain readable features."},
        {"error", "Error transferring *"},
        {"blank", "WFS returned an empty response."},
        {"html", "Invalid WFS GeoJSON: *"},
        {"nullgeom", "Invalid GeoJSON: missing geometry type."},
        {"multipoint", "Unsupported GeoJSON geometry type: MultiPoint"},
    };
    // A layer that held features before a failed open holds none after it.
    GisLayerWFS l = layer("mixed");
    l.open();
    ASSERT_EQ(l.count(), 3);
    for (const Case& c : cases) {
        l.setTypeName(QString::fromUtf8(c.type));
        std::string thrown;
        try {
            l.open();
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        const QString expected = QString::fromUtf8(c.message);
        const QString got = QString::fromStdString(thrown);
        if (expected.endsWith(u'*'))
            EXPECT_TRUE(got.startsWith(expected.chopped(1))) << c.type << ": " << thrown;
        else
            EXPECT_EQ(got, expected) << c.type;
        const bool readerError = QByteArray(c.type) == "nullgeom" || QByteArray(c.type) == "multipoint";
        EXPECT_EQ(l.lastError(), readerError ? QString() : got) << c.type;
        EXPECT_EQ(l.count(), 0) << c.type;
        EXPECT_FALSE(l.isOpen()) << c.type;
        EXPECT_TRUE(l.attributeDefinitions().isEmpty()) << c.type;
    }
}

// The time-out message names the URL without its secrets; the request
// itself carried them.
TEST_F(GisLayerWFSOnLoopback, TimeoutMessageIsRedacted)
{
    Wfs::wfsDownloadLimits().timeoutMs = 300;
    QString error;
    const QString url = server.baseUrl() + QStringLiteral("/wfs?token=S3CRET&TYPENAME=hang");
    EXPECT_TRUE(Wfs::downloadWfsBytes(url, &error).isEmpty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Request timed out: "))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("S3CRET")));
    EXPECT_TRUE(error.contains(QStringLiteral("token=***")));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(server.requests()[0].rawQuery.contains("token=S3CRET"));
}

TEST_F(GisLayerWFSOnLoopback, OversizedBodyIsRefused)
{
    Wfs::wfsDownloadLimits().maxBodyBytes = 1024 * 1024;
    QString error;
    EXPECT_TRUE(Wfs::downloadWfsBytes(server.baseUrl() + QStringLiteral("/wfs?TYPENAME=large"), &error).isEmpty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("WFS response is too large: "))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral(" bytes")));
    // Under the default limit the same body arrives whole.
    Wfs::wfsDownloadLimits() = Wfs::WfsDownloadLimits();
    EXPECT_EQ(Wfs::downloadWfsBytes(server.baseUrl() + QStringLiteral("/wfs?TYPENAME=large"), &error).size(),
              8 * 1024 * 1024);
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(GisLayerWFSOnLoopback, UnreachableServiceReportsTheNetworkError)
{
    GisLayerWFS l(QString(), QStringLiteral("  "), QStringLiteral("mixed"), QString(), QString(), QString(), 0);
    EXPECT_THROW(l.open(), std::runtime_error);
    EXPECT_FALSE(l.lastError().isEmpty());
    EXPECT_EQ(l.count(), 0);
}

} // namespace
