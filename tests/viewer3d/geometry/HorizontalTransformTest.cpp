#include "viewer3d/geometry/HorizontalTransform.h"

#include "tests/support/TestNumbers.h"

#include "ExceptionText.h"

#include <GeographicLib/UTMUPS.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Vantrel3D::Geodetic;
using Vantrel3D::HorizontalTransform;

using Vantrel3DTest::messageOf;

namespace {

using Vantrel::Testing::NaN;

} // namespace

TEST(HorizontalTransform, RefusesBlankAndUnknownSystems)
{
    struct Case {
        const char* crs;
        const char* message;
    };
    const Case cases[] = {
        {"", "Missing horizontal CRS."},
        {"   ", "Missing horizontal CRS."},
        {"\t\n", "Missing horizontal CRS."},
        {"not a coordinate system", "Unrecognized horizontal CRS. ECEF must use the 3D SceneReference API."},
        {"EPSG:999999", "Unrecognized horizontal CRS. ECEF must use the 3D SceneReference API."},
        // Geocentric systems belong to SceneReference.
        {"EPSG:4978", "Unrecognized horizontal CRS. ECEF must use the 3D SceneReference API."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf([&] { HorizontalTransform t(QString::fromUtf8(c.crs)); }), c.message) << c.crs;
    }
}

TEST(HorizontalTransform, Wgs84IsTheIdentity)
{
    const HorizontalTransform t(QStringLiteral(" EPSG:4326 "));
    EXPECT_EQ(t.toWgs84Transformer, nullptr);
    EXPECT_EQ(t.fromWgs84Transformer, nullptr);

    const Geodetic g = t.toWgs84(20.0, 10.0, 5.0);
    EXPECT_EQ(g.longitude, 20.0);
    EXPECT_EQ(g.latitude, 10.0);
    EXPECT_EQ(g.height, 5.0);
    EXPECT_EQ(messageOf([&] { t.toWgs84(200.0, 10.0, 5.0); }), "Invalid WGS84 longitude/latitude/height.");
    EXPECT_EQ(messageOf([&] { t.toWgs84(NaN, 10.0, 5.0); }), "Invalid source coordinate.");
    EXPECT_EQ(messageOf([&] { t.toWgs84(1.0, 1.0, NaN); }), "Invalid source coordinate.");

    const auto xy = t.fromWgs84(-75.5, 40.25);
    EXPECT_EQ(xy[0], -75.5);
    EXPECT_EQ(xy[1], 40.25);
    EXPECT_EQ(messageOf([&] { t.fromWgs84(0.0, 91.0); }), "Invalid WGS84 longitude/latitude/height.");
}

TEST(HorizontalTransform, UtmRoundTripAgreesWithGeographicLib)
{
    const HorizontalTransform t(QStringLiteral("EPSG:32632"));
    ASSERT_NE(t.toWgs84Transformer, nullptr);
    ASSERT_NE(t.fromWgs84Transformer, nullptr);

    for (double lon : {6.5, 9.0, 11.75}) {
        for (double lat : {0.5, 30.0, 45.25, 70.0}) {
            const auto xy = t.fromWgs84(lon, lat);
            int zone = 0;
            bool north = false;
            double x = 0, y = 0;
            GeographicLib::UTMUPS::Forward(lat, lon, zone, north, x, y, 32);
            EXPECT_NEAR(xy[0], x, 1e-3) << lon << " " << lat;
            EXPECT_NEAR(xy[1], y, 1e-3) << lon << " " << lat;

            const Geodetic back = t.toWgs84(xy[0], xy[1], 123.5);
            EXPECT_NEAR(back.longitude, lon, 1e-9);
            EXPECT_NEAR(back.latitude, lat, 1e-9);
            EXPECT_EQ(back.height, 123.5);
        }
    }
    EXPECT_EQ(messageOf([&] { t.fromWgs84(181.0, 0.0); }), "Invalid WGS84 longitude/latitude/height.");
}

TEST(HorizontalTransform, Wgs84RunMatchesPointByPointUpToTheFirstThrowingPoint)
{
    // Runs into WGS84 from (x, y), or out of it from (longitude, latitude).
    struct Case {
        const char* crs;
        std::vector<double> x;
        std::vector<double> y;
        std::size_t done;
        bool fromWgs84 = false;
    };
    const std::vector<Case> cases{
        {"EPSG:32632", {500000.0, 612345.5, 480000.25}, {5000000.0, 4321000.0, 6000000.75}, 3},
        {"EPSG:32632", {500000.0, NaN, 480000.25}, {5000000.0, 4321000.0, 6000000.75}, 1},
        {"EPSG:32632", {500000.0, 612345.5, 1e20}, {5000000.0, 4321000.0, 0.0}, 2},
        {"EPSG:4326", {20.0, -75.5, 200.0, 1.0}, {10.0, 40.25, 10.0, 1.0}, 2},
        {"EPSG:4326", {}, {}, 0},
        {"EPSG:32632", {9.0, 10.5, 7.25}, {45.0, 46.125, 44.5}, 3, true},
        {"EPSG:32632", {9.0, 181.0, 7.25}, {45.0, 46.125, 44.5}, 1, true},
        {"EPSG:32632", {9.0, 10.5, NaN}, {45.0, 46.125, 44.5}, 2, true},
        {"EPSG:4326", {20.0, -75.5, 1.0}, {10.0, 40.25, 95.0}, 2, true},
        {"EPSG:4326", {}, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crs + std::to_string(c.x.size()) + " " + std::to_string(c.done) + (c.fromWgs84 ? " out" : " in"));
        const HorizontalTransform t(QString::fromUtf8(c.crs));
        const auto alone = [&t, &c](std::size_t i) -> std::array<double, 2> {
            if (c.fromWgs84)
                return t.fromWgs84(c.x[i], c.y[i]);
            const Geodetic g = t.toWgs84(c.x[i], c.y[i], 0.0);
            return {g.longitude, g.latitude};
        };
        std::vector<double> first(c.x.size());
        std::vector<double> second(c.x.size());
        const std::size_t done = c.fromWgs84
                                     ? t.fromWgs84Run(c.x.size(), c.x.data(), c.y.data(), first.data(), second.data())
                                     : t.toWgs84Run(c.x.size(), c.x.data(), c.y.data(), first.data(), second.data());
        ASSERT_EQ(done, c.done);
        for (std::size_t i = 0; i < c.done; ++i) {
            EXPECT_EQ(first[i], alone(i)[0]) << i;
            EXPECT_EQ(second[i], alone(i)[1]) << i;
        }
        if (c.done < c.x.size())
            EXPECT_THROW(alone(c.done), std::runtime_error);
    }
}

TEST(HorizontalTransform, MovesHandTheTransformersOver)
{
    HorizontalTransform utm(QStringLiteral("EPSG:32632"));
    const auto expected = utm.fromWgs84(9.0, 45.0);
    HorizontalTransform moved(std::move(utm));
    EXPECT_EQ(utm.toWgs84Transformer, nullptr);
    const auto got = moved.fromWgs84(9.0, 45.0);
    EXPECT_EQ(got[0], expected[0]);
    EXPECT_EQ(got[1], expected[1]);

    HorizontalTransform target(QStringLiteral("EPSG:4326"));
    target = std::move(moved);
    ASSERT_NE(target.fromWgs84Transformer, nullptr);
    EXPECT_EQ(target.fromWgs84(9.0, 45.0)[1], expected[1]);
}

TEST(HorizontalTransform, OneObjectServesSeveralThreads)
{
    const HorizontalTransform t(QStringLiteral("EPSG:3857"));
    const auto expected = t.fromWgs84(12.5, 41.9);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 500; ++n) {
                const auto xy = t.fromWgs84(12.5, 41.9);
                const Geodetic g = t.toWgs84(xy[0], xy[1], 0.0);
                if (xy != expected || std::abs(g.longitude - 12.5) > 1e-9) {
                    ++mismatches[i];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int count : mismatches) {
        EXPECT_EQ(count, 0);
    }
}
