#include "viewer3d/imagery/ImageryImageCache.h"
#include "viewer3d/imagery/ImageryTileCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

Vantrel3D::ImageryDetailPlan imageCacheKey(int x, QSize output = QSize(8, 4))
{
    Vantrel3D::ImageryDetailPlan plan;
    plan.source = QRect(x, 20, output.width() * 2, output.height() * 2);
    plan.output = output;
    plan.exactSource = QRectF(x + 0.5, 20.25, output.width() * 2 - 1.0, output.height() * 2 - 0.5);
    plan.overview = 1;
    plan.samplingRates = {1, 2};
    return plan;
}

QImage imageCacheImage(QSize size, QRgb colour = qRgba(10, 20, 30, 255))
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(QColor::fromRgba(colour));
    return image;
}

} // namespace

TEST(ImageryImageCache, RefusedImagesLeaveNoEntry)
{
    const Vantrel3D::ImageryDetailPlan key = imageCacheKey(0);
    const Vantrel3D::ImageryDetailPlan other = imageCacheKey(500, QSize(2, 2));
    const struct {
        const char* name;
        QImage image;
        std::uint64_t capacity;
    } cases[] = {
        {"wrong size", imageCacheImage(QSize(4, 8)), 1024},
        {"null", QImage(), 1024},
        // 128 bytes of RGBA against 64: the grey older entry of 32 bytes fits.
        {"over capacity", imageCacheImage(QSize(8, 4)), 64},
    };
    for (const auto& c : cases) {
        Vantrel3D::ImageryImageCache cache(c.capacity);
        cache.insert(other, imageCacheImage(other.output));
        QImage older(key.output, QImage::Format_Grayscale8);
        older.fill(7);
        cache.insert(key, older);
        ASSERT_EQ(cache.find(key), older) << c.name;
        ASSERT_EQ(cache.count(), 2u) << c.name;

        cache.insert(key, c.image);
        EXPECT_TRUE(cache.find(key).isNull()) << c.name;
        EXPECT_EQ(cache.count(), 1u) << c.name;
        EXPECT_EQ(cache.used(), 2u * 2u * 4u) << c.name;
        EXPECT_FALSE(cache.find(other).isNull()) << c.name;
    }
}

TEST(ImageryImageCache, SameKeyReplacesTheEntry)
{
    Vantrel3D::ImageryImageCache cache(1 << 20);
    const Vantrel3D::ImageryDetailPlan key = imageCacheKey(0);
    cache.insert(key, imageCacheImage(key.output, qRgba(1, 1, 1, 255)));
    const QImage second = imageCacheImage(key.output, qRgba(2, 2, 2, 255));
    cache.insert(key, second);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.used(), static_cast<std::uint64_t>(second.sizeInBytes()));
    const QImage found = cache.find(key);
    EXPECT_EQ(found, second);
    // A hit is a shallow copy of the stored pixels.
    EXPECT_EQ(found.constBits(), second.constBits());
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.used(), 0u);
    EXPECT_TRUE(cache.find(key).isNull());
}

TEST(ImageryImageCache, The65thInsertEvictsTheLeastRecentlyUsed)
{
    Vantrel3D::ImageryImageCache cache(1 << 20);
    for (int i = 0; i < 64; ++i)
        cache.insert(imageCacheKey(i * 100), imageCacheImage(QSize(8, 4)));
    ASSERT_EQ(cache.count(), 64u);
    ASSERT_LT(cache.used(), cache.capacity());
    // Entry 0 becomes the most recent, so entry 1 is now the oldest.
    ASSERT_FALSE(cache.find(imageCacheKey(0)).isNull());
    cache.insert(imageCacheKey(6400), imageCacheImage(QSize(8, 4)));
    EXPECT_EQ(cache.count(), 64u);
    EXPECT_EQ(cache.used(), 64u * 8u * 4u * 4u);
    EXPECT_TRUE(cache.find(imageCacheKey(100)).isNull());
    EXPECT_FALSE(cache.find(imageCacheKey(0)).isNull());
    EXPECT_FALSE(cache.find(imageCacheKey(200)).isNull());
    EXPECT_FALSE(cache.find(imageCacheKey(6400)).isNull());
}

TEST(ImageryImageCache, BytesBeyondTheCapacityEvictTheOldest)
{
    const std::uint64_t one = 8 * 4 * 4;
    Vantrel3D::ImageryImageCache cache(3 * one);
    for (int i = 0; i < 4; ++i)
        cache.insert(imageCacheKey(i * 100), imageCacheImage(QSize(8, 4)));
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.used(), 3 * one);
    EXPECT_TRUE(cache.find(imageCacheKey(0)).isNull());
    EXPECT_FALSE(cache.find(imageCacheKey(300)).isNull());
}

TEST(ImageryImageCache, MatchRule)
{
    Vantrel3D::ImageryImageCache cache(1 << 20);
    const Vantrel3D::ImageryDetailPlan key = imageCacheKey(1000);
    cache.insert(key, imageCacheImage(key.output));
    const struct {
        const char* name;
        std::function<void(Vantrel3D::ImageryDetailPlan&)> change;
        bool hit;
    } cases[] = {
        {"same", [](Vantrel3D::ImageryDetailPlan&) {}, true},
        {"exact source within rounding", [](Vantrel3D::ImageryDetailPlan& p) {
             p.exactSource.moveLeft(p.exactSource.left() * (1.0 + 1e-14));
         }, true},
        {"exact source beyond the tolerance", [](Vantrel3D::ImageryDetailPlan& p) {
             p.exactSource.moveLeft(p.exactSource.left() + 1e-6);
         }, false},
        {"exact size beyond the tolerance", [](Vantrel3D::ImageryDetailPlan& p) {
             p.exactSource.setWidth(p.exactSource.width() + 1e-6);
         }, false},
        {"source", [](Vantrel3D::ImageryDetailPlan& p) { p.source.translate(1, 0); }, false},
        {"overview", [](Vantrel3D::ImageryDetailPlan& p) { p.overview = -1; }, false},
        {"rates", [](Vantrel3D::ImageryDetailPlan& p) { p.samplingRates = {1, 4}; }, false},
        {"fewer rates", [](Vantrel3D::ImageryDetailPlan& p) { p.samplingRates = {1}; }, false},
    };
    for (const auto& c : cases) {
        Vantrel3D::ImageryDetailPlan probe = key;
        c.change(probe);
        EXPECT_EQ(!cache.find(probe).isNull(), c.hit) << c.name;
    }
}

TEST(ImageryTileCache, StatisticsAndGenerations)
{
    Vantrel3D::ImageryTileCache cache;
    EXPECT_EQ(cache.generation, 0u);
    const Vantrel3D::ImageryDetailPlan key = imageCacheKey(0);
    {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        cache.cache.insert(key, imageCacheImage(key.output));
        cache.hits = 3;
    }
    Vantrel3D::ImageryTileCacheStatistics stats = cache.statistics();
    EXPECT_EQ(stats.capacity, 67108864u);
    EXPECT_EQ(stats.used, 8u * 4u * 4u);
    EXPECT_EQ(stats.count, 1u);
    EXPECT_EQ(stats.hits, 3u);
    EXPECT_EQ(cache.clearAndAdvance(), 1u);
    stats = cache.statistics();
    EXPECT_EQ(stats.count, 0u);
    EXPECT_EQ(stats.used, 0u);
    EXPECT_EQ(cache.generation, 1u);
}
