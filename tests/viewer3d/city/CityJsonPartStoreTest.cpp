#include "viewer3d/city/CityJsonPartStore.h"
#include "viewer3d/city/CityJsonReader.h"

#include "CityJsonFixtures.h"

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

std::shared_ptr<const CityJsonDocument> city()
{
    QJsonObject objects;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject lod1 {{"type", "MultiSurface"}, {"lod", 1}, {"boundaries", QJsonArray {QJsonValue(QJsonArray {QJsonValue(QJsonArray {0, 1, 2})})}}};
        const QJsonObject lod2 {{"type", "MultiSurface"}, {"lod", "2"}, {"boundaries", QJsonArray {QJsonValue(QJsonArray {QJsonValue(QJsonArray {i, 4, 5})})}}};
        objects.insert(QStringLiteral("b%1").arg(i), QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {lod2, lod1, lod2}}});
    }
    return std::make_shared<const CityJsonDocument>(
        readCityJson(bytesOf(cityJsonRoot(objects, unitCubeVertices())), {}, CityJsonInstanceLimits {100000, 1000000}));
}

TEST(CityJsonPartStore, IndexPerObjectAndLod)
{
    const CityJsonPartStore store(city(), 1 << 20, 8, {});
    ASSERT_EQ(store.index.size(), 8u);
    EXPECT_EQ(store.index[0].objectId, "b0");
    EXPECT_EQ(store.index[0].lod, "1");
    EXPECT_EQ(store.index[0].geometryCount, 1u);
    EXPECT_EQ(store.index[1].lod, "2");
    EXPECT_EQ(store.index[1].geometryCount, 2u);
    EXPECT_EQ(thrownBy([] { CityJsonPartStore(nullptr, 1, 1, {}); }).message, "City part store requires a source snapshot");
}

TEST(CityJsonPartStore, HitsMissesAndSharedAllLodsEntry)
{
    CityJsonPartStore store(city(), 1 << 20, 8, {});
    const auto first = store.get("b1", "2", false, {});
    const auto second = store.get("b1", "2", false, {});
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(store.misses, 1u);
    EXPECT_EQ(store.hits, 1u);
    const auto all = store.get("b1", "1", true, {});
    EXPECT_EQ(store.get("b1", "whatever", true, {}).get(), all.get());
    EXPECT_EQ(store.entryCount, 2u);
    EXPECT_EQ(thrownBy([&] { store.get({}, "2", false, {}); }).message, "City part request needs an object scope");
    // A failed get leaves the cache as it was.
    EXPECT_EQ(thrownBy([&] { store.get("missing", "2", false, {}); }).message, "Selected city object no longer exists");
    EXPECT_EQ(store.entryCount, 2u);
    EXPECT_EQ(store.misses, 2u);
}

TEST(CityJsonPartStore, BudgetsAndEviction)
{
    CityJsonPartStore uncached(city(), 1 << 20, 0, {});
    const auto part = uncached.get("b0", "2", false, {});
    EXPECT_TRUE(part);
    EXPECT_EQ(uncached.entryCount, 0u);
    EXPECT_EQ(uncached.get("b0", "2", false, {}).get() == part.get(), false);

    CityJsonPartStore tiny(city(), 10, 8, {});
    EXPECT_TRUE(tiny.get("b0", "2", false, {}));
    EXPECT_EQ(tiny.entryCount, 0u);

    CityJsonPartStore lru(city(), 1 << 20, 2, {});
    lru.get("b0", "2", false, {});
    lru.get("b1", "2", false, {});
    lru.get("b0", "2", false, {});
    lru.get("b2", "2", false, {});
    ASSERT_EQ(lru.entryCount, 2u);
    EXPECT_EQ(lru.entries.front().objectId, "b2");
    EXPECT_EQ(lru.entries.back().objectId, "b0");
    std::uint64_t sum = 0;
    for (const auto& entry : lru.entries)
        sum += entry.bytes;
    EXPECT_EQ(lru.cachedBytes, sum);

    // A byte budget that holds one part evicts all others.
    CityJsonPartStore bytes(city(), lru.entries.front().bytes + 1, 8, {});
    bytes.get("b0", "2", false, {});
    bytes.get("b1", "2", false, {});
    EXPECT_EQ(bytes.entryCount, 1u);
    EXPECT_EQ(bytes.entries.front().objectId, "b1");
}

} // namespace
