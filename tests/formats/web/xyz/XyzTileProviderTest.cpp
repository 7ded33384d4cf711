#include "XyzTileProviderTestAccess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QThread>

#include <atomic>
#include <thread>

using Vantrel::Core::Layers::Providers::GisLayerProviderType;
using Vantrel::Formats::Raster::Xyz::XyzTileProvider;
using Access = Vantrel::Formats::Raster::Xyz::XyzTileProviderTestAccess;

namespace {

QImage tileImage(int seed)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(seed & 255, (seed * 7) & 255, 40));
    return image;
}

// Puts a tile into the memory cache as a finished download would.
void seedMemory(const XyzTileProvider& p, int z, int x, int y, const QImage& image)
{
    auto& s = Access::state(p);
    QMutexLocker lock(&s.mutex);
    s.memoryTileCache.insert(Access::cacheKey(s.urlTemplate, s.tileSize, z, x, y), image);
}

TEST(XyzTileProvider, DefaultsAndProviderInterface)
{
    XyzTileProvider p;
    EXPECT_FALSE(p.isOpen());
    EXPECT_EQ(p.providerName(), QStringLiteral("xyz"));
    EXPECT_EQ(p.providerType(), GisLayerProviderType::Tile);
    EXPECT_EQ(int(p.providerType()), 3);
    EXPECT_TRUE(p.source().isEmpty());
    EXPECT_EQ(p.tileSize(), 256);
    EXPECT_FALSE(p.localCacheEnabled());

    XyzTileProvider q(QStringLiteral(" t/{z} "));
    EXPECT_TRUE(q.isOpen());
    EXPECT_EQ(q.source(), QStringLiteral(" t/{z} "));
    EXPECT_EQ(q.urlTemplate(), QStringLiteral(" t/{z} "));
}

TEST(XyzTileProvider, TileSizeSettings)
{
    struct Case {
        int set;
        int stored;
        bool keepsCache;
    };
    const Case cases[] = {{0, 1, false}, {-3, 1, false}, {256, 256, true}, {512, 512, false}};
    for (const Case& c : cases) {
        XyzTileProvider p(QStringLiteral("t/{z}/{x}/{y}"));
        seedMemory(p, 1, 0, 0, tileImage(1));
        p.setTileSize(c.set);
        EXPECT_EQ(p.tileSize(), c.stored) << c.set;
        EXPECT_EQ(Access::state(p).memoryTileCache.size(), c.keepsCache ? 1 : 0) << c.set;
    }
}

TEST(XyzTileProvider, TemplateChangeEmptiesCachesKeepsCountersAndEpoch)
{
    XyzTileProvider p(QStringLiteral("a/{z}/{x}/{y}"));
    seedMemory(p, 1, 0, 0, tileImage(1));
    EXPECT_FALSE(p.readMemoryTile(1, 0, 0).isNull());
    {
        auto& s = Access::state(p);
        QMutexLocker lock(&s.mutex);
        s.requestsInFlight.insert(QStringLiteral("k1"), 4);
        s.requestEpoch = 4;
    }
    p.setUrlTemplate(QStringLiteral("a/{z}/{x}/{y}"));
    EXPECT_EQ(Access::state(p).memoryTileCache.size(), 1);
    EXPECT_EQ(Access::state(p).requestsInFlight.size(), 1);

    p.setUrlTemplate(QStringLiteral("b/{z}/{x}/{y}"));
    EXPECT_EQ(Access::state(p).memoryTileCache.size(), 0);
    EXPECT_EQ(Access::state(p).requestsInFlight.size(), 0);
    EXPECT_EQ(Access::state(p).requestEpoch, 4u);
    EXPECT_EQ(p.diagnosticsSnapshot().memoryHits, 1);
}

TEST(XyzTileProvider, OtherSettingsKeepCaches)
{
    XyzTileProvider p(QStringLiteral("a/{z}/{x}/{y}"));
    seedMemory(p, 1, 0, 0, tileImage(1));
    p.setAttribution(QStringLiteral("(c) someone"));
    p.setLocalCacheEnabled(true);
    p.setDefaultCacheFolderName(QStringLiteral("Name"));
    p.setCacheDirectory(QStringLiteral("/tmp/a/./b/"));
    EXPECT_EQ(Access::state(p).memoryTileCache.size(), 1);
    EXPECT_EQ(p.attribution(), QStringLiteral("(c) someone"));
    EXPECT_TRUE(p.localCacheEnabled());
    EXPECT_EQ(p.defaultCacheFolderName(), QStringLiteral("Name"));
    EXPECT_EQ(p.configuredCacheDirectory(), QStringLiteral("/tmp/a/b"));
    EXPECT_EQ(p.cacheDirectory(), QStringLiteral("/tmp/a/b"));
}

TEST(XyzTileProvider, SnapshotReportsLiveDepthAndPeak)
{
    XyzTileProvider p(QStringLiteral("a/{z}"));
    {
        auto& s = Access::state(p);
        QMutexLocker lock(&s.mutex);
        for (int i = 0; i < 3; ++i)
            s.requestsInFlight.insert(QString::number(i), 1);
        s.networkQueueDepth = 2;
        s.maxNetworkQueueDepth = 5;
    }
    auto snap = p.diagnosticsSnapshot();
    EXPECT_EQ(snap.networkQueueDepth, 3);
    EXPECT_EQ(snap.maxNetworkQueueDepth, 5);
    p.setUrlTemplate(QStringLiteral("b/{z}"));
    snap = p.diagnosticsSnapshot();
    EXPECT_EQ(snap.networkQueueDepth, 0);
    EXPECT_EQ(snap.maxNetworkQueueDepth, 5);
    // Reading never moves the recorded state.
    EXPECT_EQ(Access::state(p).networkQueueDepth, 2);

    {
        auto& s = Access::state(p);
        QMutexLocker lock(&s.mutex);
        for (int i = 0; i < 7; ++i)
            s.requestsInFlight.insert(QString::number(i), 1);
    }
    EXPECT_EQ(p.diagnosticsSnapshot().maxNetworkQueueDepth, 7);
}

TEST(XyzTileProvider, CopiesShareOneState)
{
    XyzTileProvider a(QStringLiteral("a/{z}/{x}/{y}"));
    XyzTileProvider b(a);
    XyzTileProvider c;
    c = a;
    seedMemory(a, 2, 1, 1, tileImage(3));
    EXPECT_FALSE(b.readMemoryTile(2, 1, 1).isNull());
    EXPECT_FALSE(c.readMemoryTile(2, 1, 1).isNull());
    b.setTileSize(128);
    EXPECT_EQ(a.tileSize(), 128);
    EXPECT_EQ(c.tileSize(), 128);
    {
        auto& s = Access::state(a);
        QMutexLocker lock(&s.mutex);
        ++s.requestEpoch;
    }
    EXPECT_EQ(Access::state(c).requestEpoch, 1u);
    EXPECT_EQ(&Access::state(a), &Access::state(b));
}

TEST(XyzTileProvider, RefusedLookupsMoveNoCounter)
{
    XyzTileProvider empty;
    EXPECT_TRUE(empty.readMemoryTile(1, 0, 0).isNull());
    EXPECT_TRUE(empty.readCachedTile(1, 0, 0).isNull());
    XyzTileProvider p(QStringLiteral("a/{z}"));
    EXPECT_TRUE(p.readMemoryTile(-1, 0, 0).isNull());
    EXPECT_TRUE(p.readMemoryTile(0, -1, 0).isNull());
    EXPECT_TRUE(p.readCachedTile(0, 0, -1).isNull());
    for (const XyzTileProvider* q : {&empty, &p}) {
        const auto s = q->diagnosticsSnapshot();
        EXPECT_EQ(s.memoryHits + s.memoryMisses + s.diskHits + s.diskMisses, 0);
    }
}

// Reads off the owner thread copy the template under the mutex, so flipping it
// while another thread looks tiles up is race-free (clean under the sanitizers).
TEST(XyzTileProvider, TemplateFlipsWhileAnotherThreadReads)
{
    XyzTileProvider p(QStringLiteral("one/{z}/{x}/{y}"));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            p.readMemoryTile(3, 1, 2);
            (void)p.tileUrl(3, 1, 2);
            (void)p.isOpen();
            (void)Access::tileCachePath(p, 3, 1, 2);
            ++reads;
        }
    });
    const QString a = QStringLiteral("one/{z}/{x}/{y}?long-enough-to-allocate-a-new-buffer");
    const QString b = QStringLiteral("two/{z}/{x}/{y}");
    while (reads.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 10000; ++i) {
        p.setUrlTemplate(i % 2 ? a : b);
        p.setCacheDirectory(i % 2 ? QStringLiteral("/tmp/x") : QStringLiteral("/tmp/y"));
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
}

} // namespace
