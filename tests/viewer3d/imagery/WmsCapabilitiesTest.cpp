#include "viewer3d/imagery/WmsCapabilities.h"

#include "tests/viewer3d/NotCancelled.h"
#include "support/viewer3d/imagery/ImageryTestServer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <functional>

using namespace Vantrel3D;
using namespace Qt::StringLiterals;
using ImageryTest::failureOf;
using ImageryTest::nestedXml;
using ImageryTest::WmsDocument;

namespace {

using Vantrel3DTest::notCancelled;

WmsImagery wmsCapabilitiesSource(const QString& endpoint = u"https://maps.example.com/wms"_s)
{
    return ImageryTest::wmsSource(endpoint);
}

QString layer(const QString& attributes, const QString& inside)
{
    return u"<Layer%1>%2</Layer>"_s.arg(attributes, inside);
}

} // namespace

TEST(WmsCapabilities, DocumentCases)
{
    const QString roads = u"<Name>roads</Name>"_s;
    const QString crs = u"<CRS>EPSG:3857</CRS>"_s;
    struct Case {
        const char* name;
        std::function<void(WmsDocument&, WmsImagery&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"valid", [](WmsDocument&, WmsImagery&) {}, ""},
        {"inherited style", [](WmsDocument&, WmsImagery& s) { s.style = u"default"_s; }, ""},
        {"style not advertised", [](WmsDocument&, WmsImagery& s) { s.style = u"dark"_s; },
         "Selected WMS style is not advertised"},
        {"style of a sibling",
         [&](WmsDocument& d, WmsImagery& s) {
             s.style = u"dark"_s;
             d.layers = layer({}, crs + layer({}, u"<Name>other</Name><Style><Name>dark</Name></Style>"_s) +
                                      layer({}, roads));
         },
         "Selected WMS style is not advertised"},
        {"no CRS anywhere", [&](WmsDocument& d, WmsImagery&) { d.layers = layer({}, layer({}, roads)); },
         "Selected WMS layer does not advertise EPSG:3857"},
        {"CRS only below", [&](WmsDocument& d, WmsImagery&) { d.layers = layer({}, roads + layer({}, crs)); },
         "Selected WMS layer does not advertise EPSG:3857"},
        {"foreign root namespace", [](WmsDocument& d, WmsImagery&) { d.ns = u"http://www.opengis.net/wmts/1.0"_s; },
         "Expected WMS 1.3.0 capabilities"},
        {"version 1.1.1", [](WmsDocument& d, WmsImagery&) { d.version = u"1.1.1"_s; }, "Expected WMS 1.3.0 capabilities"},
        {"root name", [](WmsDocument& d, WmsImagery&) { d.rootName = u"WMT_MS_Capabilities"_s; },
         "Expected WMS 1.3.0 capabilities"},
        {"two layers named alike",
         [&](WmsDocument& d, WmsImagery&) { d.layers = layer({}, crs + layer({}, roads) + layer({}, roads)); },
         "WMS layer is missing or ambiguous"},
        {"layer missing", [](WmsDocument&, WmsImagery& s) { s.layer = u"rivers"_s; },
         "WMS layer is missing or ambiguous"},
        {"name in a foreign namespace",
         [&](WmsDocument& d, WmsImagery&) {
             d.layers = layer({}, crs + layer({}, u"<Name xmlns=\"urn:x\">roads</Name>"_s));
         },
         "WMS layer is missing or ambiguous"},
        {"fixedWidth 512", [&](WmsDocument& d, WmsImagery&) { d.layers = layer(u" fixedWidth=\"512\""_s, crs + roads); },
         "WMS layer requires a different image size"},
        {"inherited fixedHeight 300",
         [&](WmsDocument& d, WmsImagery&) { d.layers = layer(u" fixedHeight=\"300\""_s, crs + layer({}, roads)); },
         "WMS layer requires a different image size"},
        {"fixed 256 and 0",
         [&](WmsDocument& d, WmsImagery&) {
             d.layers = layer(u" fixedWidth=\"256\" fixedHeight=\"0\""_s, crs + roads);
         },
         ""},
        {"fixed size text", [&](WmsDocument& d, WmsImagery&) { d.layers = layer(u" fixedWidth=\"wide\""_s, crs + roads); },
         "Invalid WMS fixed size"},
        {"negative fixed size", [&](WmsDocument& d, WmsImagery&) { d.layers = layer(u" fixedWidth=\"-1\""_s, crs + roads); },
         "Invalid WMS fixed size"},
        {"noSubsets yes", [&](WmsDocument& d, WmsImagery&) { d.layers = layer(u" noSubsets=\"yes\""_s, crs + roads); },
         "Invalid WMS noSubsets flag"},
        {"noSubsets 1 inherited",
         [&](WmsDocument& d, WmsImagery&) { d.layers = layer(u" noSubsets=\"1\""_s, crs + layer({}, roads)); },
         "WMS layer does not allow tile subsets"},
        {"noSubsets cleared below",
         [&](WmsDocument& d, WmsImagery&) {
             d.layers = layer(u" noSubsets=\"true\""_s, crs + layer(u" noSubsets=\"false\""_s, roads));
         },
         ""},
        {"no png", [](WmsDocument& d, WmsImagery&) { d.formats = {u"image/jpeg"_s, u"image/png; mode=8bit"_s}; },
         "WMS service does not advertise image/png"},
        {"no layers", [](WmsDocument& d, WmsImagery&) { d.layers.clear(); }, "WMS layer is missing or ambiguous"},
        {"doctype", [](WmsDocument& d, WmsImagery&) { d.prolog = u"<!DOCTYPE WMS_Capabilities SYSTEM \"x.dtd\">"_s; },
         "WMS DTD is not supported"},
        {"entity", [](WmsDocument& d, WmsImagery&) { d.capabilityExtra = u"<Note>&nbsp;</Note>"_s; },
         "WMS DTD/entities are not supported"},
        {"65 levels", [](WmsDocument& d, WmsImagery&) { d.capabilityExtra = nestedXml(64); },
         "WMS capabilities tree limit exceeded"},
        {"64 levels", [](WmsDocument& d, WmsImagery&) { d.capabilityExtra = nestedXml(63); }, ""},
        {"20001 elements", [](WmsDocument& d, WmsImagery&) { d.capabilityExtra = u"<a/>"_s.repeated(20001); },
         "WMS capabilities tree limit exceeded"},
        {"broken", [](WmsDocument& d, WmsImagery&) { d.capabilityExtra = u"<a>"_s; }, "Invalid WMS capabilities XML"},
        {"settings first", [](WmsDocument& d, WmsImagery& s) { d.version = u"1.1.1"_s, s.crs = u"EPSG:4326"_s; },
         "WMS imagery currently requires EPSG:3857"},
    };
    for (const Case& c : cases) {
        WmsDocument document;
        WmsImagery s = wmsCapabilitiesSource();
        c.change(document, s);
        EXPECT_EQ(failureOf([&] { checkWmsCapabilities(document.xml(), s); }), c.message) << c.name;
    }
}

TEST(WmsCapabilities, MissingRequestParts)
{
    struct Case {
        QString from;
        QString to;
        const char* message;
    };
    const Case cases[] = {
        {u"<GetMap>"_s, u"<GetFeatureInfo>"_s, "WMS GetMap is unavailable"},
        {u"<Request>"_s, u"<Requests>"_s, "Missing WMS Request"},
        {u"<Capability>"_s, u"<Capabilities>"_s, "Missing WMS Capability"},
    };
    for (const Case& c : cases) {
        QString xml = QString::fromUtf8(WmsDocument().xml());
        xml.replace(c.from, c.to);
        xml.replace(QString(c.from).insert(1, u'/'), QString(c.to).insert(1, u'/'));
        EXPECT_EQ(failureOf([&] { checkWmsCapabilities(xml.toUtf8(), wmsCapabilitiesSource()); }), c.message) << c.to.toStdString();
    }
}

TEST(WmsCapabilities, BodySize)
{
    const QByteArray document = WmsDocument().xml();
    QByteArray padded = document + QByteArray(2097152 - document.size(), '\n');
    EXPECT_NO_THROW(checkWmsCapabilities(padded, wmsCapabilitiesSource()));
    EXPECT_EQ(failureOf([&] { checkWmsCapabilities(QByteArray(3 * 1024 * 1024, ' '), wmsCapabilitiesSource()); }),
              "WMS capabilities exceeds 2 MiB");
}

namespace {

class WmsValidationTest : public ::testing::Test {
protected:
    QTemporaryDir cache;
    ImageryTest::ImageryServer server;
    WmsDocument document;

    void SetUp() override
    {
        server.wmsDocument = [this] { return document.xml(); };
    }
};

} // namespace

TEST_F(WmsValidationTest, OverLoopback)
{
    EXPECT_NO_THROW(validateWmsImagerySource(wmsCapabilitiesSource(server.url(u"/wms?map=a"_s).toString()), notCancelled, cache.path()));
    EXPECT_EQ(failureOf([&] { validateWmsImagerySource(wmsCapabilitiesSource(server.url(u"/huge"_s).toString()), notCancelled,
                                                       cache.path()); }),
              "Network tile declared size exceeds limit");
    WmsImagery rivers = wmsCapabilitiesSource(server.url(u"/wms"_s).toString());
    rivers.layer = u"rivers"_s;
    EXPECT_EQ(failureOf([&] { validateWmsImagerySource(rivers, notCancelled, cache.path()); }),
              "WMS layer is missing or ambiguous");

    const std::atomic<bool> cancelled{true};
    const int before = server.requests();
    EXPECT_EQ(failureOf([&] { validateWmsImagerySource(wmsCapabilitiesSource(server.url(u"/wms"_s).toString()), cancelled,
                                                       cache.path()); }),
              "WMS validation cancelled");
    EXPECT_EQ(server.requests(), before);

    QTemporaryDir empty;
    WmsImagery offline = wmsCapabilitiesSource(server.url(u"/wms"_s).toString());
    offline.offline = true;
    EXPECT_EQ(failureOf([&] { validateWmsImagerySource(offline, notCancelled, empty.path()); }),
              "Offline tile is missing or corrupt; load this view online first");
}
