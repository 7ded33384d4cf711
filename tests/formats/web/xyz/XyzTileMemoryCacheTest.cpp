#include "XyzTileProviderTestAccess.h"

#include <gtest/gtest.h>

#include <QImage>

using Vantrel::Formats::Raster::Xyz::XyzTileMemoryCache;
using Vantrel::Formats::Raster::Xyz::XyzTileProvider;
using Access = Vantrel::Formats::Raster::Xyz::XyzTileProviderTestAccess;

namespace {

// 16x16 ARGB32: 1024 bytes each.
QImage tile(int shade)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(shade, shade, shade));
    return image;
}

TEST(XyzTileMemoryCache, DefaultBudgetIs256MiB)
{
    XyzTileMemoryCache cache;
    EXPECT_EQ(cache.budgetBytes(), qint64(256) * 1024 * 1024);
}

TEST(XyzTileMemoryCache, EvictsLeastRecentlyUsedFirst)
{
    XyzTileMemoryCache cache;
    cache.setBudgetBytes(3 * 1024);
    cache.insert(QStringLiteral("a"), tile(1));
    cache.insert(QStringLiteral("b"), tile(2));
    cache.insert(QStringLiteral("c"), tile(3));
    EXPECT_EQ(cache.bytes(), 3 * 1024);
    EXPECT_FALSE(cache.find(QStringLiteral("a")).isNull()); // a is now the newest
    cache.insert(QStringLiteral("d"), tile(4));
    EXPECT_FALSE(cache.contains(QStringLiteral("b")));
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
    EXPECT_TRUE(cache.contains(QStringLiteral("c")));
    EXPECT_TRUE(cache.contains(QStringLiteral("d")));
    cache.insert(QStringLiteral("c"), tile(5)); // replacing keeps the byte count right
    EXPECT_EQ(cache.bytes(), 3 * 1024);
    cache.insert(QStringLiteral("e"), tile(6));
    EXPECT_FALSE(cache.contains(QStringLiteral("a")));
    EXPECT_EQ(cache.size(), 3);
}

TEST(XyzTileMemoryCache, TileLargerThanBudgetStaysUntilTheNextOne)
{
    XyzTileMemoryCache cache;
    cache.setBudgetBytes(100);
    cache.insert(QStringLiteral("a"), tile(1));
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
    cache.insert(QStringLiteral("b"), tile(2));
    EXPECT_FALSE(cache.contains(QStringLiteral("a")));
    EXPECT_TRUE(cache.contains(QStringLiteral("b")));
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0);
    EXPECT_EQ(cache.size(), 0);
}

TEST(XyzTileMemoryCache, ProviderEvictionKeepsHandedOutImagesValid)
{
    XyzTileProvider p(QStringLiteral("t/{z}/{x}/{y}"));
    Access::setMemoryBudget(p, 2 * 1024);
    auto& s = Access::state(p);
    const auto put = [&](int x, int shade) {
        QMutexLocker lock(&s.mutex);
        s.memoryTileCache.insert(Access::cacheKey(s.urlTemplate, s.tileSize, 1, x, 0), tile(shade));
    };
    put(0, 10);
    const QImage held = p.readMemoryTile(1, 0, 0);
    ASSERT_FALSE(held.isNull());
    put(1, 20);
    put(2, 30);
    put(3, 40);
    EXPECT_TRUE(p.readMemoryTile(1, 0, 0).isNull());
    EXPECT_EQ(held.pixelColor(5, 5), QColor(10, 10, 10));
    const auto snap = p.diagnosticsSnapshot();
    EXPECT_EQ(snap.memoryHits, 1);
    EXPECT_EQ(snap.memoryMisses, 1);
}

} // namespace
