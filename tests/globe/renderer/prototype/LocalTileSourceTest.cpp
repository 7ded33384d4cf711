#include "globe/renderer/prototype/LocalTileSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace prototypeLocalTileSourceTest {
namespace {

constexpr std::size_t kFullTile = 256 * 256 * 4;

DecodedTile tileFor(TileKey key, std::size_t bytes = kFullTile)
{
    return DecodedTile{key, std::vector<std::uint8_t>(bytes, std::uint8_t(key.x))};
}

// Reads wait until the test opens the gate; records what they saw.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    int running = 0;
    int mostRunning = 0;
    std::vector<TileKey> order;

    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

    void waitEntered(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }

    // A read also ends when its source is cancelled (a test that failed
    // before opening the gate still ends).
    TileReader reader()
    {
        return [this](TileKey key, const std::atomic<bool>& cancel) {
            std::unique_lock lock(mutex);
            ++entered;
            ++running;
            mostRunning = std::max(mostRunning, running);
            order.push_back(key);
            changed.notify_all();
            while (!open && !cancel.load())
                changed.wait_for(lock, std::chrono::milliseconds(1));
            --running;
            return tileFor(key);
        };
    }
};

// Drains until a tile or an error arrives; the tiles drained.
std::vector<DecodedTile> drainSettled(LocalTileSource& source)
{
    for (;;) {
        std::vector<DecodedTile> tiles = source.drain();
        if (!tiles.empty() || !source.error().isEmpty())
            return tiles;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void waitForNoWorkers(std::uint32_t baseline)
{
    while (LocalTileSource::activeWorkers.load() > baseline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(PrototypeLocalTileSource, DeliversTilesOneAtATimeInRequestOrderOnlyThroughDrain)
{
    Gate gate;
    gate.release();
    LocalTileSource source(gate.reader());
    EXPECT_FALSE(source.pending());
    const std::vector<TileKey> keys{{3, 1, 2}, {3, 5, 4}, {3, 1, 2}, {2, 0, 3}};
    for (const TileKey& key : keys)
        ASSERT_TRUE(source.request(key));
    // The finished read waits for a drain before the next one starts.
    gate.waitEntered(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(gate.mutex);
        EXPECT_EQ(gate.entered, 1);
    }
    std::vector<TileKey> delivered;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::vector<DecodedTile> tiles = drainSettled(source);
        ASSERT_EQ(tiles.size(), 1u);
        delivered.push_back(tiles.front().key);
        EXPECT_EQ(tiles.front().bytes.size(), kFullTile);
    }
    EXPECT_EQ(delivered, keys);
    EXPECT_EQ(gate.order, keys);
    EXPECT_EQ(gate.mostRunning, 1);
    EXPECT_EQ(source.completed(), keys.size());
    EXPECT_FALSE(source.pending());
    EXPECT_TRUE(source.error().isEmpty());
}

TEST(PrototypeLocalTileSource, EighteenthRequestIsRefusedWhileOneIsReadAndSixteenWait)
{
    Gate gate;
    {
        LocalTileSource source(gate.reader());
        for (int i = 0; i < 17; ++i)
            EXPECT_TRUE(source.request(TileKey{5, i, 1})) << i;
        EXPECT_FALSE(source.request(TileKey{5, 17, 1}));
        EXPECT_TRUE(source.pending());
        gate.waitEntered(1);
        gate.release();
        // Once the read is collected a place frees up again.
        ASSERT_EQ(drainSettled(source).size(), 1u);
        EXPECT_TRUE(source.request(TileKey{5, 18, 1}));
        EXPECT_FALSE(source.request(TileKey{5, 19, 1}));
    }
    EXPECT_EQ(gate.order.size(), 2u);
}

struct FailureCase {
    const char* name;
    TileReader reader;
    QString error;
};

TEST(PrototypeLocalTileSource, FailedOrMalformedReadStopsTheSourceForGood)
{
    const QString mismatch = QStringLiteral("Local tile reader returned an incomplete or mismatched tile");
    const std::vector<FailureCase> cases{
        {"128 x 128 tile", [](TileKey key, const std::atomic<bool>&) { return tileFor(key, 128 * 128 * 4); }, mismatch},
        {"one byte short", [](TileKey key, const std::atomic<bool>&) { return tileFor(key, kFullTile - 1); }, mismatch},
        {"another key",
         [](TileKey key, const std::atomic<bool>&) { return tileFor(TileKey{key.z, key.x, key.y + 1}); }, mismatch},
        {"standard exception",
         [](TileKey, const std::atomic<bool>&) -> DecodedTile { throw std::runtime_error("GeoTIFF read failed: \xc3\xa9t\xc3\xa9"); },
         QStringLiteral("GeoTIFF read failed: \u00e9t\u00e9")},
        {"other exception", [](TileKey, const std::atomic<bool>&) -> DecodedTile { throw 42; },
         QStringLiteral("Local imagery read failed")},
        {"empty reader", TileReader(), QStringLiteral("Local imagery read failed")},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        LocalTileSource source(c.reader);
        ASSERT_TRUE(source.request(TileKey{4, 3, 2}));
        ASSERT_TRUE(source.request(TileKey{4, 4, 2}));
        EXPECT_TRUE(drainSettled(source).empty());
        EXPECT_EQ(source.error(), c.error);
        // The queued key was dropped and nothing is taken any more.
        EXPECT_FALSE(source.pending());
        EXPECT_FALSE(source.request(TileKey{4, 5, 2}));
        EXPECT_TRUE(source.drain().empty());
        EXPECT_EQ(source.completed(), 0u);
        EXPECT_EQ(source.error(), c.error);
    }
}

TEST(PrototypeLocalTileSource, DrainDuringAReadReturnsNothingAndKeepsTheRead)
{
    Gate gate;
    LocalTileSource source(gate.reader());
    ASSERT_TRUE(source.request(TileKey{7, 10, 20}));
    gate.waitEntered(1);
    EXPECT_TRUE(source.drain().empty());
    EXPECT_TRUE(source.pending());
    EXPECT_TRUE(source.drain().empty());
    gate.release();
    const std::vector<DecodedTile> tiles = drainSettled(source);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles.front().key, (TileKey{7, 10, 20}));
    EXPECT_EQ(gate.entered, 1);
    EXPECT_EQ(source.completed(), 1u);
}

TEST(PrototypeLocalTileSource, DestructionCancelsAndWaitsForTheRunningRead)
{
    const std::uint32_t baseline = LocalTileSource::activeWorkers.load();
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> sawCancel{false};
    {
        // The reader gives up only when told to: destruction must cancel it
        // and wait for it.
        LocalTileSource source([&](TileKey key, const std::atomic<bool>& cancel) {
            entered = true;
            while (!cancel.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawCancel = cancel.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            returned = true;
            return tileFor(key);
        });
        ASSERT_TRUE(source.request(TileKey{9, 1, 1}));
        ASSERT_TRUE(source.request(TileKey{9, 2, 1}));
        while (!entered.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(LocalTileSource::activeWorkers.load(), baseline + 1);
    }
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(sawCancel.load());
    waitForNoWorkers(baseline);
}

TEST(PrototypeLocalTileSource, DestructionAfterAFinishedReadJoinsItsThread)
{
    const std::uint32_t baseline = LocalTileSource::activeWorkers.load();
    Gate gate;
    gate.release();
    {
        LocalTileSource source(gate.reader());
        ASSERT_TRUE(source.request(TileKey{1, 0, 0}));
        gate.waitEntered(1);
    }
    waitForNoWorkers(baseline);
}

} // namespace
} // namespace prototypeLocalTileSourceTest
