#include "globe/tiles/LocalTileSource.h"

#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace localTileSourceTest {
namespace {

using Vantrel3D::GlobeRuntime::DecodedTile;
using Vantrel3D::GlobeRuntime::LocalTileSource;
using Vantrel3D::GlobeRuntime::TileKey;
using Vantrel3D::GlobeRuntime::TileReader;
using Vantrel3D::GlobeRuntime::kTileBytes;

DecodedTile tileFor(TileKey key, std::uint8_t fill = 5)
{
    return DecodedTile{key, std::vector<std::uint8_t>(kTileBytes, fill)};
}

// Reads block until the test opens the gate; records the order and the
// threads of the reads.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    int finished = 0;
    std::vector<TileKey> order;
    std::vector<QNetworkAccessManager*> managers;

    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

    bool waitEntered(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
        return true;
    }

    bool waitFinished(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished >= count; });
        return true;
    }
};

TileReader gateReader(const std::shared_ptr<Gate>& gate)
{
    return [gate](TileKey key, const std::atomic<bool>&) {
        std::unique_lock lock(gate->mutex);
        ++gate->entered;
        gate->order.push_back(key);
        gate->managers.push_back(LocalTileSource::networkManager());
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
        ++gate->finished;
        gate->changed.notify_all();
        return tileFor(key);
    };
}

// Drains until `count` tiles have come or the source went idle for good.
std::vector<DecodedTile> drainUntil(LocalTileSource& source, std::size_t count)
{
    std::vector<DecodedTile> tiles;
    for (int i = 0; i < 20000 && tiles.size() < count; ++i) {
        for (DecodedTile& tile : source.drain())
            tiles.push_back(std::move(tile));
        if (tiles.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return tiles;
}

bool waitForActiveWorkers(std::uint32_t expected)
{
    for (int i = 0; i < 20000; ++i) {
        if (LocalTileSource::activeWorkers.load() == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class LocalTileSourceTest : public ::testing::Test {
protected:
    // Workers of earlier tests are joined, so activeWorkers counts this test's only.
    void SetUp() override
    {
        LocalTileSource::waitForStoppedWorkers();
        ASSERT_EQ(LocalTileSource::activeWorkers.load(), 0u);
    }
    void TearDown() override { LocalTileSource::waitForStoppedWorkers(); }
};

TEST_F(LocalTileSourceTest, WorkerCountIsClampedToOneToSix)
{
    const std::pair<int, std::uint32_t> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {4, 4}, {6, 6}, {7, 6}, {100, 6}};
    for (const auto& [asked, started] : cases) {
        {
            LocalTileSource source([](TileKey key, const std::atomic<bool>&) { return tileFor(key); }, asked);
            EXPECT_EQ(LocalTileSource::activeWorkers.load(), started) << asked;
        }
        EXPECT_TRUE(waitForActiveWorkers(0)) << asked;
        LocalTileSource::waitForStoppedWorkers();
    }
    EXPECT_EQ(LocalTileSource::RasterWorkers, 6);
}

TEST_F(LocalTileSourceTest, DuplicateRequestMakesOneJob)
{
    auto gate = std::make_shared<Gate>();
    LocalTileSource source(gateReader(gate), 3);
    const TileKey key{5, 1, 2};
    EXPECT_TRUE(source.request(key));
    EXPECT_TRUE(source.request(key));
    EXPECT_TRUE(source.busy());
    gate->release();
    const std::vector<DecodedTile> tiles = drainUntil(source, 1);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].key, key);
    EXPECT_EQ(tiles[0].bytes.size(), kTileBytes);
    EXPECT_EQ(gate->entered, 1);
    EXPECT_EQ(source.completed, 1u);
    EXPECT_FALSE(source.busy());
    EXPECT_TRUE(source.error.isEmpty());
}

TEST_F(LocalTileSourceTest, ThirtyThirdKeyWaitsForADrain)
{
    auto gate = std::make_shared<Gate>();
    LocalTileSource source(gateReader(gate), 1);
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(source.request(TileKey{6, i, 0})) << i;
    EXPECT_FALSE(source.request(TileKey{6, 32, 0}));
    EXPECT_TRUE(source.request(TileKey{6, 3, 0})); // already outstanding
    gate->release();
    ASSERT_TRUE(gate->waitFinished(32));
    // Finished but not drained still counts.
    EXPECT_FALSE(source.request(TileKey{6, 32, 0}));
    EXPECT_EQ(drainUntil(source, 32).size(), 32u);
    EXPECT_TRUE(source.request(TileKey{6, 32, 0}));
    EXPECT_EQ(drainUntil(source, 1).size(), 1u);
    EXPECT_EQ(source.completed, 33u);
}

TEST_F(LocalTileSourceTest, KeyCancelledMidReadIsRefusedUntilDrained)
{
    auto gate = std::make_shared<Gate>();
    LocalTileSource source(gateReader(gate), 1);
    const TileKey key{4, 4, 4};
    ASSERT_TRUE(source.request(key));
    ASSERT_TRUE(gate->waitEntered(1));
    EXPECT_EQ(source.prioritize({}), std::vector<TileKey>{key});
    EXPECT_FALSE(source.request(key));
    EXPECT_TRUE(source.busy());
    gate->release();
    ASSERT_TRUE(gate->waitFinished(1));
    for (int i = 0; i < 20000 && source.busy(); ++i) {
        EXPECT_TRUE(source.drain().empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(source.busy());
    EXPECT_EQ(source.completed, 0u);
    EXPECT_TRUE(source.request(key));
    EXPECT_EQ(drainUntil(source, 1).size(), 1u);
}

TEST_F(LocalTileSourceTest, PrioritizeNothingCancelsEverythingOnce)
{
    auto gate = std::make_shared<Gate>();
    LocalTileSource source(gateReader(gate), 1);
    const std::vector<TileKey> keys{{3, 0, 0}, {3, 1, 0}, {3, 2, 0}};
    for (const TileKey& key : keys)
        ASSERT_TRUE(source.request(key));
    ASSERT_TRUE(gate->waitEntered(1));
    std::vector<TileKey> cancelled = source.prioritize({});
    const auto byX = [](const TileKey& a, const TileKey& b) { return a.x < b.x; };
    std::sort(cancelled.begin(), cancelled.end(), byX);
    EXPECT_EQ(cancelled, keys);
    EXPECT_TRUE(source.prioritize({}).empty());
    // Queued jobs left at once; the one being read stays until drained.
    EXPECT_TRUE(source.request(keys[1]));
    EXPECT_FALSE(source.request(keys[0]));
    gate->release();
    const std::vector<DecodedTile> tiles = drainUntil(source, 1);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].key, keys[1]);
    EXPECT_EQ(gate->entered, 2); // the cancelled queued job was never read
}

TEST_F(LocalTileSourceTest, PrioritizeReordersTheQueueByTheWantedList)
{
    auto gate = std::make_shared<Gate>();
    LocalTileSource source(gateReader(gate), 1);
    const TileKey k0{9, 0, 0}, k1{9, 1, 0}, k2{9, 2, 0}, k3{9, 3, 0};
    ASSERT_TRUE(source.request(k0));
    ASSERT_TRUE(gate->waitEntered(1)); // k0 is being read
    ASSERT_TRUE(source.request(k3));
    ASSERT_TRUE(source.request(k1));
    EXPECT_TRUE(source.prioritize({k0, k1, k2, k3, k1}).empty());
    gate->release();
    EXPECT_EQ(drainUntil(source, 3).size(), 3u);
    const std::vector<TileKey> expected{k0, k1, k3};
    EXPECT_EQ(gate->order, expected);
    EXPECT_EQ(gate->entered, 3);
}

TEST_F(LocalTileSourceTest, MismatchedTilesFailTheJobAndStopTheSource)
{
    struct Case {
        const char* name;
        TileReader reader;
    };
    const Case cases[] = {
        {"wrong key", [](TileKey key, const std::atomic<bool>&) { return tileFor({key.z, key.x, key.y + 1}); }},
        {"100 bytes", [](TileKey key, const std::atomic<bool>&) {
             return DecodedTile{key, std::vector<std::uint8_t>(100, 1)};
         }},
    };
    for (const Case& c : cases) {
        LocalTileSource source(c.reader, 2);
        ASSERT_TRUE(source.request(TileKey{2, 2, 2}));
        std::vector<DecodedTile> tiles;
        for (int i = 0; i < 20000 && source.error.isEmpty(); ++i) {
            tiles = source.drain();
            EXPECT_TRUE(tiles.empty());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(source.error, QStringLiteral("Local tile reader returned an incomplete or mismatched tile")) << c.name;
        EXPECT_FALSE(source.request(TileKey{2, 2, 3})) << c.name;
        EXPECT_FALSE(source.busy()) << c.name;
        EXPECT_TRUE(source.drain().empty()) << c.name;
        EXPECT_EQ(source.completed, 0u) << c.name;
    }
}

TEST_F(LocalTileSourceTest, ReaderExceptionsBecomeTheSourceError)
{
    struct Case {
        const char* name;
        TileReader reader;
        QString message;
    };
    const Case cases[] = {
        {"std::exception", [](TileKey, const std::atomic<bool>&) -> DecodedTile {
             throw std::runtime_error("Datei unlesbar: Höhenmodell ✗");
         },
            QStringLiteral("Datei unlesbar: Höhenmodell ✗")},
        {"other", [](TileKey, const std::atomic<bool>&) -> DecodedTile { throw 7; },
            QStringLiteral("Local imagery read failed")},
    };
    for (const Case& c : cases) {
        LocalTileSource source(c.reader, 1);
        ASSERT_TRUE(source.request(TileKey{1, 1, 1}));
        for (int i = 0; i < 20000 && source.error.isEmpty(); ++i) {
            EXPECT_TRUE(source.drain().empty());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(source.error, c.message) << c.name;
        EXPECT_FALSE(source.request(TileKey{1, 0, 1})) << c.name;
    }
}

TEST_F(LocalTileSourceTest, DestroyingMidReadReturnsAtOnceAndRetiresTheWorker)
{
    auto gate = std::make_shared<Gate>();
    auto source = std::make_unique<LocalTileSource>(gateReader(gate), 1);
    ASSERT_TRUE(source->request(TileKey{8, 8, 8}));
    ASSERT_TRUE(gate->waitEntered(1));
    source.reset(); // must not wait for the gate
    {
        std::lock_guard lock(gate->mutex);
        EXPECT_EQ(gate->finished, 0);
    }
    EXPECT_EQ(LocalTileSource::activeWorkers.load(), 1u);
    gate->release();
    ASSERT_TRUE(gate->waitFinished(1));
    EXPECT_TRUE(waitForActiveWorkers(0));

    // A later source's destruction reaps the ended worker without waiting.
    { LocalTileSource later([](TileKey key, const std::atomic<bool>&) { return tileFor(key); }, 1); }
    LocalTileSource::waitForStoppedWorkers();
    EXPECT_EQ(LocalTileSource::activeWorkers.load(), 0u);
}

TEST_F(LocalTileSourceTest, StopLeavesNothingBusyOrToDrain)
{
    auto gate = std::make_shared<Gate>();
    LocalTileSource source(gateReader(gate), 2);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(source.request(TileKey{7, i, 0}));
    ASSERT_TRUE(gate->waitEntered(2));
    source.stop();
    EXPECT_FALSE(source.busy());
    EXPECT_TRUE(source.drain().empty());
    EXPECT_FALSE(source.request(TileKey{7, 9, 0}));
    gate->release();
    ASSERT_TRUE(gate->waitFinished(2));
    EXPECT_TRUE(waitForActiveWorkers(0));
    EXPECT_TRUE(source.drain().empty());
    EXPECT_FALSE(source.busy());
    EXPECT_EQ(gate->entered, 2);
    source.stop(); // harmless twice
}

TEST_F(LocalTileSourceTest, EachWorkerOwnsANetworkManager)
{
    EXPECT_EQ(LocalTileSource::networkManager(), nullptr);
    auto gate = std::make_shared<Gate>();
    LocalTileSource source(gateReader(gate), 6);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(source.request(TileKey{10, i, 0}));
    ASSERT_TRUE(gate->waitEntered(6));
    gate->release();
    EXPECT_EQ(drainUntil(source, 6).size(), 6u);
    const std::set<QNetworkAccessManager*> distinct(gate->managers.begin(), gate->managers.end());
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_EQ(distinct.count(nullptr), 0u);
}

TEST_F(LocalTileSourceTest, ReaderFetchesThroughItsWorkersManager)
{
    LoopbackHttpServer server([](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
        LoopbackHttpServer::reply(socket, 200, QByteArray(1, char(path.size())));
        return true;
    });
    const QUrl base = server.url(QStringLiteral("/tile/"));
    TileReader reader = [base](TileKey key, const std::atomic<bool>&) {
        QNetworkAccessManager* manager = LocalTileSource::networkManager();
        if (!manager)
            throw std::runtime_error("no network manager on this thread");
        QNetworkReply* reply = manager->get(QNetworkRequest(base.resolved(QUrl(QString::number(key.x)))));
        QEventLoop loop; // workers run no event loop of their own
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        const bool ok = reply->error() == QNetworkReply::NoError && body.size() == 1;
        delete reply;
        if (!ok)
            throw std::runtime_error("fetch failed");
        return tileFor(key, std::uint8_t(body[0]));
    };
    LocalTileSource source(reader, 2);
    ASSERT_TRUE(source.request(TileKey{1, 7, 0}));
    ASSERT_TRUE(source.request(TileKey{1, 12, 0}));
    std::vector<DecodedTile> tiles = drainUntil(source, 2);
    ASSERT_EQ(tiles.size(), 2u) << source.error.toStdString();
    std::sort(tiles.begin(), tiles.end(), [](const DecodedTile& a, const DecodedTile& b) { return a.key.x < b.key.x; });
    EXPECT_EQ(tiles[0].bytes[0], std::uint8_t(std::strlen("/tile/7")));
    EXPECT_EQ(tiles[1].bytes[0], std::uint8_t(std::strlen("/tile/12")));
    EXPECT_EQ(server.requests(), 2);
}

TEST_F(LocalTileSourceTest, RepeatedRequestPrioritizeDrainAndDestroyStayConsistent)
{
    std::mt19937 random(227228);
    for (int round = 0; round < 1000; ++round) {
        const int workers = 1 + round % 6;
        LocalTileSource source(
            [](TileKey key, const std::atomic<bool>& cancelled) {
                for (int spin = 0; spin < 50 && !cancelled.load(); ++spin)
                    std::this_thread::yield();
                return tileFor(key);
            },
            workers);
        std::vector<TileKey> keys;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            const TileKey key{12, int(random() % 48), int(random() % 4)};
            if (source.request(key))
                keys.push_back(key);
        }
        if (random() % 2 == 0) {
            std::shuffle(keys.begin(), keys.end(), random);
            keys.resize(keys.size() / 2);
            source.prioritize(keys);
        }
        for (const DecodedTile& tile : source.drain())
            ASSERT_EQ(tile.bytes.size(), kTileBytes);
        if (random() % 3 == 0)
            source.stop();
        ASSERT_TRUE(source.error.isEmpty());
    }
    LocalTileSource::waitForStoppedWorkers();
    EXPECT_EQ(LocalTileSource::activeWorkers.load(), 0u);
}

} // namespace
} // namespace localTileSourceTest
