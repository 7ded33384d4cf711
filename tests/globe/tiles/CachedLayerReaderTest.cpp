#include "globe/tiles/CachedLayerReader.h"
#include "globe/tiles/LocalDemResult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

namespace GR = Vantrel3D::GlobeRuntime;

GR::DecodedTile cachedLayerReaderTestTile(GR::TileKey key, std::uint8_t fill = 9)
{
    return GR::DecodedTile{key, std::vector<std::uint8_t>(GR::kTileBytes, fill)};
}

bool cachedLayerReaderTestIsBlank(const GR::DecodedTile& tile, GR::TileKey key)
{
    return tile.key == key && tile.bytes.size() == GR::kTileBytes
        && std::all_of(tile.bytes.begin(), tile.bytes.end(), [](std::uint8_t b) { return b == 0; });
}

QString cachedLayerReaderTestError(GR::LayerReadStatus& status)
{
    std::lock_guard lock(status.mutex);
    return status.error;
}

// A wrapped reader that counts its calls and answers through `answer`.
struct CachedLayerReaderTestProbe {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<GR::LayerReadStatus> status = std::make_shared<GR::LayerReadStatus>();
    GR::TileReader wrapped;

    explicit CachedLayerReaderTestProbe(std::function<GR::DecodedTile(GR::TileKey)> answer)
    {
        wrapped = GR::cachedLayerReader(
            [calls = calls, answer = std::move(answer)](GR::TileKey key, const std::atomic<bool>&) {
                ++*calls;
                return answer(key);
            },
            status);
    }

    GR::DecodedTile read(GR::TileKey key) const
    {
        const std::atomic<bool> cancelled{false};
        return wrapped(key, cancelled);
    }
};

TEST(CachedLayerReaderTest, SecondReadOfAKeyComesFromTheCache)
{
    CachedLayerReaderTestProbe probe([](GR::TileKey key) { return cachedLayerReaderTestTile(key); });
    const GR::TileKey key{7, 3, 4};
    EXPECT_EQ(probe.read(key).bytes[10], 9);
    const GR::DecodedTile again = probe.read(key);
    EXPECT_EQ(again.key, key);
    EXPECT_EQ(again.bytes.size(), GR::kTileBytes);
    EXPECT_EQ(probe.calls->load(), 1);
    EXPECT_EQ(probe.status->cacheHits.load(), 1);
    EXPECT_EQ(probe.status->completedReads.load(), 1);
    EXPECT_EQ(probe.status->cachedTiles.load(), 1);
    EXPECT_EQ(probe.status->activeReads.load(), 0);

    // Copies of the function share the cache and the status.
    const GR::TileReader copy = probe.wrapped;
    const std::atomic<bool> cancelled{false};
    copy(key, cancelled);
    EXPECT_EQ(probe.calls->load(), 1);
    EXPECT_EQ(probe.status->cacheHits.load(), 2);
}

TEST(CachedLayerReaderTest, SixtyFifthKeyEvictsTheLeastRecentlyUsed)
{
    CachedLayerReaderTestProbe probe([](GR::TileKey key) { return cachedLayerReaderTestTile(key); });
    for (int x = 0; x < 64; ++x)
        probe.read(GR::TileKey{8, x, 0});
    EXPECT_EQ(probe.status->cachedTiles.load(), 64);
    probe.read(GR::TileKey{8, 1, 0}); // a hit keeps key 1 fresh
    probe.read(GR::TileKey{8, 64, 0});
    EXPECT_EQ(probe.status->cachedTiles.load(), 64);
    EXPECT_EQ(probe.calls->load(), 65);

    probe.read(GR::TileKey{8, 1, 0});
    EXPECT_EQ(probe.calls->load(), 65);
    probe.read(GR::TileKey{8, 0, 0}); // the oldest went
    EXPECT_EQ(probe.calls->load(), 66);
    EXPECT_EQ(probe.status->cachedTiles.load(), 64);
    EXPECT_EQ(probe.status->activeReads.load(), 0);
}

TEST(CachedLayerReaderTest, FirstFailureLatchesAndServesBlankTilesForGood)
{
    struct Case {
        const char* name;
        std::function<GR::DecodedTile(GR::TileKey)> failing;
        QString message;
    };
    const Case cases[] = {
        {"runtime_error", [](GR::TileKey) -> GR::DecodedTile { throw std::runtime_error("Échec de lecture GDAL"); },
            QStringLiteral("Échec de lecture GDAL")},
        {"non-standard", [](GR::TileKey) -> GR::DecodedTile { throw 42; }, QStringLiteral("Raster read error.")},
        {"wrong key", [](GR::TileKey key) { return cachedLayerReaderTestTile({key.z, key.x + 1, key.y}); },
            QStringLiteral("Missing raster tile.")},
        {"100 bytes", [](GR::TileKey key) { return GR::DecodedTile{key, std::vector<std::uint8_t>(100, 1)}; },
            QStringLiteral("Missing raster tile.")},
    };
    for (const Case& c : cases) {
        const GR::TileKey good{3, 1, 1};
        const GR::TileKey bad{3, 2, 2};
        const auto failing = c.failing;
        CachedLayerReaderTestProbe probe([good, failing](GR::TileKey key) {
            return key == good ? cachedLayerReaderTestTile(key) : failing(key);
        });
        probe.read(good);
        EXPECT_TRUE(cachedLayerReaderTestIsBlank(probe.read(bad), bad)) << c.name;
        EXPECT_EQ(cachedLayerReaderTestError(*probe.status), c.message) << c.name;
        EXPECT_EQ(probe.status->activeReads.load(), 0) << c.name;
        const int calls = probe.calls->load();
        EXPECT_TRUE(cachedLayerReaderTestIsBlank(probe.read(good), good)) << c.name; // cached, yet blank
        EXPECT_TRUE(cachedLayerReaderTestIsBlank(probe.read({9, 9, 9}), GR::TileKey{9, 9, 9})) << c.name;
        EXPECT_EQ(probe.calls->load(), calls) << c.name;
        EXPECT_EQ(probe.status->completedReads.load(), 1) << c.name;
        EXPECT_EQ(probe.status->cacheHits.load(), 0) << c.name;
    }
}

TEST(CachedLayerReaderTest, CancelledBeforeTheCallTouchesNothing)
{
    CachedLayerReaderTestProbe probe([](GR::TileKey key) { return cachedLayerReaderTestTile(key); });
    const std::atomic<bool> cancelled{true};
    EXPECT_TRUE(cachedLayerReaderTestIsBlank(probe.wrapped(GR::TileKey{1, 0, 0}, cancelled), GR::TileKey{1, 0, 0}));
    EXPECT_EQ(probe.calls->load(), 0);
    EXPECT_EQ(probe.status->completedReads.load(), 0);
    EXPECT_EQ(probe.status->cachedTiles.load(), 0);
    EXPECT_EQ(probe.status->cacheHits.load(), 0);
    EXPECT_EQ(probe.status->activeReads.load(), 0);
}

TEST(CachedLayerReaderTest, CancelledDuringTheReadCachesNothing)
{
    auto status = std::make_shared<GR::LayerReadStatus>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> cancelled{false};
    std::atomic<bool>* flag = &cancelled;
    const GR::TileReader wrapped = GR::cachedLayerReader(
        [calls, flag](GR::TileKey key, const std::atomic<bool>&) {
            if (++*calls == 1)
                flag->store(true); // the owner gives up while the read runs
            return cachedLayerReaderTestTile(key);
        },
        status);
    const GR::TileKey key{2, 1, 0};
    EXPECT_TRUE(cachedLayerReaderTestIsBlank(wrapped(key, cancelled), key));
    EXPECT_EQ(status->cachedTiles.load(), 0);
    EXPECT_EQ(status->completedReads.load(), 0);
    EXPECT_EQ(status->activeReads.load(), 0);
    EXPECT_TRUE(cachedLayerReaderTestError(*status).isEmpty());

    const std::atomic<bool> fresh{false};
    EXPECT_EQ(wrapped(key, fresh).bytes[0], 9);
    EXPECT_EQ(calls->load(), 2);
    EXPECT_EQ(status->cachedTiles.load(), 1);
}

TEST(CachedLayerReaderTest, DefaultLocalDemResult)
{
    const GR::LocalDemResult result;
    EXPECT_FALSE(result.elevationRange.has_value());
    EXPECT_FALSE(result.reader);
    ASSERT_NE(result.status, nullptr);
    EXPECT_EQ(result.status->activeReads.load(), 0);
    EXPECT_EQ(result.status->completedReads.load(), 0);
    EXPECT_EQ(result.status->cacheHits.load(), 0);
    EXPECT_EQ(result.status->cachedTiles.load(), 0);
    EXPECT_TRUE(result.status->error.isEmpty());
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_TRUE(result.description.isEmpty());
    EXPECT_EQ(result.camera.target.x, 1.0);
    EXPECT_EQ(result.camera.target.y, 0.0);
    EXPECT_EQ(result.camera.target.z, 0.0);
    EXPECT_EQ(result.camera.distance, 2.5);
    EXPECT_EQ(result.camera.pitch, 0.0);
    EXPECT_EQ(result.camera.heading, 0.0);
    EXPECT_EQ(result.camera.clearance, 0.0);
    EXPECT_EQ(result.camera.targetHeight, 0.0);
    EXPECT_FALSE(result.hasCamera);
    EXPECT_EQ(result.bandCount, 0);
    EXPECT_EQ(result.displayMinimum, 0.0f);
    EXPECT_EQ(result.displayMaximum, 1000.0f);
    static_assert(sizeof(GR::SurfaceCamera) == 8 * sizeof(double));

    // Each result gets its own status; copies share it.
    const GR::LocalDemResult other;
    EXPECT_NE(other.status, result.status);
    const GR::LocalDemResult copy = result;
    EXPECT_EQ(copy.status, result.status);
}

} // namespace
