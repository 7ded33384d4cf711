#include "viewer3d/tiles/QuantizedTerrainSettings.h"

#include "support/viewer3d/tiles/TilesetTestFiles.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <string>

using namespace Vantrel3D;

namespace {

QJsonObject validRecord()
{
    return QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("https://terrain.example.com/world/layer.json")},
                       {QStringLiteral("offline"), false},
                       {QStringLiteral("attribution"), QStringLiteral("Terrain data")},
                       {QStringLiteral("usageTerms"), QStringLiteral("Non-commercial use")},
                       {QStringLiteral("heightDatum"), QStringLiteral("ellipsoidal")},
                       {QStringLiteral("heightUnit"), QStringLiteral("m")}};
}

using TilesetTestFiles::with;
using TilesetTestFiles::without;

std::string readError(const QJsonValue& value)
{
    try {
        (void)QuantizedTerrainSettings::fromJson(value);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(QuantizedTerrainSettings, ReadTable)
{
    const QJsonObject base = validRecord();
    const struct {
        const char* name;
        QJsonValue value;
        const char* message;
    } cases[] = {
        {"valid", base, "no error"},
        {"array", QJsonArray{QJsonValue(base)}, "Invalid terrain source record"},
        {"string", QStringLiteral("https://x/layer.json"), "Invalid terrain source record"},
        {"no usageTerms", without(base, "usageTerms"), "Missing terrain source field"},
        {"attribution number", with(base, "attribution", 5), "Missing terrain source field"},
        {"no heightUnit", without(base, "heightUnit"), "Missing terrain source field"},
        {"no endpoint", without(base, "endpoint"), "Missing terrain source field"},
        {"offline string", with(base, "offline", QStringLiteral("true")), "Invalid terrain offline flag or height unit"},
        {"offline missing", without(base, "offline"), "Invalid terrain offline flag or height unit"},
        {"unit ft", with(base, "heightUnit", QStringLiteral("ft")), "Invalid terrain offline flag or height unit"},
        {"datum orthometric", with(base, "heightDatum", QStringLiteral("orthometric")),
         "Globe terrain currently requires explicit ellipsoidal heights in metres"},
        {"datum capital", with(base, "heightDatum", QStringLiteral("Ellipsoidal")),
         "Globe terrain currently requires explicit ellipsoidal heights in metres"},
        {"attribution 8192", with(base, "attribution", QString(8192, QLatin1Char('a'))), "no error"},
        {"attribution 8193", with(base, "attribution", QString(8193, QLatin1Char('a'))),
         "Terrain source text exceeds supported length"},
        {"usage terms 8193", with(base, "usageTerms", QString(8193, QLatin1Char('u'))),
         "Terrain source text exceeds supported length"},
        {"endpoint 8193",
         with(base, "endpoint", QStringLiteral("https://x.example.com/") + QString(8171, QLatin1Char('p'))),
         "Terrain source text exceeds supported length"},
        // Endpoint errors come before the length and datum checks.
        {"ftp endpoint",
         with(with(base, "endpoint", QStringLiteral("ftp://x.example.com/layer.json")), "heightDatum", QStringLiteral("x")),
         "Expected HTTP(S) URL without user info or fragment"},
        {"no host", with(base, "endpoint", QStringLiteral("https:///layer.json")),
         "Expected HTTP(S) URL without user info or fragment"},
        {"user info",
         with(with(base, "endpoint", QStringLiteral("https://u:p@x.example.com/layer.json")), "attribution",
              QString(9000, QLatin1Char('a'))),
         "Expected HTTP(S) URL without user info or fragment"},
        {"fragment", with(base, "endpoint", QStringLiteral("https://x.example.com/layer.json#top")),
         "Expected HTTP(S) URL without user info or fragment"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readError(c.value), c.message) << c.name;
}

TEST(QuantizedTerrainSettings, RoundTripAndWriting)
{
    QJsonObject record = validRecord();
    record.insert(QStringLiteral("offline"), true);
    record.insert(QStringLiteral("endpoint"), QStringLiteral("https://terrain.example.com/a b/layer.json?k=1"));
    const QuantizedTerrainSettings settings = QuantizedTerrainSettings::fromJson(record);
    EXPECT_TRUE(settings.offline);
    EXPECT_EQ(settings.attribution, QStringLiteral("Terrain data"));
    EXPECT_EQ(settings.usageTerms, QStringLiteral("Non-commercial use"));
    EXPECT_EQ(settings.heightDatum, QStringLiteral("ellipsoidal"));
    const QJsonObject written = settings.json();
    EXPECT_EQ(written.size(), 6);
    EXPECT_EQ(written.value(QStringLiteral("heightUnit")).toString(), QStringLiteral("m"));
    const QuantizedTerrainSettings again = QuantizedTerrainSettings::fromJson(written);
    EXPECT_EQ(again.endpoint, settings.endpoint);
    EXPECT_EQ(again.offline, settings.offline);
    EXPECT_EQ(again.attribution, settings.attribution);
    EXPECT_EQ(again.usageTerms, settings.usageTerms);
    EXPECT_EQ(again.heightDatum, settings.heightDatum);
    EXPECT_EQ(again.json(), written);

    QuantizedTerrainSettings invalid = settings;
    invalid.heightDatum = QStringLiteral("orthometric");
    EXPECT_THROW((void)invalid.json(), std::runtime_error);
    EXPECT_THROW(invalid.validate(), std::runtime_error);
    QuantizedTerrainSettings empty;
    EXPECT_THROW(empty.validate(), std::runtime_error);
}
