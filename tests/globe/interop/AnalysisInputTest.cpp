// Point lists and settings of analysis requests.

#include "globe/interop/AnalysisInput.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace Vantrel3D::GlobeRuntime::AnalysisInputTesting {

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

std::string refusal(const QJsonObject& request)
{
    try {
        readGeographicPoints(request);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(AnalysisInput, PointListsAreRefusedWithTheHostsMessages)
{
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({})", "points must be an array of {longitude,latitude}."},
        {R"({"points":{"longitude":1,"latitude":2}})", "points must be an array of {longitude,latitude}."},
        {R"({"points":[]})", "Provide 1..256 points."},
        {R"({"points":[3]})", "Point must be an object."},
        {R"({"points":[{"longitude":"1","latitude":2}]})", "Point coordinates must be numbers."},
        {R"({"points":[{"longitude":1}]})", "Point coordinates must be numbers."},
        {R"({"points":[{"longitude":1,"latitude":85.5}]})", "Invalid geographic coordinate."},
        {R"({"points":[{"longitude":-180.01,"latitude":0}]})", "Invalid geographic coordinate."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(parse(c.json)), c.message) << c.json;

    QJsonArray many;
    for (int i = 0; i < 257; ++i)
        many.append(QJsonObject{{QStringLiteral("longitude"), 0.0}, {QStringLiteral("latitude"), 0.0}});
    EXPECT_EQ(refusal(QJsonObject{{QStringLiteral("points"), many}}), "Provide 1..256 points.");
    many.removeLast();
    EXPECT_EQ(readGeographicPoints(QJsonObject{{QStringLiteral("points"), many}}).size(), 256u);
}

TEST(AnalysisInput, PointsBecomeUnitDirectionsAndTheLimitsAreInclusive)
{
    const auto points =
        readGeographicPoints(parse(R"({"points":[{"longitude":90,"latitude":0,"name":"x"},{"longitude":-180,"latitude":85}]})"));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].x, 0.0, 1e-15);
    EXPECT_NEAR(points[0].y, 1.0, 1e-15);
    EXPECT_NEAR(points[0].z, 0.0, 1e-15);
    EXPECT_NEAR(points[1].z, std::sin(85.0 * M_PI / 180.0), 1e-15);
    const auto back = geodeticOfDirection(points[1], 12.0);
    EXPECT_NEAR(std::abs(back.longitude), 180.0, 1e-9);
    EXPECT_NEAR(back.latitude, 85.0, 1e-9);
    EXPECT_EQ(back.height, 12.0);
}

TEST(AnalysisInput, SettingsTakeDefaultsAndRefuseTextOrOutOfRange)
{
    const QJsonObject request = parse(R"({"spacingMetres":"30","radiusMetres":0,"observerHeightMetres":10000})");
    EXPECT_EQ(analysisSetting(QJsonObject(), QStringLiteral("spacingMetres"), 30.0, 1.0, 1000.0), 30.0);
    EXPECT_EQ(analysisSetting(request, QStringLiteral("observerHeightMetres"), 1.7, 0.0, 10000.0), 10000.0);
    try {
        analysisSetting(request, QStringLiteral("spacingMetres"), 30.0, 1.0, 1000.0);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Analysis settings must be numeric.");
    }
    try {
        analysisSetting(request, QStringLiteral("radiusMetres"), 1000.0, 1.0, 10000.0);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Analysis setting outside supported range.");
    }
}

TEST(AnalysisInput, GreatCircleDistanceOnTheSphere)
{
    const Vec3 a = directionOfGeodetic({0.0, 0.0, 0.0});
    const Vec3 b = directionOfGeodetic({1.0, 0.0, 0.0});
    EXPECT_NEAR(greatCircleMetres(a, b), 6378137.0 * M_PI / 180.0, 1e-6);
    EXPECT_NEAR(greatCircleMetres(a, {2.0, 0.0, 0.0}), 0.0, 1e-9);
    EXPECT_EQ(greatCircleMetres(a, {}), 0.0); // a zero vector stays zero
}

} // namespace Vantrel3D::GlobeRuntime::AnalysisInputTesting
