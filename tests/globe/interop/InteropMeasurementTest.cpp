// Lengths, areas and terrain profiles of measured paths over analytic
// heights, with GeographicLib's geodesics on the same sphere as the peer.

#include "globe/interop/InteropMeasurement.h"

#include "globe/vector/Vec3Math.h"
#include "globe/interop/AnalysisInput.h"

#include <GeographicLib/Geodesic.hpp>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace Vantrel3D::GlobeRuntime::InteropMeasurementTesting {

namespace {

Vec3 at(double longitude, double latitude)
{
    return directionOfGeodetic({longitude, latitude, 0.0});
}

const GeographicLib::Geodesic& sphere()
{
    static const GeographicLib::Geodesic geodesic(6378137.0, 0.0);
    return geodesic;
}

double peerMetres(std::pair<double, double> a, std::pair<double, double> b)
{
    double metres = 0.0;
    sphere().Inverse(a.second, a.first, b.second, b.first, metres);
    return metres;
}

// Heights that rise 1 m per 100 m of longitude eastwards at the equator.
bool eastwardRamp(const Vec3& direction, double& height)
{
    height = geodeticOfDirection(direction, 0.0).longitude * 1113.1949;
    return true;
}

} // namespace

TEST(InteropMeasurement, EdgeLengthsMatchGeographicLib)
{
    const std::pair<double, double> cases[][2] = {
        {{0.0, 0.0}, {1.0, 0.0}},     {{1.0, 0.0}, {1.0, 1.0}},   {{10.5, 47.2}, {-3.7, 40.4}},
        {{179.5, 10.0}, {-179.5, -10.0}}, {{0.0, 84.9}, {120.0, 84.9}}, {{0.0, 0.0}, {89.83, 0.0}},
    };
    for (const auto& c : cases) {
        const double ours = greatCircleMetres(at(c[0].first, c[0].second), at(c[1].first, c[1].second));
        EXPECT_NEAR(ours, peerMetres(c[0], c[1]), 1.0) << c[0].first << "," << c[0].second;
    }
}

TEST(InteropMeasurement, AreaOfARingDoesNotDependOnItsOrientation)
{
    std::vector<Vec3> square{at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
    const double area = sphericalPolygonArea(square);
    EXPECT_NEAR(area / 1.0e10, 1.23917, 0.00001);
    std::vector<Vec3> reversed(square.rbegin(), square.rend());
    EXPECT_NEAR(sphericalPolygonArea(reversed), area, 1.0);
    // Unnormalised directions are normalised again.
    for (Vec3& p : square)
        p = scale(p, 3.0);
    EXPECT_NEAR(sphericalPolygonArea(square), area, 1.0);

    // The smaller side of a ring around the equator's quarter: a hemisphere
    // split gives exactly half the sphere either way.
    const double hemisphere = 2.0 * M_PI * 6378137.0 * 6378137.0;
    EXPECT_NEAR(sphericalPolygonArea({at(0, 0), at(90, 0), at(180, 0), at(-90, 0)}), hemisphere, hemisphere * 1e-9);
    // A small ring keeps its own small area, not the rest of the sphere.
    const std::vector<Vec3> small{at(10, 10), at(10.001, 10), at(10.001, 10.001)};
    EXPECT_GT(sphericalPolygonArea(small), 0.0);
    EXPECT_LT(sphericalPolygonArea(small), 1.0e5);

    EXPECT_EQ(sphericalPolygonArea({}), 0.0);
    EXPECT_EQ(sphericalPolygonArea({at(0, 0), at(1, 0)}), 0.0);
    EXPECT_EQ(sphericalPolygonArea({at(0, 0), at(1, 0), at(2, 0)}), 0.0);
}

TEST(InteropMeasurement, ProfilesOfShortAndDegeneratePaths)
{
    // One point, or two on top of each other: no samples, spacing 100.
    for (const std::vector<Vec3>& path : {std::vector<Vec3>{at(5, 5)}, std::vector<Vec3>{at(5, 5), at(5, 5)}}) {
        const TerrainProfile profile = sampleTerrainProfile(path, eastwardRamp);
        EXPECT_TRUE(profile.samples.empty());
        EXPECT_EQ(profile.spacingMetres, 100.0);
        EXPECT_EQ(profile.validSamples, 0u);
        const QJsonObject json = profileJson(profile);
        EXPECT_FALSE(json.value(QStringLiteral("complete")).toBool());
        EXPECT_TRUE(json.value(QStringLiteral("minimumMetres")).isNull());
        EXPECT_TRUE(json.value(QStringLiteral("maximumMetres")).isNull());
        EXPECT_EQ(json.value(QStringLiteral("heightDatum")).toString(), QStringLiteral("unverified"));
    }

    // A 5000 m edge: 100 m spacing, 51 samples ending on the end point.
    const double degrees = 5000.0 / (6378137.0 * M_PI / 180.0);
    const std::vector<Vec3> edge{at(0, 0), at(degrees, 0)};
    TerrainProfile profile = sampleTerrainProfile(edge, eastwardRamp);
    EXPECT_NEAR(profile.lengthMetres, 5000.0, 1e-6);
    EXPECT_EQ(profile.spacingMetres, 100.0);
    ASSERT_EQ(profile.samples.size(), 51u);
    EXPECT_EQ(profile.validSamples, 51u);
    EXPECT_NEAR(profile.samples.back().distanceMetres, 5000.0, 1e-6);
    EXPECT_FALSE(profile.samples.front().hasSlope);
    EXPECT_TRUE(profile.samples[1].hasSlope);
    EXPECT_NEAR(profile.samples[1].slopePercent, 1.0, 1e-6);
    EXPECT_NEAR(profile.ascentMetres, 50.0, 1e-6);
    EXPECT_EQ(profile.descentMetres, 0.0);
    EXPECT_NEAR(profile.maximumMetres - profile.minimumMetres, 50.0, 1e-6);
    EXPECT_TRUE(profileJson(profile).value(QStringLiteral("complete")).toBool());

    // Without heights every sample is unavailable and the summary is null.
    profile = sampleTerrainProfile(edge, [](const Vec3&, double&) { return false; });
    ASSERT_EQ(profile.samples.size(), 51u);
    EXPECT_EQ(profile.validSamples, 0u);
    const QJsonObject json = profileJson(profile);
    EXPECT_FALSE(json.value(QStringLiteral("complete")).toBool());
    EXPECT_TRUE(json.value(QStringLiteral("minimumMetres")).isNull());
    for (const QJsonValue& sample : json.value(QStringLiteral("samples")).toArray()) {
        EXPECT_FALSE(sample.toObject().value(QStringLiteral("available")).toBool());
        EXPECT_TRUE(sample.toObject().value(QStringLiteral("heightMetres")).isNull());
        EXPECT_TRUE(sample.toObject().value(QStringLiteral("slopePercent")).isNull());
    }
}

TEST(InteropMeasurement, EachProfileSampleIsWrittenWithItsOwnValues)
{
    // Samples of every kind side by side, so that no value leaks from one
    // object into the next.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ProfileSample sample;
        const char* json;
    };
    const Case cases[] = {
        {{0.0, 12.5, 0.0, true, false},
         R"({"available":true,"distanceMetres":0,"heightMetres":12.5,"slopePercent":null})"},
        {{100.0, 0.0, 0.0, false, false},
         R"({"available":false,"distanceMetres":100,"heightMetres":null,"slopePercent":null})"},
        {{200.0, -3.0, -7.25, true, true},
         R"({"available":true,"distanceMetres":200,"heightMetres":-3,"slopePercent":-7.25})"},
        {{300.5, nan, inf, true, true},
         R"({"available":true,"distanceMetres":300.5,"heightMetres":null,"slopePercent":null})"},
        {{400.0, 9.0, 4.0, false, true},
         R"({"available":false,"distanceMetres":400,"heightMetres":null,"slopePercent":4})"},
        {{500.0, 1.0, 2.0, true, false},
         R"({"available":true,"distanceMetres":500,"heightMetres":1,"slopePercent":null})"},
    };
    TerrainProfile profile;
    for (const Case& c : cases)
        profile.samples.push_back(c.sample);
    const QJsonArray samples = profileJson(profile).value(QStringLiteral("samples")).toArray();
    ASSERT_EQ(samples.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(QJsonDocument(samples.at(i).toObject()).toJson(QJsonDocument::Compact),
                  QByteArray(cases[i].json))
            << i;
    }
}

TEST(InteropMeasurement, ProfilesOfLongPathsStayBounded)
{
    // Out and back: the rise comes down again and every vertex is sampled.
    const std::vector<Vec3> outAndBack{at(0, 0), at(0.1, 0), at(0, 0)};
    TerrainProfile profile = sampleTerrainProfile(outAndBack, eastwardRamp);
    EXPECT_NEAR(profile.ascentMetres, profile.descentMetres, 1e-6);
    EXPECT_NEAR(profile.ascentMetres, 111.31949, 1e-3);
    EXPECT_EQ(profile.samples.size(), 1u + 2u * 112u);

    // Around a third of the globe the spacing grows so the count stays bounded.
    const std::vector<Vec3> far{at(-60, 10), at(0, -20), at(60, 10), at(-60, 10)};
    profile = sampleTerrainProfile(far, eastwardRamp);
    EXPECT_NEAR(profile.spacingMetres, profile.lengthMetres / 2048.0, 1e-9);
    EXPECT_LE(profile.samples.size(), 1u + 2048u + 3u);
    EXPECT_GE(profile.samples.size(), 2049u);
    for (std::size_t i = 1; i < profile.samples.size(); ++i)
        ASSERT_GT(profile.samples[i].distanceMetres, profile.samples[i - 1].distanceMetres);
    EXPECT_NEAR(profile.samples.back().distanceMetres, profile.lengthMetres, 1e-3);

    // Heights only where the function answers: slopes only between answered pairs.
    profile = sampleTerrainProfile({at(0, 0), at(0.01, 0)}, [](const Vec3& direction, double& height) {
        const double longitude = geodeticOfDirection(direction, 0.0).longitude;
        height = 7.0;
        return longitude < 0.0045 || longitude > 0.0065;
    });
    EXPECT_LT(profile.validSamples, profile.samples.size());
    for (std::size_t i = 1; i < profile.samples.size(); ++i) {
        const bool both = profile.samples[i].available && profile.samples[i - 1].available;
        EXPECT_EQ(profile.samples[i].hasSlope, both) << i;
    }
    EXPECT_EQ(profile.ascentMetres, 0.0);
}

} // namespace Vantrel3D::GlobeRuntime::InteropMeasurementTesting
