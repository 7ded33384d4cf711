#include "globe/renderer/VectorDrape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <tuple>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using TileKey = Vantrel3D::GlobeRuntime::TileKey;

constexpr double pi = std::numbers::pi;

std::shared_ptr<void> grant(std::uint64_t) { return std::make_shared<int>(0); }

// The Web-Mercator tile record of a key, its own elevation source.
VectorDrapeTile mercatorTile(TileKey key)
{
    VectorDrapeTile tile = VectorDrape::keyTile(key);
    tile.elevKey = key;
    tile.revision = 1;
    return tile;
}

TileKey keyAt(int z, double lon, double lat)
{
    double u = 0.0;
    double v = 0.0;
    VectorDrape::mercator(lon, lat, u, v);
    const double n = std::ldexp(1.0, z);
    return {z, std::int32_t(std::floor(u * n)), std::int32_t(std::floor(v * n))};
}

std::array<float, 3> localOf(double lon, double lat, const Vec3& origin)
{
    return {float(std::cos(lat) * std::cos(lon) - origin.x), float(std::cos(lat) * std::sin(lon) - origin.y),
        float(std::sin(lat) - origin.z)};
}

double lengthOf(const Vec3& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

struct Fixture {
    std::map<std::tuple<int, int, int>, VectorDrapeTile> cache;
    int heightCalls = 0;
    int directCalls = 0;
    double plateau = 500.0;

    VectorDrape::Terrain terrain(bool enabled, float exaggeration, int maxZoom)
    {
        VectorDrape::Terrain t;
        t.enabled = enabled;
        t.exaggeration = exaggeration;
        t.maxZoom = maxZoom;
        t.cached = [this](const TileKey& k) -> const VectorDrapeTile* {
            const auto found = cache.find({k.z, k.x, k.y});
            return found == cache.end() ? nullptr : &found->second;
        };
        t.direct = [this](const TileKey& k) -> std::optional<VectorDrapeTile> {
            ++directCalls;
            return mercatorTile(k);
        };
        t.height = [this](const VectorDrapeTile&, double ex, double ey) {
            ++heightCalls;
            EXPECT_GE(ex, -0.01);
            EXPECT_LE(ex, 1.01);
            EXPECT_GE(ey, -0.01);
            EXPECT_LE(ey, 1.01);
            return plateau;
        };
        return t;
    }
    void add(TileKey key) { cache[{key.z, key.x, key.y}] = mercatorTile(key); }
};

TEST(VectorDrapeTest, MercatorFractions)
{
    double u = 0.0;
    double v = 0.0;
    VectorDrape::mercator(0.0, 0.0, u, v);
    EXPECT_DOUBLE_EQ(u, 0.5);
    EXPECT_DOUBLE_EQ(v, 0.5);
    VectorDrape::mercator(-pi, pi / 2, u, v);
    EXPECT_DOUBLE_EQ(u, 0.0);
    EXPECT_NEAR(v, 0.0, 1e-12) << "latitudes beyond the limit are clamped";
}

// Tiles of zoom 10 keep the chord of a grid cell within 0.1 m of the sphere.
TEST(VectorDrapeTest, PlateauVertexLiesAtItsExaggeratedHeight)
{
    const double lon = 0.3;
    const double lat = 0.7;
    for (const float exaggeration : {1.0f, 2.0f}) {
        Fixture f;
        const TileKey key = keyAt(10, lon, lat);
        f.add(key);
        f.add(keyAt(4, lon, lat));
        VectorDrape drape(f.terrain(true, exaggeration, 10));
        auto journal = VectorDrapeJournal::create(grant);
        VectorDrapeJournal* step = journal.get();
        const Vec3 origin{0.5, 0.2, 0.6};
        const Vec3 draped = drape.drape(origin, localOf(lon, lat, origin), step);
        EXPECT_NEAR((lengthOf(draped) - 1.0) * VectorDrape::kEarthRadiusMetres, 500.0 * exaggeration, 0.5);
        EXPECT_NEAR(std::atan2(draped.y, draped.x), lon, 1e-6);
        ASSERT_EQ(step, journal.get());
        ASSERT_EQ(journal->entryCount(), 1u);
        EXPECT_EQ(journal->entries()[0].key, key) << "the deepest cached tile is used";
        EXPECT_FALSE(journal->entries()[0].direct);
        EXPECT_EQ(f.directCalls, 0);
    }
}

TEST(VectorDrapeTest, WithoutTilesTheTerrainSwitchDecides)
{
    const double lon = -1.2;
    const double lat = -0.4;
    const Vec3 origin{};
    {
        Fixture f;
        VectorDrape drape(f.terrain(false, 1.0f, 6));
        auto journal = VectorDrapeJournal::create(grant);
        VectorDrapeJournal* step = journal.get();
        const auto local = localOf(lon, lat, origin);
        const Vec3 draped = drape.drape(origin, local, step);
        EXPECT_EQ(draped.x, double(local[0]));
        EXPECT_EQ(draped.y, double(local[1]));
        EXPECT_EQ(draped.z, double(local[2]));
        EXPECT_FALSE(journal->usable());
        EXPECT_EQ(f.heightCalls, 0);
    }
    {
        Fixture f;
        VectorDrape drape(f.terrain(true, 1.0f, 12));
        auto journal = VectorDrapeJournal::create(grant);
        VectorDrapeJournal* step = journal.get();
        const Vec3 draped = drape.drape(origin, localOf(lon, lat, origin), step);
        EXPECT_EQ(f.directCalls, 1);
        EXPECT_NEAR((lengthOf(draped) - 1.0) * VectorDrape::kEarthRadiusMetres, 500.0, 0.5);
        ASSERT_EQ(journal->entryCount(), 1u);
        EXPECT_TRUE(journal->entries()[0].direct);
        EXPECT_EQ(journal->entries()[0].key, keyAt(12, lon, lat));
    }
}

TEST(VectorDrapeTest, MemosSkipRepeatedSamplingUntilCleared)
{
    Fixture f;
    const double lon = 2.0;
    const double lat = 0.1;
    f.add(keyAt(10, lon, lat));
    VectorDrape drape(f.terrain(true, 1.0f, 10));
    VectorDrapeJournal* none = nullptr;
    const Vec3 origin{};
    const Vec3 first = drape.drape(origin, localOf(lon, lat, origin), none);
    const int calls = f.heightCalls;
    EXPECT_EQ(calls, 3) << "three grid corners per point";
    f.plateau = 900.0;
    const Vec3 again = drape.drape(origin, localOf(lon, lat, origin), none);
    EXPECT_EQ(f.heightCalls, calls);
    EXPECT_EQ(again.x, first.x);
    // A neighbour in the same grid cell reuses the corners.
    drape.drape(origin, localOf(lon + 1e-6, lat, origin), none);
    EXPECT_EQ(f.heightCalls, calls);
    drape.clearMemos();
    const Vec3 fresh = drape.drape(origin, localOf(lon, lat, origin), none);
    EXPECT_GT(f.heightCalls, calls);
    EXPECT_NEAR((lengthOf(fresh) - 1.0) * VectorDrape::kEarthRadiusMetres, 900.0, 0.5);
}

TEST(VectorDrapeTest, RefusingJournalIsDroppedForTheStep)
{
    Fixture f;
    const double lon = 0.9;
    const double lat = -0.2;
    f.add(keyAt(10, lon, lat));
    VectorDrape drape(f.terrain(true, 1.0f, 10));
    auto journal = VectorDrapeJournal::create(grant);
    journal->seal();
    VectorDrapeJournal* step = journal.get();
    const Vec3 origin{};
    const Vec3 draped = drape.drape(origin, localOf(lon, lat, origin), step);
    EXPECT_EQ(step, nullptr);
    EXPECT_FALSE(journal->usable());
    EXPECT_NEAR((lengthOf(draped) - 1.0) * VectorDrape::kEarthRadiusMetres, 500.0, 0.5) << "draping goes on";
}

// Grid lines shared by neighbouring corners are computed once per tile:
// points visited back and forth across tiles drape exactly as each alone.
TEST(VectorDrapeTest, PointsAcrossTilesDrapeAsEachAlone)
{
    Fixture f;
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < 24; ++k) {
        // Alternating sides of a zoom-8 tile edge, on several grid rows.
        const double lon = (k % 2 == 0 ? 0.2940 : 0.2960) + 0.00007 * k;
        const double lat = 0.70 + 0.0011 * k;
        points.emplace_back(lon, lat);
        f.add(keyAt(8, lon, lat));
    }
    const auto terrain = [&f] {
        VectorDrape::Terrain t = f.terrain(true, 1.5f, 8);
        t.height = [](const VectorDrapeTile& tile, double ex, double ey) {
            return 100.0 + 400.0 * ex + 900.0 * ey + tile.key.x;
        };
        return t;
    };
    VectorDrape shared(terrain());
    const Vec3 origin{0.5, 0.2, 0.6};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [lon, lat] : points) {
            VectorDrapeJournal* none = nullptr;
            VectorDrape alone(terrain());
            const Vec3 expected = alone.drape(origin, localOf(lon, lat, origin), none);
            const Vec3 draped = shared.drape(origin, localOf(lon, lat, origin), none);
            EXPECT_EQ(draped.x, expected.x);
            EXPECT_EQ(draped.y, expected.y);
            EXPECT_EQ(draped.z, expected.z);
        }
        shared.clearMemos();
    }
    EXPECT_GT(f.cache.size(), 1u) << "the points lie in more than one tile";
}

} // namespace
