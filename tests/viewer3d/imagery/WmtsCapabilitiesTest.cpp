#include "viewer3d/imagery/WmtsCapabilities.h"

#include "support/viewer3d/imagery/ImageryTestServer.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <functional>

using namespace Vantrel3D;
using namespace Qt::StringLiterals;
using ImageryTest::failureOf;
using ImageryTest::nestedXml;
using ImageryTest::WmtsDocument;

namespace {

const QString endpoint = u"https://maps.example.com/wmts"_s;

WmtsImagery wmtsCapabilitiesSource(const QString& url = endpoint)
{
    return ImageryTest::wmtsSource(url);
}

WmtsDocument valid()
{
    WmtsDocument document;
    document.href = endpoint + u"?"_s;
    return document;
}

std::string resolveFailure(const WmtsDocument& document, const WmtsImagery& source = wmtsCapabilitiesSource())
{
    return failureOf([&] { (void)resolveWmtsCapabilities(document.xml(), source); });
}

QString limits(int from, int to)
{
    QString text = u"<TileMatrixSetLimits>"_s;
    for (int z = from; z <= to; ++z) {
        text += u"<TileMatrixLimits><TileMatrix>%1</TileMatrix><MinTileRow>0</MinTileRow><MaxTileRow>%2</MaxTileRow>"
                "<MinTileCol>0</MinTileCol><MaxTileCol>%2</MaxTileCol></TileMatrixLimits>"_s.arg(ImageryTest::matrixId(z))
                    .arg((1 << z) - 1);
    }
    return text + u"</TileMatrixSetLimits>"_s;
}

int elementCount(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    int count = 0;
    while (!reader.atEnd())
        count += reader.readNext() == QXmlStreamReader::StartElement ? 1 : 0;
    return count;
}

} // namespace

TEST(WmtsCapabilities, ValidDocumentFillsCrsAndMatrices)
{
    const WmtsImagery source = wmtsCapabilitiesSource();
    const WmtsImagery resolved = resolveWmtsCapabilities(valid().xml(), source);
    EXPECT_EQ(resolved.crs, u"urn:ogc:def:crs:EPSG::3857"_s);
    ASSERT_EQ(resolved.matrices.keys(), (QList<int>{0, 1, 2, 3, 4}));
    const WmtsTileMatrix& m = resolved.matrices[3];
    EXPECT_EQ(m.identifier, u"EPSG:3857:3"_s);
    EXPECT_EQ(m.matrixWidth, 8);
    EXPECT_EQ(m.maxTileRow, 7);
    EXPECT_EQ(m.maxTileCol, 7);
    EXPECT_DOUBLE_EQ(m.topLeftX, -20037508.3427892);
    EXPECT_DOUBLE_EQ(m.topLeftY, 20037508.3427892);
    // The source passed in stays as it was.
    EXPECT_TRUE(source.matrices.isEmpty());
    EXPECT_EQ(source.crs, u"EPSG:3857"_s);
}

TEST(WmtsCapabilities, DocumentCases)
{
    struct Case {
        const char* name;
        std::function<void(WmtsDocument&)> change;
        const char* message;
    };
    const QString laughs = u"<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                           "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
                           "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
                           "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"_s;
    const int base = elementCount(valid().xml());
    const Case cases[] = {
        {"doctype", [](WmtsDocument& d) { d.prolog = u"<?xml version=\"1.0\"?><!DOCTYPE Capabilities>"_s; },
         "WMTS DTD is unsupported"},
        {"billion laughs", [&](WmtsDocument& d) { d.prolog = laughs, d.layerExtra = u"<Abstract>&lol3;</Abstract>"_s; },
         "WMTS DTD is unsupported"},
        {"entity reference", [](WmtsDocument& d) { d.layerExtra = u"<Abstract>&copy;</Abstract>"_s; },
         "WMTS DTD/entities are unsupported"},
        {"predefined entities", [](WmtsDocument& d) { d.layerExtra = u"<Abstract>&amp;&lt;&#65;</Abstract>"_s; }, ""},
        // Contents is one level below the root.
        {"64 levels", [](WmtsDocument& d) { d.contentsExtra = nestedXml(63); }, ""},
        {"65 levels", [](WmtsDocument& d) { d.contentsExtra = nestedXml(64); }, "WMTS XML tree limit exceeded"},
        {"20000 elements", [&](WmtsDocument& d) { d.contentsExtra = u"<a/>"_s.repeated(20000 - base); }, ""},
        {"20001 elements", [&](WmtsDocument& d) { d.contentsExtra = u"<a/>"_s.repeated(20001 - base); },
         "WMTS XML tree limit exceeded"},
        {"not well formed", [](WmtsDocument& d) { d.layerExtra = u"<Abstract>"_s; }, "Invalid WMTS XML"},
        {"version", [](WmtsDocument& d) { d.version = u"1.1.0"_s; }, "Expected WMTS 1.0.0 capabilities"},
        {"root name", [](WmtsDocument& d) { d.rootName = u"Capability"_s; }, "Expected WMTS 1.0.0 capabilities"},
        {"restful only",
         [](WmtsDocument& d) {
             d.encoding = u"RESTful"_s;
             d.layerExtra = u"<ResourceURL format=\"image/png\" resourceType=\"tile\" "
                            "template=\"https://maps.example.com/wmts/{TileMatrix}/{TileRow}/{TileCol}.png\"/>"_s;
         },
         "WMTS requires an explicitly advertised KVP GetTile endpoint matching the configured URL"},
        {"other host", [](WmtsDocument& d) { d.href = u"https://other.example.com/wmts?"_s; },
         "WMTS requires an explicitly advertised KVP GetTile endpoint matching the configured URL"},
        {"href item the endpoint lacks", [](WmtsDocument& d) { d.href = endpoint + u"?map=roads"_s; },
         "WMTS requires an explicitly advertised KVP GetTile endpoint matching the configured URL"},
        {"second KVP get",
         [](WmtsDocument& d) {
             d.href = u"https://other.example.com/wmts"_s;
             d.operationsExtra = u"</ows:HTTP></ows:DCP><ows:DCP><ows:HTTP><ows:Get xlink:href=\"%1\">"
                                 "<ows:Constraint name=\"GetEncoding\"><ows:AllowedValues><ows:Value> KVP </ows:Value>"
                                 "</ows:AllowedValues></ows:Constraint></ows:Get>"_s.arg(endpoint);
         },
         ""},
        {"two HTTP in a DCP", [](WmtsDocument& d) { d.operationsExtra = u"</ows:HTTP><ows:HTTP>"_s; },
         "Duplicate WMTS element"},
        {"jpeg and png", [](WmtsDocument& d) { d.formats = {u"image/jpeg"_s, u" image/png "_s}; }, ""},
        {"jpeg only", [](WmtsDocument& d) { d.formats = {u"image/jpeg"_s}; },
         "WMTS PNG, style or matrix link is unavailable"},
        {"other style", [](WmtsDocument& d) { d.style = u"dark"_s; }, "WMTS PNG, style or matrix link is unavailable"},
        {"style without identifier", [](WmtsDocument& d) { d.layerExtra = u"<Style/>"_s; }, "Missing WMTS element"},
        {"dimension", [](WmtsDocument& d) { d.layerExtra = u"<Dimension/>"_s; },
         "WMTS dimensions are not supported by this profile"},
        {"dimension in a foreign namespace", [](WmtsDocument& d) { d.layerExtra = u"<Dimension xmlns=\"urn:x\"/>"_s; },
         ""},
        {"second link", [](WmtsDocument& d) { d.layerExtra = u"<TileMatrixSetLink><TileMatrixSet>gm</TileMatrixSet></TileMatrixSetLink>"_s; },
         "Duplicate WMTS matrix link"},
        {"unknown layer",
         [](WmtsDocument& d) { d.layer = u"rivers"_s; }, "WMTS layer or matrix set not found"},
        {"second layer",
         [](WmtsDocument& d) { d.contentsExtra = u"<Layer><ows:Identifier> roads </ows:Identifier></Layer>"_s; },
         "Duplicate WMTS layer"},
        {"layer without identifier", [](WmtsDocument& d) { d.contentsExtra = u"<Layer/>"_s; }, "Missing WMTS element"},
        {"second set",
         [](WmtsDocument& d) { d.contentsExtra = u"<TileMatrixSet><ows:Identifier>gm</ows:Identifier></TileMatrixSet>"_s; },
         "Duplicate WMTS matrix set"},
        {"out of zoom order", [](WmtsDocument& d) { d.zooms = {3, 0, 2, 1}; }, ""},
        {"matrix width 3", [](WmtsDocument& d) { d.widths.insert(2, 3); },
         "WMTS matrix width or duplicate zoom unsupported"},
        {"duplicate zoom", [](WmtsDocument& d) { d.zooms = {0, 1, 1}; },
         "WMTS matrix width or duplicate zoom unsupported"},
        {"matrix width 0", [](WmtsDocument& d) { d.widths.insert(2, 0); },
         "WMTS matrix width or duplicate zoom unsupported"},
        {"second tile width", [](WmtsDocument& d) { d.matrixExtra = u"<TileWidth>256</TileWidth>"_s; },
         "Duplicate WMTS element"},
        {"limits 0..10 of 0..18",
         [](WmtsDocument& d) {
             d.zooms.clear();
             for (int z = 0; z <= 18; ++z)
                 d.zooms.append(z);
             d.linkExtra = limits(0, 10);
         },
         ""},
        {"empty limits", [](WmtsDocument& d) { d.linkExtra = u"<TileMatrixSetLimits/>"_s; },
         "WMTS matrix count must be 1..25"},
        {"limits of an unknown matrix",
         [](WmtsDocument& d) { d.linkExtra = limits(0, 1).replace(u"EPSG:3857:1"_s, u"EPSG:3857:9"_s); },
         "WMTS limits reference an unknown matrix"},
        {"limits twice", [](WmtsDocument& d) { d.linkExtra = limits(1, 1).replace(u"</TileMatrixSetLimits>"_s,
                                                                                  limits(1, 1).mid(21)); },
         "Duplicate WMTS matrix limits"},
        {"limits beyond the matrix", [](WmtsDocument& d) { d.linkExtra = limits(2, 2).replace(u">3<"_s, u">4<"_s); },
         "WMTS matrix limits are invalid"},
        {"negative limit", [](WmtsDocument& d) { d.linkExtra = limits(2, 2).replace(u">0<"_s, u">-1<"_s); },
         "Invalid WMTS integer"},
        {"crs urn", [](WmtsDocument& d) { d.crs = u" urn:ogc:def:crs:EPSG::3857 "_s; }, ""},
        {"crs 900913", [](WmtsDocument& d) { d.crs = u"EPSG:900913"_s; }, "WMTS requires EPSG:3857"},
        {"crs code", [](WmtsDocument& d) { d.crs = u"EPSG:3857"_s; }, ""},
    };
    for (const Case& c : cases) {
        WmtsDocument document = valid();
        c.change(document);
        EXPECT_EQ(resolveFailure(document), c.message) << c.name;
    }
}

TEST(WmtsCapabilities, LimitedMatricesKeepTheirLimits)
{
    WmtsDocument document = valid();
    document.zooms.clear();
    for (int z = 0; z <= 18; ++z)
        document.zooms.append(z);
    document.linkExtra = limits(0, 10).replace(u"<MinTileRow>0</MinTileRow><MaxTileRow>1023</MaxTileRow>"_s,
                                               u"<MinTileRow>5</MinTileRow><MaxTileRow>9</MaxTileRow>"_s);
    const WmtsImagery resolved = resolveWmtsCapabilities(document.xml(), wmtsCapabilitiesSource());
    EXPECT_EQ(resolved.matrices.size(), 11);
    EXPECT_EQ(resolved.matrices.lastKey(), 10);
    EXPECT_EQ(resolved.matrices[10].minTileRow, 5);
    EXPECT_EQ(resolved.matrices[10].maxTileRow, 9);
    EXPECT_EQ(resolved.matrices[10].maxTileCol, 1023);
}

TEST(WmtsCapabilities, EndpointQueryItems)
{
    // The configured endpoint may carry an item of its own that the href lacks.
    WmtsDocument document = valid();
    EXPECT_NO_THROW((void)resolveWmtsCapabilities(document.xml(), wmtsCapabilitiesSource(endpoint + u"?key=abc"_s)));
    document.href = endpoint + u"?key=abc"_s;
    EXPECT_NO_THROW((void)resolveWmtsCapabilities(document.xml(), wmtsCapabilitiesSource(endpoint + u"?key=abc&map=1"_s)));
    EXPECT_EQ(resolveFailure(document, wmtsCapabilitiesSource(endpoint + u"?key=abd"_s)),
              "WMTS requires an explicitly advertised KVP GetTile endpoint matching the configured URL");
}

TEST(WmtsCapabilities, ElementValues)
{
    struct Case {
        const char* name;
        QString from;
        QString to;
        const char* message;
    };
    const Case cases[] = {
        {"width text", u"<MatrixWidth>4</MatrixWidth>"_s, u"<MatrixWidth>four</MatrixWidth>"_s, "Invalid WMTS integer"},
        {"width above int", u"<MatrixWidth>4</MatrixWidth>"_s, u"<MatrixWidth>4294967300</MatrixWidth>"_s,
         "Invalid WMTS integer"},
        {"hex width", u"<MatrixWidth>4</MatrixWidth>"_s, u"<MatrixWidth>0x4</MatrixWidth>"_s, "Invalid WMTS integer"},
        {"no height", u"<MatrixHeight>4</MatrixHeight>"_s, u""_s, "Missing WMTS element"},
        {"scale", u"<ScaleDenominator>"_s, u"<ScaleDenominator>x"_s, "Invalid WMTS number"},
        {"infinite scale", u"<ScaleDenominator>"_s, u"<ScaleDenominator>1e999"_s, "Invalid WMTS number"},
        {"three corner numbers", u"-20037508.3427892 20037508.3427892"_s, u"1 2 3"_s, "Invalid WMTS origin"},
        {"corner text", u"-20037508.3427892 20037508.3427892"_s, u"a b"_s, "Invalid WMTS origin numbers"},
        {"corner spacing", u"-20037508.3427892 20037508.3427892"_s, u"\n -20037508.3427892\t\t20037508.3427892 "_s,
         ""},
        {"no crs", u"<ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>"_s, u""_s,
         "Missing WMTS element"},
        {"second operations block", u"<Contents>"_s, u"<ows:OperationsMetadata/><Contents>"_s,
         "Duplicate WMTS element"},
        {"mismatched tag", u"<Contents>"_s, u"<Other>"_s, "Invalid WMTS XML"},
    };
    for (const Case& c : cases) {
        QString xml = QString::fromUtf8(valid().xml());
        ASSERT_TRUE(xml.contains(c.from)) << c.name;
        xml.replace(c.from, c.to);
        EXPECT_EQ(failureOf([&] { (void)resolveWmtsCapabilities(xml.toUtf8(), wmtsCapabilitiesSource()); }), c.message) << c.name;
    }
    QString xml = QString::fromUtf8(valid().xml());
    xml.replace(u"<Contents>"_s, u"<Other>"_s).replace(u"</Contents>"_s, u"</Other>"_s);
    EXPECT_EQ(failureOf([&] { (void)resolveWmtsCapabilities(xml.toUtf8(), wmtsCapabilitiesSource()); }), "Missing WMTS Contents");
}

TEST(WmtsCapabilities, DocumentSize)
{
    const QByteArray document = valid().xml();
    QByteArray padded = document + QByteArray(2097152 - document.size(), ' ');
    EXPECT_NO_THROW((void)resolveWmtsCapabilities(padded, wmtsCapabilitiesSource()));
    padded.append(' ');
    EXPECT_EQ(failureOf([&] { (void)resolveWmtsCapabilities(padded, wmtsCapabilitiesSource()); }), "WMTS capabilities exceeds 2 MiB");
    EXPECT_EQ(failureOf([] { (void)resolveWmtsCapabilities({}, wmtsCapabilitiesSource()); }), "Invalid WMTS XML");
}
