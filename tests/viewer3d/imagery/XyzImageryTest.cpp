#include "viewer3d/imagery/XyzImagery.h"

#include "support/viewer3d/imagery/ImageryTestServer.h"

#include <gtest/gtest.h>

#include <QJsonObject>

using namespace Vantrel3D;
using namespace Qt::StringLiterals;
using ImageryTest::failureOf;

namespace {

QJsonObject xyzRecord(const QString& urlTemplate = u"https://tiles.example.com/{z}/{x}/{y}.png"_s)
{
    return QJsonObject{{u"template"_s, urlTemplate},      {u"crs"_s, u"EPSG:3857"_s}, {u"maxZoom"_s, 18},
                       {u"offline"_s, false},             {u"attribution"_s, u"(c) Tiles"_s},
                       {u"usageTerms"_s, u""_s}};
}

} // namespace

TEST(XyzImagery, Templates)
{
    const char* placeholders = "XYZ URL requires {z}, {x} and {y}";
    const char* unsupported = "Unsupported XYZ template variable";
    const char* network = "Expected HTTP(S) URL without user info or fragment";
    struct Case {
        QString urlTemplate;
        const char* message;
    };
    const Case cases[] = {
        {u"https://tiles.example.com/{z}/{x}/{y}.png"_s, ""},
        {u"http://tiles.example.com/t?z={z}&x={x}&y={y}"_s, ""},
        {u"https://tiles.example.com/{z}/{z}/{x}/{y}.png"_s, ""},
        {u"https://tiles.example.com/{Z}/{x}/{y}.png"_s, placeholders},
        {u"https://tiles.example.com/{z}/{x}/{-y}.png"_s, placeholders},
        {u"https://{s}.tiles.example.com/{z}/{x}/{y}.png"_s, unsupported},
        {u"https://tiles.example.com/{z}/{x}/{y}.png?v={"_s, unsupported},
        {u"https://tiles.example.com/{z}/{x}/{y}}.png"_s, unsupported},
        {u"https://user:pw@tiles.example.com/{z}/{x}/{y}.png"_s, network},
        {u"https://tiles.example.com/{z}/{x}/{y}.png#top"_s, network},
        {u"ftp://tiles.example.com/{z}/{x}/{y}.png"_s, network},
        {u"/tiles/{z}/{x}/{y}.png"_s, network},
        {u"https://tiles.example.com/"_s + QString(8192 - 42, u'a') + u"/{z}/{x}/{y}.png"_s, ""},
        {u"https://tiles.example.com/"_s + QString(8193 - 42, u'a') + u"/{z}/{x}/{y}.png"_s,
         "Invalid XYZ source limits"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { (void)XyzImagery::fromJson(xyzRecord(c.urlTemplate)); }), c.message)
            << c.urlTemplate.left(80).toStdString() << " (" << c.urlTemplate.size() << ")";
}

TEST(XyzImagery, JsonKeys)
{
    const char* flags = "Invalid XYZ CRS, zoom or offline flag";
    struct Case {
        const char* key;
        QJsonValue value;
        const char* message;
    };
    const Case cases[] = {
        {"maxZoom", 18.5, flags},
        {"maxZoom", -1, flags},
        {"maxZoom", 25, flags},
        {"maxZoom", u"18"_s, flags},
        {"maxZoom", QJsonValue(QJsonValue::Undefined), flags},
        {"maxZoom", 0, ""},
        {"maxZoom", 24, ""},
        {"maxZoom", 24.0, ""},
        {"crs", u"EPSG:4326"_s, flags},
        {"crs", QJsonValue(QJsonValue::Undefined), flags},
        {"offline", QJsonValue(QJsonValue::Undefined), flags},
        {"offline", u"true"_s, flags},
        {"template", 5, "Invalid XYZ text"},
        {"attribution", QJsonValue(QJsonValue::Undefined), "Invalid XYZ text"},
        {"usageTerms", QJsonValue(), "Invalid XYZ text"},
        {"usageTerms", QString(8193, u't'), "Invalid XYZ source limits"},
    };
    for (const Case& c : cases) {
        QJsonObject object = xyzRecord();
        if (c.value.isUndefined())
            object.remove(QString::fromLatin1(c.key));
        else
            object[QString::fromLatin1(c.key)] = c.value;
        EXPECT_EQ(failureOf([&] { (void)XyzImagery::fromJson(object); }), c.message) << c.key;
    }
    EXPECT_EQ(failureOf([] { (void)XyzImagery::fromJson(QJsonValue(u"x"_s)); }), "Invalid XYZ source record");
}

TEST(XyzImagery, RoundTrip)
{
    QJsonObject object = xyzRecord();
    object[u"offline"_s] = true;
    object[u"maxZoom"_s] = 7;
    const XyzImagery source = XyzImagery::fromJson(object);
    EXPECT_EQ(source.urlTemplate, u"https://tiles.example.com/{z}/{x}/{y}.png"_s);
    EXPECT_EQ(source.maxZoom, 7);
    EXPECT_TRUE(source.offline);
    EXPECT_EQ(source.json(), object);

    XyzImagery bad = source;
    bad.maxZoom = 25;
    EXPECT_EQ(failureOf([&] { (void)bad.json(); }), "Invalid XYZ source limits");
    // Never written as a record that reading refuses.
    bad.maxZoom = -1;
    EXPECT_EQ(failureOf([&] { (void)bad.json(); }), "Invalid XYZ source limits");
    EXPECT_EQ(failureOf([] { (void)XyzImagery().json(); }), "XYZ URL requires {z}, {x} and {y}");
}
