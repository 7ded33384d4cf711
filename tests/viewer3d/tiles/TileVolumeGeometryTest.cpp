#include "viewer3d/tiles/TileVolumeGeometry.h"

#include "viewer3d/geometry/SceneReference.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

constexpr double pi = std::numbers::pi;

TileBoundingVolume sphere(double x, double y, double z, double r)
{
    return {TileVolumeSphere, {x, y, z, r}};
}

TileBoundingVolume box(Vec3d c, Vec3d a0, Vec3d a1, Vec3d a2)
{
    return {TileVolumeBox, {c.x, c.y, c.z, a0.x, a0.y, a0.z, a1.x, a1.y, a1.z, a2.x, a2.y, a2.z}};
}

TileBoundingVolume region(double w, double s, double e, double n, double h0, double h1)
{
    return {TileVolumeRegion, {w, s, e, n, h0, h1}};
}

TileMatrix scaled(double s)
{
    return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
}

std::string boundError(const TileBoundingVolume& volume, const TileMatrix& world = tileIdentityMatrix())
{
    try {
        (void)tileWorldBound(volume, world, transformScale(world));
        return {};
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

std::string requestError(const TileBoundingVolume& volume)
{
    try {
        (void)prepareRequestVolume(volume, tileIdentityMatrix(), 1.0);
        return {};
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

Vec3d ecef(double longitudeRad, double latitudeRad, double height)
{
    double x = 0, y = 0, z = 0;
    GeographicLib::Geocentric::WGS84().Forward(latitudeRad * 180 / pi, longitudeRad * 180 / pi, height, x, y, z);
    return {x, y, z};
}

double distance(const Vec3d& a, const Vec3d& b)
{
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

} // namespace

TEST(TileVolumeGeometryTest, TransformScaleBoundsTheStretch)
{
    EXPECT_DOUBLE_EQ(transformScale(tileIdentityMatrix()), 1.0);
    EXPECT_DOUBLE_EQ(transformScale(scaled(2.0)), 2.0);
    // A rotation by 45 degrees: column and row sums sqrt(2), bound sqrt(2).
    const double c = std::sqrt(0.5);
    EXPECT_NEAR(transformScale({c, c, 0, 0, -c, c, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1}), std::sqrt(2.0), 1e-15);
}

TEST(TileVolumeGeometryTest, WorldBoundsOfSpheresAndBoxes)
{
    const TileWorldBound unit = tileWorldBound(sphere(0, 0, 0, 1), tileIdentityMatrix(), 1.0);
    EXPECT_DOUBLE_EQ(unit.radius, 1.0 + 1e-7);

    const TileWorldBound flat = tileWorldBound(box({0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 2}), tileIdentityMatrix(), 1.0);
    EXPECT_DOUBLE_EQ(flat.radius, 3.0 + 1e-7);

    TileMatrix world = scaled(2.0);
    world[12] = 1.0;
    const TileWorldBound doubled = tileWorldBound(sphere(1, 0, 0, 3), world, transformScale(world));
    EXPECT_DOUBLE_EQ(doubled.radius, 6.0 + 1e-7);
    EXPECT_DOUBLE_EQ(doubled.centre.x, 3.0);

    // Large centres pad relative to their distance from the origin.
    const TileWorldBound far = tileWorldBound(sphere(1e9, 0, 0, 10), tileIdentityMatrix(), 1.0);
    EXPECT_NEAR(far.radius, 10 + 1e-14 * (10 + 1e9), 1e-12);
}

TEST(TileVolumeGeometryTest, WorldBoundFailures)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(boundError(sphere(0, 0, std::nan(""), 1)), "Non-finite volume");
    EXPECT_EQ(boundError(region(0, 0.6, 1, 0.5, 0, 1)), "Invalid region");
    EXPECT_EQ(boundError({TileVolumeRegion, {0, 0, 1, 1, 0}}), "Invalid region");
    EXPECT_EQ(boundError({TileVolumeBox, {0, 0, 0, 1}}), "Invalid volume size");
    EXPECT_EQ(boundError({TileVolumeSphere, {0, 0, 0, 1, 1}}), "Invalid volume size");
    EXPECT_EQ(boundError(sphere(0, 0, 0, -1)), "Negative radius");
    EXPECT_EQ(boundError(sphere(1e308, 0, 0, 1), scaled(10)), "World bound overflow");
    EXPECT_EQ(boundError(sphere(0, 0, 0, std::numeric_limits<double>::max())), "Padded bound overflow");
    EXPECT_EQ(boundError(sphere(0, 0, 0, inf)), "Non-finite volume");
}

TEST(TileVolumeGeometryTest, SinRange)
{
    const auto [low0, high0] = sinRange(0, pi);
    EXPECT_NEAR(low0, 0.0, 1e-15);
    EXPECT_EQ(high0, 1.0);
    const auto [low1, high1] = sinRange(-pi / 2, pi / 2);
    EXPECT_EQ(low1, -1.0);
    EXPECT_EQ(high1, 1.0);
    const auto [low2, high2] = sinRange(0.1, 0.2);
    EXPECT_DOUBLE_EQ(low2, std::sin(0.1));
    EXPECT_DOUBLE_EQ(high2, std::sin(0.2));
    const auto [low3, high3] = sinRange(pi, 2 * pi);
    EXPECT_EQ(low3, -1.0);
    EXPECT_NEAR(high3, 0.0, 1e-15);
}

TEST(TileVolumeGeometryTest, RegionSpheresContainTheirRegion)
{
    struct Case {
        const char* name;
        double w, s, e, n, h0, h1;
    };
    const Case cases[] = {
        {"small city", 0.1, 0.8, 0.101, 0.801, -10, 200},
        {"equator strip", -0.2, -0.1, 0.2, 0.1, 0, 0},
        {"antimeridian", 3.0, -0.5, -3.0, 0.5, 0, 1000},
        {"north pole cap", -pi, 1.4, pi, pi / 2, 0, 500},
        {"south band", -1, -1.2, 2, -0.9, -100, 4000},
        {"whole earth", -pi, -pi / 2, pi, pi / 2, -1000, 9000},
    };
    for (const Case& c : cases) {
        const TileWorldBound bound = regionBoundingSphere({c.w, c.s, c.e, c.n, c.h0, c.h1});
        const double east = c.w > c.e ? c.e + 2 * pi : c.e;
        for (int i = 0; i <= 10; ++i) {
            for (int j = 0; j <= 10; ++j) {
                for (const double h : {c.h0, c.h1}) {
                    double longitude = c.w + (east - c.w) * i / 10;
                    if (longitude > pi)
                        longitude -= 2 * pi;
                    const Vec3d p = ecef(longitude, c.s + (c.n - c.s) * j / 10, h);
                    EXPECT_LE(distance(p, bound.centre), bound.radius * (1 + 1e-12)) << c.name;
                }
            }
        }
    }
}

TEST(TileVolumeGeometryTest, RegionShapes)
{
    // Across the antimeridian the sphere sits near longitude pi, not on the far side.
    const TileWorldBound across = regionBoundingSphere({3.0, -0.1, -3.0, 0.1, 0, 0});
    EXPECT_LT(across.centre.x, -6.0e6);
    EXPECT_NEAR(std::atan2(across.centre.y, across.centre.x), pi, 1e-9);
    EXPECT_LT(across.radius, 1.5e6);
    // A region holding the equator reaches the equatorial radius.
    const TileWorldBound equator = regionBoundingSphere({-0.01, -0.01, 0.01, 0.01, 0, 0});
    // The far x edge is the equatorial radius (plus the few metres of the
    // normal radius at latitude 0.01); the near edge is the cosine-shrunk one.
    EXPECT_NEAR(equator.centre.x + equator.radius * 0.0, (6378137.0 + 6378137.0 * std::cos(0.01) * std::cos(0.01)) / 2, 2.0);
    EXPECT_GE(equator.centre.x + equator.radius, 6378137.0);
    const TileWorldBound world = tileWorldBound(region(3.0, -0.1, -3.0, 0.1, 0, 0), scaled(5), 5.0);
    EXPECT_NEAR(world.radius, across.radius, 1e-3); // the world matrix does not apply to regions
}

TEST(TileVolumeGeometryTest, RequestVolumeFailures)
{
    EXPECT_EQ(requestError(box({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0})), "Degenerate request volume transform");
    EXPECT_EQ(requestError(box({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1})),
              "Singular or ill-conditioned request volume transform");
    EXPECT_EQ(requestError(sphere(0, 0, 0, -1)), "Negative radius");
    EXPECT_EQ(requestError(region(0, 0, 1, 1, 0, 1)), "");
    EXPECT_THROW((void)invertRequestTransform({1e-200, 0, 0, 0, 0, 1e-200, 0, 0, 0, 0, 1e-200, 0, 1e200, 0, 0, 1}),
                 std::runtime_error);
    try {
        (void)invertRequestTransform({1e-200, 0, 0, 0, 0, 1e-200, 0, 0, 0, 0, 1e-200, 0, 1e200, 0, 0, 1});
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Request volume inverse overflow");
    }
}

TEST(TileVolumeGeometryTest, InverseUndoesTheFrame)
{
    const TileMatrix frame{0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1};
    const TileMatrix inverse = invertRequestTransform(frame);
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += inverse[k * 4 + row] * frame[column * 4 + k];
            EXPECT_NEAR(sum, row == column ? 1.0 : 0.0, 1e-14);
        }
    }
}

TEST(TileVolumeGeometryTest, BoxAndSphereContainment)
{
    TileMatrix world = tileIdentityMatrix();
    world[12] = 100;
    const TileRequestVolume cube = prepareRequestVolume(box({1, 2, 3}, {10, 0, 0}, {0, 20, 0}, {0, 0, 30}), world, 1.0);
    EXPECT_EQ(cube.kind, TileVolumeBox);
    EXPECT_EQ(cube.values.size(), 12u);
    EXPECT_TRUE(requestVolumeContains(cube, {101, 2, 3}));
    EXPECT_TRUE(requestVolumeContains(cube, {101 + 10 * 1.0000000005, 2, 3}));
    EXPECT_FALSE(requestVolumeContains(cube, {101 + 10 * 1.000000002, 2, 3}));
    EXPECT_FALSE(requestVolumeContains(cube, {101, 2 + 20.1, 3}));

    // Spheres are tested in the tile's own space.
    const TileRequestVolume ball = prepareRequestVolume(sphere(1, 0, 0, 2), scaled(3), 3.0);
    EXPECT_TRUE(requestVolumeContains(ball, {9, 0, 0}));
    EXPECT_FALSE(requestVolumeContains(ball, {9.01, 0, 0}));
    EXPECT_TRUE(requestVolumeContains(ball, {3, 6, 0}));
}

TEST(TileVolumeGeometryTest, RegionContainment)
{
    const TileRequestVolume city = prepareRequestVolume(region(0.1, 0.8, 0.2, 0.9, 0, 500), tileIdentityMatrix(), 1.0);
    EXPECT_TRUE(requestVolumeContains(city, ecef(0.15, 0.85, 100)));
    EXPECT_FALSE(requestVolumeContains(city, ecef(0.15, 0.85, 600)));
    EXPECT_FALSE(requestVolumeContains(city, ecef(0.25, 0.85, 100)));
    EXPECT_FALSE(requestVolumeContains(city, {0.5, 0, 0}));

    const TileRequestVolume across = prepareRequestVolume(region(3.0, -0.1, -3.0, 0.1, 0, 10), tileIdentityMatrix(), 1.0);
    EXPECT_TRUE(requestVolumeContains(across, ecef(pi - 0.01, 0, 5)));
    EXPECT_TRUE(requestVolumeContains(across, ecef(-3.05, 0, 5)));
    EXPECT_FALSE(requestVolumeContains(across, ecef(0, 0, 5)));

    // At a pole every longitude matches.
    const TileRequestVolume polar = prepareRequestVolume(region(0.1, 1.5, 0.2, pi / 2, 0, 1000), tileIdentityMatrix(), 1.0);
    EXPECT_TRUE(requestVolumeContains(polar, {0, 0, 6356752.314245179 + 100}));
    EXPECT_FALSE(requestVolumeContains(polar, ecef(2.0, 1.55, 100)));
}
