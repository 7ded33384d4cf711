#include "globe/renderer/VectorDrapeJournal.h"

#include "globe/renderer/VectorTerrainSignature.h"
#include "globe/renderer/VectorTerrainState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using TileKey = Vantrel3D::GlobeRuntime::TileKey;

std::shared_ptr<void> grant(std::uint64_t) { return std::make_shared<int>(0); }

VectorDrapeTile tileOf(TileKey key, std::uint64_t revision = 3)
{
    VectorDrapeTile tile;
    tile.key = key;
    tile.elevKey = key;
    const double n = std::ldexp(1.0, key.z);
    tile.west = key.x / n;
    tile.east = (key.x + 1) / n;
    tile.south = -(key.y + 1) / n;
    tile.north = -key.y / n;
    tile.southEdge = tile.south;
    tile.northEdge = tile.north;
    tile.revision = revision;
    return tile;
}

// The centre of a tile in Web-Mercator fractions.
std::pair<double, double> centre(TileKey key)
{
    const double n = std::ldexp(1.0, key.z);
    return {(key.x + 0.5) / n, (key.y + 0.5) / n};
}

std::unique_ptr<VectorDrapeJournal> journal()
{
    auto made = VectorDrapeJournal::create(grant);
    EXPECT_TRUE(made);
    return made;
}

TEST(VectorDrapeJournalTest, CreationTakesItsLeaseOrNothing)
{
    std::uint64_t asked = 0;
    auto made = VectorDrapeJournal::create([&](std::uint64_t bytes) {
        asked = bytes;
        return std::make_shared<int>(0);
    });
    ASSERT_TRUE(made);
    EXPECT_EQ(asked, 1184u);
    EXPECT_TRUE(made->usable());
    EXPECT_FALSE(made->sealed());
    EXPECT_EQ(made->entryCount(), 0u);
    EXPECT_FALSE(VectorDrapeJournal::create([](std::uint64_t) { return std::shared_ptr<void>(); }));
}

TEST(VectorDrapeJournalTest, RecordWidensKnownKeysAndRefusesANinth)
{
    auto j = journal();
    const TileKey key{3, 2, 5};
    const auto [u, v] = centre(key);
    ASSERT_TRUE(j->record(tileOf(key), false, u, v));
    ASSERT_TRUE(j->record(tileOf(key), false, u - 0.01, v + 0.01));
    ASSERT_EQ(j->entryCount(), 1u);
    const auto& entry = j->entries()[0];
    EXPECT_DOUBLE_EQ(entry.uMin, u - 0.01);
    EXPECT_DOUBLE_EQ(entry.uMax, u);
    EXPECT_DOUBLE_EQ(entry.vMin, v);
    EXPECT_DOUBLE_EQ(entry.vMax, v + 0.01);

    for (int x = 0; x < 7; ++x) {
        const TileKey other{3, x, 0};
        const auto [ou, ov] = centre(other);
        ASSERT_TRUE(j->record(tileOf(other), true, ou, ov)) << x;
    }
    EXPECT_EQ(j->entryCount(), 8u);
    const auto [nu, nv] = centre({3, 7, 7});
    EXPECT_FALSE(j->record(tileOf({3, 7, 7}), false, nu, nv));
    EXPECT_FALSE(j->usable());
    EXPECT_FALSE(j->record(tileOf(key), false, u, v)) << "an unusable journal stays unusable";
}

TEST(VectorDrapeJournalTest, RefusalsClearUsable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TileKey key{2, 1, 1};
    const auto [u, v] = centre(key);
    VectorDrapeTile changed = tileOf(key);
    changed.revision = 4;
    VectorDrapeTile infiniteBound = tileOf(key);
    infiniteBound.east = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        VectorDrapeTile tile;
        double u;
        double v;
        bool first; // record the plain tile first
    };
    const Case cases[] = {
        {"zoom above 30", tileOf({31, 0, 0}), 0.0, 0.0, false},
        {"negative column", tileOf({2, -1, 0}), 0.0, 0.0, false},
        {"row past the quadtree", tileOf({2, 0, 4}), 0.0, 0.0, false},
        {"u not finite", tileOf(key), nan, v, false},
        {"bound not finite", infiniteBound, u, v, false},
        {"point east of the tile", tileOf(key), 0.75, v, false},
        {"point north of the tile", tileOf(key), u, 0.2, false},
        {"changed record of a known key", changed, u, v, true},
    };
    for (const Case& c : cases) {
        auto j = journal();
        if (c.first)
            ASSERT_TRUE(j->record(tileOf(key), false, u, v)) << c.name;
        EXPECT_FALSE(j->record(c.tile, false, c.u, c.v)) << c.name;
        EXPECT_FALSE(j->usable()) << c.name;
    }
    auto sealed = journal();
    sealed->seal();
    EXPECT_FALSE(sealed->record(tileOf(key), false, u, v));
    EXPECT_FALSE(sealed->usable());
    auto edge = journal();
    EXPECT_TRUE(edge->record(tileOf(key), false, 0.25, 0.5)) << "the tile's own edges are inside";
}

TEST(VectorDrapeJournalTest, VerifyRebuildsEveryEntryFromTheRightSource)
{
    const TileKey cachedKey{4, 3, 3};
    const TileKey directKey{4, 9, 9};
    auto j = journal();
    const auto [cu, cv] = centre(cachedKey);
    const auto [du, dv] = centre(directKey);
    ASSERT_TRUE(j->record(tileOf(cachedKey), false, cu, cv));
    ASSERT_TRUE(j->record(tileOf(directKey), true, du, dv));

    std::map<std::tuple<int, int, int>, VectorDrapeTile> cache{{{4, 3, 3}, tileOf(cachedKey)}};
    std::uint64_t directRevision = 3;
    int cachedCalls = 0;
    int directCalls = 0;
    const VectorDrapeJournal::TileLookup cached = [&](const TileKey& k) -> std::optional<VectorDrapeTile> {
        ++cachedCalls;
        const auto found = cache.find({k.z, k.x, k.y});
        if (found == cache.end())
            return std::nullopt;
        return found->second;
    };
    const VectorDrapeJournal::TileLookup direct = [&](const TileKey& k) -> std::optional<VectorDrapeTile> {
        ++directCalls;
        if (directRevision == 0)
            return std::nullopt;
        return tileOf(k, directRevision);
    };
    const std::vector<TileKey> frame{cachedKey};
    EXPECT_TRUE(j->verify(frame, cached, direct));
    EXPECT_EQ(cachedCalls, 1);
    EXPECT_EQ(directCalls, 1);

    // A cached tile that left the frame is rebuilt directly.
    EXPECT_TRUE(j->verify({}, cached, direct));
    EXPECT_EQ(cachedCalls, 1);

    directRevision = 4; // the elevation tile was uploaded again
    EXPECT_FALSE(j->verify(frame, cached, direct));
    directRevision = 0; // no elevation source any more
    EXPECT_FALSE(j->verify(frame, cached, direct));
    directRevision = 3;
    cache.clear(); // in the frame but no longer cached
    EXPECT_FALSE(j->verify(frame, cached, direct));
    EXPECT_TRUE(j->usable()) << "verification never spoils the journal";

    auto empty = journal();
    EXPECT_FALSE(empty->verify(frame, cached, direct));
}

TEST(VectorDrapeJournalTest, MergeCarriesRangesAndFailsOnConflicts)
{
    const TileKey key{5, 10, 12};
    const auto [u, v] = centre(key);
    auto from = journal();
    ASSERT_TRUE(from->record(tileOf(key), false, u - 0.001, v - 0.001));
    ASSERT_TRUE(from->record(tileOf(key), false, u + 0.001, v + 0.001));
    auto into = journal();
    ASSERT_TRUE(into->record(tileOf(key), false, u, v));
    ASSERT_TRUE(into->merge(*from));
    ASSERT_EQ(into->entryCount(), 1u);
    EXPECT_DOUBLE_EQ(into->entries()[0].uMin, u - 0.001);
    EXPECT_DOUBLE_EQ(into->entries()[0].vMax, v + 0.001);

    auto other = journal();
    ASSERT_TRUE(other->record(tileOf(key, 9), false, u, v));
    EXPECT_FALSE(into->merge(*other));
    EXPECT_FALSE(into->usable());
}

TEST(VectorTerrainSignatureTest, CombineAndFloatHash)
{
    std::uint64_t seed = 0;
    vectorHashCombine(seed, 0);
    EXPECT_EQ(seed, 0x9e3779b9u);
    std::uint64_t big = 0xffffffffffffffffull;
    vectorHashCombine(big, 1);
    const std::uint64_t expected = ((0xffffffffffffffffull << 6) + 1 + 0x9e3779b9ull + (0xffffffffffffffffull >> 2))
        ^ 0xffffffffffffffffull;
    EXPECT_EQ(big, expected);

    // FNV-1a 64 of the bytes 00 00 80 3f (1.0f) and of four zero bytes.
    auto fnv = [](std::initializer_list<unsigned> bytes) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned b : bytes)
            h = (h ^ b) * 0x100000001b3ull;
        return h;
    };
    EXPECT_EQ(vectorFloatHash(1.0f), fnv({0x00, 0x00, 0x80, 0x3f}));
    EXPECT_EQ(vectorFloatHash(0.0f), fnv({0, 0, 0, 0}));
    EXPECT_EQ(vectorFloatHash(-0.0f), vectorFloatHash(0.0f));
    EXPECT_NE(vectorFloatHash(2.0f), vectorFloatHash(1.0f));
    EXPECT_EQ(vectorMemoHash({}), 0x14650fb0739d0383ull);
    EXPECT_EQ(vectorMemoHash({0u}), (0x14650fb0739d0383ull ^ fnv({0, 0, 0, 0})) * 0x100000001b3ull);
}

TEST(VectorTerrainSignatureTest, SignatureFollowsEveryTerm)
{
    const std::vector<TileKey> keys{{3, 1, 2}, {3, 2, 2}};
    std::uint64_t expected = 7;
    vectorHashCombine(expected, 1);
    vectorHashCombine(expected, vectorFloatHash(1.5f));
    for (const TileKey& k : keys)
        vectorHashCombine(expected, std::uint32_t(k.x * 19349663u ^ k.y * 83492791u ^ k.z * 73856093u));
    const std::uint64_t base = vectorTerrainSignature(7, true, 1.5f, keys);
    EXPECT_EQ(base, expected);
    EXPECT_NE(vectorTerrainSignature(8, true, 1.5f, keys), base);
    EXPECT_NE(vectorTerrainSignature(7, false, 1.5f, keys), base);
    EXPECT_NE(vectorTerrainSignature(7, true, 2.0f, keys), base);
    EXPECT_NE(vectorTerrainSignature(7, true, 1.5f, {keys[1], keys[0]}), base) << "key order counts";
    std::vector<TileKey> more = keys;
    more.push_back({4, 0, 0});
    EXPECT_NE(vectorTerrainSignature(7, true, 1.5f, more), base);
    EXPECT_EQ(vectorTerrainSignature(0, false, 0.0f, {}), vectorTerrainSignature(0, false, -0.0f, {}));
}

TEST(VectorTerrainStateTest, EqualityOverAllMembers)
{
    const VectorTerrainState fresh;
    EXPECT_EQ(fresh.exaggeration, 1.0f);
    VectorTerrainState a{5, true, 2.0f, {{1, 0, 0}}};
    VectorTerrainState b = a;
    EXPECT_EQ(a, b);
    b.tileKeys.push_back({1, 1, 0});
    EXPECT_NE(a, b);
    b = a;
    b.elevationRevision = 6;
    EXPECT_NE(a, b);
    b = a;
    b.terrainEnabled = false;
    EXPECT_NE(a, b);
    b = a;
    b.exaggeration = 1.0f;
    EXPECT_NE(a, b);
    // Pages draped over several terrains stand for none, not even their own.
    b = a;
    b.mixed = true;
    EXPECT_NE(a, b);
    const VectorTerrainState copy = b;
    EXPECT_NE(b, copy);
}

} // namespace
