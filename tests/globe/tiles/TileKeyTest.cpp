#include "globe/tiles/TileKey.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace GR = Vantrel3D::GlobeRuntime;

namespace {

struct TileKeyHashCase {
    std::int32_t z, x, y;
    std::size_t expected;
};

const TileKeyHashCase kTileKeyHashCases[] = {
    {0, 0, 0, 0},
    {1, 0, 0, 73856093},
    {0, 1, 0, 19349663},
    {0, 0, 1, 83492791},
    {1, 1, 1, std::size_t(73856093u ^ 19349663u ^ 83492791u)},
    // Products wrap modulo 2^32 before the XOR; the result is never sign-extended.
    {0, 0, -1, std::size_t(std::uint32_t(0u - 83492791u))},
    {30, 1073741823, 1073741823,
        std::size_t(std::uint32_t(30u * 73856093u) ^ std::uint32_t(1073741823u * 19349663u)
            ^ std::uint32_t(1073741823u * 83492791u))},
};

} // namespace

TEST(TileKeyTest, HashTable)
{
    for (const auto& c : kTileKeyHashCases) {
        SCOPED_TRACE(testing::Message() << c.z << "/" << c.x << "/" << c.y);
        EXPECT_EQ(GR::tileKeyHash(c.z, c.x, c.y), c.expected);
        EXPECT_EQ(std::hash<GR::TileKey>{}(GR::TileKey{c.z, c.x, c.y}), c.expected);
        EXPECT_EQ(std::hash<::TileKey>{}(::TileKey{c.z, c.x, c.y}), c.expected);
        EXPECT_EQ(qHash(GR::TileKey{c.z, c.x, c.y}), c.expected);
        EXPECT_EQ(qHash(::TileKey{c.z, c.x, c.y}), c.expected);
        EXPECT_LE(c.expected, std::size_t(0xffffffffu));
    }
}

TEST(TileKeyTest, SwappedColumnAndRowHashDifferently)
{
    for (std::int32_t x = 0; x < 16; ++x) {
        for (std::int32_t y = 0; y < 16; ++y) {
            const std::size_t a = GR::tileKeyHash(5, x, y);
            const std::size_t b = GR::tileKeyHash(5, y, x);
            if (x == y)
                EXPECT_EQ(a, b);
            else
                EXPECT_NE(a, b) << x << "," << y;
        }
    }
}

TEST(TileKeyTest, EqualityNeedsAllThreeFields)
{
    const GR::TileKey key{3, 4, 5};
    EXPECT_EQ(key, (GR::TileKey{3, 4, 5}));
    EXPECT_NE(key, (GR::TileKey{4, 4, 5}));
    EXPECT_NE(key, (GR::TileKey{3, 5, 5}));
    EXPECT_NE(key, (GR::TileKey{3, 4, 6}));
    EXPECT_EQ(::TileKey{}, (::TileKey{0, 0, 0}));
    EXPECT_NE((::TileKey{3, 4, 5}), (::TileKey{3, 5, 4}));
}

TEST(TileKeyTest, KeysHashMapsAndSetsInBothGenerations)
{
    std::unordered_map<GR::TileKey, int> runtime;
    std::unordered_set<::TileKey> prototype;
    QHash<GR::TileKey, int> qtRuntime;
    QSet<::TileKey> qtPrototype;
    for (std::int32_t z = 0; z < 4; ++z) {
        for (std::int32_t x = 0; x < (1 << z); ++x) {
            for (std::int32_t y = 0; y < (1 << z); ++y) {
                runtime[{z, x, y}] = z * 100 + x * 10 + y;
                prototype.insert({z, x, y});
                qtRuntime.insert({z, x, y}, z);
                qtPrototype.insert({z, x, y});
            }
        }
    }
    EXPECT_EQ(runtime.size(), 85u);
    EXPECT_EQ(prototype.size(), 85u);
    EXPECT_EQ(qtRuntime.size(), 85);
    EXPECT_EQ(qtPrototype.size(), 85);
    EXPECT_EQ(runtime.at({3, 2, 1}), 321);
    EXPECT_TRUE(prototype.count({2, 3, 1}));
    EXPECT_FALSE(prototype.count({2, 4, 1}));
    EXPECT_EQ(qtRuntime.value({2, 1, 3}, -1), 2);
}

TEST(TileKeyTest, TwinsShareTheLayout)
{
    static_assert(sizeof(GR::TileKey) == sizeof(::TileKey));
    static_assert(std::is_trivially_copyable_v<GR::TileKey> && std::is_trivially_copyable_v<::TileKey>);
    static_assert(std::is_same_v<decltype(GR::TileKey::z), std::int32_t>);
    static_assert(std::is_same_v<decltype(::TileKey::y), std::int32_t>);
    static_assert(!std::is_same_v<GR::TileKey, ::TileKey>);
    const ::TileKey proto{7, 8, 9};
    ::TileKey copy = proto;
    copy.x = 1;
    EXPECT_EQ(proto.x, 8);
    EXPECT_EQ(copy, (::TileKey{7, 1, 9}));
}
