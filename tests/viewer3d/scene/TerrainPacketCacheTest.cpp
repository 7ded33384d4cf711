#include "viewer3d/scene/TerrainPacketBuilder.h"
#include "viewer3d/scene/TerrainPacketCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Vantrel3D::TerrainMeshPacket;
using Vantrel3D::TerrainPacketCache;
using Vantrel3D::TerrainVertex;

namespace {

TerrainVertex packetCacheVertex(int column, int row)
{
    TerrainVertex v;
    v.position[0] = float(column);
    v.position[1] = std::sin(column * 0.3f) + std::cos(row * 0.2f);
    v.position[2] = float(row);
    return v;
}

template <typename Call>
std::string packetCacheError(const Call& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// An 8 x 8-cell packet: 81 lattice and 384 triangle vertices.
constexpr std::uint64_t kPacketCacheEightBytes = (81 + 384) * 72;

} // namespace

TEST(TerrainPacketCache, ContextsAreCheckedAndNumberedProcessWide)
{
    TerrainPacketCache cache(1u << 20);
    EXPECT_FALSE(cache.active());
    EXPECT_EQ(packetCacheError([&] { cache.request(QRect(0, 0, 1, 1), packetCacheVertex, {}); }),
              "Terrain cache has no active scene");
    EXPECT_EQ(packetCacheError([&] { cache.setContext("scene", QSize(10, 10), {}, 0); }),
              "Missing terrain session sample source");
    EXPECT_EQ(packetCacheError([&] { cache.setContext("", QSize(10, 10), packetCacheVertex, 0); }),
              "Invalid terrain cache context");
    EXPECT_EQ(packetCacheError([&] { cache.setContext("scene", QSize(1, 10), packetCacheVertex, 0); }),
              "Invalid terrain cache context");
    EXPECT_FALSE(cache.active());

    cache.setContext("scene", QSize(10, 10), packetCacheVertex, 7);
    const std::uint64_t first = cache.activeContextNumber();
    EXPECT_GE(first, 1u);
    EXPECT_TRUE(cache.active());
    EXPECT_TRUE(cache.sampleSource());
    // A refused context still used a number: every call takes the next one.
    EXPECT_EQ(packetCacheError([&] { cache.setContext("", QSize(10, 10), packetCacheVertex, 0); }),
              "Invalid terrain cache context");
    TerrainPacketCache other(1u << 20);
    other.setContext("other", QSize(4, 4), packetCacheVertex, 0);
    EXPECT_EQ(other.activeContextNumber(), first + 2);
    cache.setContext("scene", QSize(10, 10), packetCacheVertex, 7);
    EXPECT_EQ(cache.activeContextNumber(), first + 3);
    EXPECT_EQ(cache.generation(), 2u);
}

TEST(TerrainPacketCache, SamePacketIsSharedWithinAGeneration)
{
    TerrainPacketCache cache(1u << 20);
    cache.setContext("scene", QSize(33, 33), packetCacheVertex, 0);
    const QRect rect(8, 8, 8, 8);
    int built = 0;
    const auto counting = [&](int c, int r) {
        ++built;
        return packetCacheVertex(c, r);
    };
    auto a = cache.request(rect, counting, {});
    auto b = cache.request(rect, counting, {});
    EXPECT_EQ(a, b);
    EXPECT_EQ(built, 81);
    EXPECT_EQ(a->window, rect);
    EXPECT_EQ(a->triangleVertices.size(), 384u);
    EXPECT_EQ(cache.cachedBytes(), std::int64_t(kPacketCacheEightBytes));

    // A new context builds the same rectangle again; the held old packet stays valid.
    cache.setContext("scene", QSize(33, 33), packetCacheVertex, 0);
    const auto c = cache.request(rect, counting, {});
    EXPECT_NE(c, a);
    EXPECT_EQ(built, 162);
    EXPECT_EQ(a->triangleVertices.size(), 384u);
    EXPECT_EQ(cache.entryCount(), 2u); // the old one is still held by a and b
    const std::weak_ptr<const TerrainMeshPacket> old = a;
    // Released by its callers, the old generation leaves at the next purge.
    a.reset();
    b.reset();
    cache.request(rect, counting, {});
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(cache.entryCount(), 1u);
}

TEST(TerrainPacketCache, EvictsLeastRecentlyUsedUnheldPackets)
{
    // Room for exactly three 8 x 8 packets.
    TerrainPacketCache cache(3 * kPacketCacheEightBytes);
    cache.setContext("scene", QSize(65, 65), packetCacheVertex, 0);
    std::weak_ptr<const TerrainMeshPacket> seen[4];
    for (int i = 0; i < 3; ++i)
        seen[i] = cache.request(QRect(8 * i, 0, 8, 8), packetCacheVertex, {});
    // Touch the first: the second is now the oldest.
    const auto first = cache.request(QRect(0, 0, 8, 8), packetCacheVertex, {});
    const auto held = cache.request(QRect(16, 0, 8, 8), packetCacheVertex, {});
    seen[3] = cache.request(QRect(24, 0, 8, 8), packetCacheVertex, {});
    EXPECT_TRUE(seen[1].expired());
    EXPECT_FALSE(seen[0].expired());
    EXPECT_FALSE(seen[3].expired());
    EXPECT_EQ(cache.entryCount(), 3u);
    EXPECT_EQ(cache.cachedBytes(), std::int64_t(3 * kPacketCacheEightBytes));

    EXPECT_EQ(packetCacheError([&] { cache.request(QRect(0, 0, 64, 64), packetCacheVertex, {}); }),
              "Terrain packet cache budget exceeded");
    EXPECT_EQ(packetCacheError([&] { cache.request(QRect(60, 0, 8, 8), packetCacheVertex, {}); }),
              "Terrain packet outside sample lattice");
}

TEST(TerrainPacketCache, PinnedPacketsAreNeverEvicted)
{
    TerrainPacketCache cache(2 * kPacketCacheEightBytes);
    cache.setContext("scene", QSize(65, 65), packetCacheVertex, 0);
    const auto a = cache.request(QRect(0, 0, 8, 8), packetCacheVertex, {});
    const auto b = cache.request(QRect(8, 0, 8, 8), packetCacheVertex, {});
    const std::vector<TerrainVertex> before = a->triangleVertices;
    EXPECT_EQ(packetCacheError([&] { cache.request(QRect(16, 0, 8, 8), packetCacheVertex, {}); }),
              "Terrain packet cache pinned budget exceeded");
    EXPECT_EQ(cache.entryCount(), 2u);
    EXPECT_EQ(a->triangleVertices.size(), before.size());
    EXPECT_EQ(std::memcmp(a->triangleVertices.data(), before.data(), before.size() * sizeof(TerrainVertex)), 0);
    EXPECT_EQ(cache.request(QRect(8, 0, 8, 8), packetCacheVertex, {}), b);
}

TEST(TerrainPacketCache, CallbacksCannotReenterOrOutliveTheirContext)
{
    TerrainPacketCache cache(1u << 20);
    cache.setContext("scene", QSize(33, 33), packetCacheVertex, 0);
    std::string inner;
    const auto reentering = [&](int c, int r) {
        if (inner.empty())
            inner = packetCacheError([&] { cache.request(QRect(0, 0, 1, 1), packetCacheVertex, {}); });
        return packetCacheVertex(c, r);
    };
    EXPECT_NE(cache.request(QRect(8, 8, 4, 4), reentering, {}), nullptr);
    EXPECT_EQ(inner, "Reentrant terrain cache request");

    // A new context set from inside the build makes the running request stale.
    bool switched = false;
    const auto switching = [&](int c, int r) {
        if (!switched) {
            switched = true;
            cache.setContext("other", QSize(33, 33), packetCacheVertex, 1);
        }
        return packetCacheVertex(c, r);
    };
    EXPECT_EQ(packetCacheError([&] { cache.request(QRect(0, 0, 8, 8), switching, {}); }),
              "Stale terrain packet request");
    // The busy mark was cleared: the next request runs.
    EXPECT_NE(cache.request(QRect(0, 0, 8, 8), packetCacheVertex, {}), nullptr);

    // The same from the cancellation test, before anything is built.
    EXPECT_EQ(packetCacheError([&] {
                  cache.request(QRect(16, 0, 8, 8), packetCacheVertex,
                                [&] { cache.setContext("third", QSize(33, 33), packetCacheVertex, 2); });
              }),
              "Stale terrain packet request");
    // A cancellation test's own failure passes through.
    EXPECT_EQ(packetCacheError([&] {
                  cache.request(QRect(16, 0, 8, 8), packetCacheVertex,
                                [] { throw std::runtime_error("Terrain demand cancelled"); });
              }),
              "Terrain demand cancelled");
}
