#include "globe/renderer/prototype/QuantizedGlobeStream.h"

#include "core/foundation/serialization/JsonText.h"
#include "support/LoopbackHttpServer.h"
#include "support/QuantizedMeshTestWriter.h"
#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Vantrel3D::QuantizedGlobeStream;
using Vantrel3D::QuantizedMesh;
using Vantrel3D::QuantizedMeshGeodeticTile;
using Vantrel3D::QuantizedMeshSource;

const std::atomic<bool> quantizedGlobeStreamIdle{false};

// Every tile of levels 0 .. maxzoom available, or availability left unknown.
QuantizedMeshSource quantizedGlobeStreamSource(int maxzoom, bool known = true)
{
    QuantizedMeshSource source;
    source.maxzoom = maxzoom;
    source.staticAvailability = known;
    if (known) {
        for (int level = 0; level <= maxzoom; ++level) {
            const std::int32_t rows = std::int32_t(1) << level;
            source.available.push_back({QuantizedMeshSource::AvailabilityRange{0, 0, 2 * rows - 1, rows - 1}});
        }
    }
    return source;
}

Vantrel3D::HeightReference quantizedGlobeStreamHeights()
{
    Vantrel3D::HeightReference heights;
    heights.unit = QStringLiteral("m");
    heights.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    return heights;
}

SurfaceCamera quantizedGlobeStreamCamera(double distance, std::array<double, 3> target = {1.0, 0.0, 0.0})
{
    SurfaceCamera camera;
    camera.target = target;
    camera.distance = distance;
    return camera;
}

QuantizedMesh quantizedGlobeStreamSquare()
{
    return Vantrel3D::decodeQuantizedMesh(QuantizedMeshTestWriter::write(QuantizedMeshTestWriter::square()),
                                          quantizedGlobeStreamIdle);
}

std::vector<QuantizedMeshGeodeticTile> quantizedGlobeStreamKeys(std::initializer_list<std::array<int, 3>> keys)
{
    std::vector<QuantizedMeshGeodeticTile> result;
    for (const auto& key : keys)
        result.push_back({key[0], key[1], key[2]});
    return result;
}

// A loader that blocks every tile until released or cancelled and counts calls.
struct QuantizedGlobeStreamGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int calls = 0;
    int failFromLevel = 1000;

    QuantizedGlobeStream::Loader loader()
    {
        return [this](QuantizedMeshGeodeticTile tile, const std::atomic<bool>& cancelled) {
            std::unique_lock<std::mutex> lock(mutex);
            ++calls;
            changed.notify_all();
            while (!open && !cancelled.load())
                changed.wait_for(lock, std::chrono::milliseconds(2));
            if (cancelled.load())
                throw std::runtime_error("Quantized-mesh decode cancelled");
            if (tile.z >= failFromLevel)
                throw std::runtime_error("Terrain tile is unavailable");
            return quantizedGlobeStreamSquare();
        };
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    int callCount()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    void waitForCalls(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= count; });
    }
};

void quantizedGlobeStreamWaitDone(const QuantizedGlobeStream& stream)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stream.job && !stream.job->done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(!stream.job || stream.job->done.load());
}

template <typename Call>
std::string quantizedGlobeStreamFailure(Call call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(QuantizedGlobeStream, SelectionRefinesTheRootsTowardsTheTarget)
{
    const QuantizedMeshSource full = quantizedGlobeStreamSource(12);
    EXPECT_TRUE(Vantrel3D::sameQuantizedKeys(
        Vantrel3D::quantizedGlobeSelection(full, quantizedGlobeStreamCamera(4.0)),
        quantizedGlobeStreamKeys({{0, 0, 0}, {0, 1, 0}})));

    const QuantizedMeshSource one = quantizedGlobeStreamSource(1);
    EXPECT_TRUE(Vantrel3D::sameQuantizedKeys(
        Vantrel3D::quantizedGlobeSelection(one, quantizedGlobeStreamCamera(0.01)),
        quantizedGlobeStreamKeys({{0, 0, 0}, {1, 2, 0}, {1, 3, 0}, {1, 2, 1}, {1, 3, 1}})));

    // Unknown availability keeps both roots but never refines.
    const QuantizedMeshSource unknown = quantizedGlobeStreamSource(5, false);
    EXPECT_TRUE(Vantrel3D::sameQuantizedKeys(
        Vantrel3D::quantizedGlobeSelection(unknown, quantizedGlobeStreamCamera(0.001)),
        quantizedGlobeStreamKeys({{0, 0, 0}, {0, 1, 0}})));

    // A known-missing root is left out.
    QuantizedMeshSource western = quantizedGlobeStreamSource(0);
    western.available[0] = {QuantizedMeshSource::AvailabilityRange{0, 0, 0, 0}};
    EXPECT_TRUE(Vantrel3D::sameQuantizedKeys(
        Vantrel3D::quantizedGlobeSelection(western, quantizedGlobeStreamCamera(0.001)),
        quantizedGlobeStreamKeys({{0, 0, 0}})));

    const std::vector<QuantizedMeshGeodeticTile> deep =
        Vantrel3D::quantizedGlobeSelection(full, quantizedGlobeStreamCamera(1e-6, {0.3, 0.4, 0.5}));
    EXPECT_EQ(deep.size(), 32u);
    EXPECT_EQ(deep.back().z, 10);
}

TEST(QuantizedGlobeStream, SelectionRefusesBadSourcesAndCameras)
{
    QuantizedMeshSource notRooted = quantizedGlobeStreamSource(3);
    notRooted.minzoom = 1;
    const QuantizedMeshSource source = quantizedGlobeStreamSource(3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const QuantizedMeshSource* source;
        SurfaceCamera camera;
        const char* failure;
    } cases[] = {
        {&notRooted, quantizedGlobeStreamCamera(4.0), "Globe terrain requires root level zero"},
        {&source, quantizedGlobeStreamCamera(4.0, {0.0, 0.0, 0.0}), "Invalid GlobeHttp display coordinate."},
        {&source, quantizedGlobeStreamCamera(4.0, {nan, 0.0, 1.0}), "Invalid GlobeHttp display coordinate."},
        {&source, quantizedGlobeStreamCamera(0.0), "Invalid terrain camera distance"},
        {&source, quantizedGlobeStreamCamera(-2.0), "Invalid terrain camera distance"},
        {&source, quantizedGlobeStreamCamera(nan), "Invalid terrain camera distance"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quantizedGlobeStreamFailure([&] { (void)Vantrel3D::quantizedGlobeSelection(*c.source, c.camera); }),
                  c.failure);
    }
    EXPECT_FALSE(Vantrel3D::sameQuantizedKeys(quantizedGlobeStreamKeys({{0, 0, 0}}),
                                              quantizedGlobeStreamKeys({{0, 0, 0}, {0, 1, 0}})));
    EXPECT_FALSE(Vantrel3D::sameQuantizedKeys(quantizedGlobeStreamKeys({{1, 0, 0}}),
                                              quantizedGlobeStreamKeys({{1, 0, 1}})));
}

TEST(QuantizedGlobeStream, VertexBudgetMustLieWithinOneAndThreeHundredThousand)
{
    for (const std::uint64_t budget : {0u, 300001u}) {
        EXPECT_EQ(quantizedGlobeStreamFailure([&] {
                      QuantizedGlobeStream(quantizedGlobeStreamSource(1), quantizedGlobeStreamHeights(), {}, budget,
                                           {}, 0.0);
                  }),
                  "Invalid globe terrain vertex budget");
    }
    EXPECT_EQ(quantizedGlobeStreamFailure([&] {
                  QuantizedGlobeStream(quantizedGlobeStreamSource(1), quantizedGlobeStreamHeights(), {}, 300000, {},
                                       0.0);
              }),
              "");
}

TEST(QuantizedGlobeStream, OneJobPerSelectionBusyUntilCollected)
{
    QuantizedGlobeStreamGate gate;
    QuantizedGlobeStream stream(quantizedGlobeStreamSource(3), quantizedGlobeStreamHeights(), gate.loader(), 1000, {},
                                100.0);
    EXPECT_FALSE(stream.busy());
    EXPECT_EQ(stream.update(quantizedGlobeStreamCamera(4.0)), nullptr);
    EXPECT_TRUE(stream.busy());
    const std::shared_ptr<QuantizedGlobeStream::Job> first = stream.job;
    EXPECT_EQ(stream.update(quantizedGlobeStreamCamera(4.0)), nullptr);
    EXPECT_EQ(stream.job, first);

    gate.release();
    quantizedGlobeStreamWaitDone(stream);
    EXPECT_TRUE(stream.busy());
    const std::shared_ptr<const GlobeVectorMesh> mesh = stream.update(quantizedGlobeStreamCamera(4.0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(stream.busy());
    EXPECT_EQ(mesh->vertices.size(), 60u);
    EXPECT_EQ(stream.update(quantizedGlobeStreamCamera(4.0)), mesh);
    EXPECT_FALSE(stream.busy());
    EXPECT_EQ(gate.callCount(), 2);
}

TEST(QuantizedGlobeStream, ChangedSelectionCancelsAndTheNextCollectionStartsTheNewJob)
{
    QuantizedGlobeStreamGate gate;
    QuantizedGlobeStream stream(quantizedGlobeStreamSource(3), quantizedGlobeStreamHeights(), gate.loader(), 1000, {},
                                0.0);
    stream.update(quantizedGlobeStreamCamera(4.0));
    gate.waitForCalls(1);
    const std::shared_ptr<QuantizedGlobeStream::Job> first = stream.job;
    ASSERT_NE(first, nullptr);

    const SurfaceCamera close = quantizedGlobeStreamCamera(0.01);
    EXPECT_EQ(stream.update(close), nullptr);
    EXPECT_TRUE(first->cancelled.load());
    EXPECT_EQ(stream.job, first);
    quantizedGlobeStreamWaitDone(stream);
    EXPECT_EQ(first->error, QStringLiteral("Quantized-mesh decode cancelled"));

    EXPECT_EQ(stream.update(close), nullptr);
    ASSERT_NE(stream.job, nullptr);
    EXPECT_NE(stream.job, first);
    EXPECT_TRUE(Vantrel3D::sameQuantizedKeys(stream.job->tiles, stream.wantedTiles));
    EXPECT_GT(stream.wantedTiles.size(), 2u);
    gate.release();
    quantizedGlobeStreamWaitDone(stream);
    const std::shared_ptr<const GlobeVectorMesh> mesh = stream.update(close);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertices.size(), 6u * stream.wantedTiles.size());
}

TEST(QuantizedGlobeStream, AFailedSelectionKeepsThePreviousMeshAndIsNotRetried)
{
    QuantizedGlobeStreamGate gate;
    gate.failFromLevel = 1;
    gate.release();
    QuantizedGlobeStream stream(quantizedGlobeStreamSource(3), quantizedGlobeStreamHeights(), gate.loader(), 1000, {},
                                0.0);
    stream.update(quantizedGlobeStreamCamera(4.0));
    quantizedGlobeStreamWaitDone(stream);
    const std::shared_ptr<const GlobeVectorMesh> previous = stream.update(quantizedGlobeStreamCamera(4.0));
    ASSERT_NE(previous, nullptr);

    const SurfaceCamera close = quantizedGlobeStreamCamera(0.01);
    EXPECT_EQ(stream.update(close), previous);
    quantizedGlobeStreamWaitDone(stream);
    ASSERT_NE(stream.job, nullptr);
    EXPECT_EQ(stream.job->error, QStringLiteral("Terrain tile is unavailable"));
    EXPECT_EQ(stream.update(close), previous);
    EXPECT_FALSE(stream.busy());
    const int calls = gate.callCount();
    EXPECT_EQ(stream.update(close), previous);
    EXPECT_FALSE(stream.busy());
    EXPECT_EQ(gate.callCount(), calls);
}

TEST(QuantizedGlobeStream, ImageryPagesCoverEachTileAndWrongSizesFail)
{
    for (const int side : {256, 255}) {
        QuantizedGlobeStream::Imagery imagery = [side](QuantizedMeshGeodeticTile tile, const std::atomic<bool>&) {
            QImage image(side, side, QImage::Format_ARGB32);
            image.fill(QColor(10 * (tile.x + 1), 20, 30));
            return image;
        };
        QuantizedGlobeStreamGate gate;
        gate.release();
        QuantizedGlobeStream stream(quantizedGlobeStreamSource(3), quantizedGlobeStreamHeights(), gate.loader(), 1000,
                                    imagery, 100.0);
        stream.update(quantizedGlobeStreamCamera(4.0));
        quantizedGlobeStreamWaitDone(stream);
        if (side != 256) {
            EXPECT_EQ(stream.job->error, QStringLiteral("Terrain imagery must be a geodetic 256px tile"));
            EXPECT_EQ(stream.update(quantizedGlobeStreamCamera(4.0)), nullptr);
            continue;
        }
        const std::shared_ptr<const GlobeVectorMesh> mesh = stream.update(quantizedGlobeStreamCamera(4.0));
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->imageryPages.size(), 2u);
        EXPECT_EQ(mesh->imageryPages[1].firstVertex, 30u);
        EXPECT_EQ(mesh->imageryPages[1].vertexCount, 30u);
        ASSERT_EQ(mesh->imageryPages[1].pixels.size(), 262144u);
        EXPECT_EQ(mesh->imageryPages[1].pixels[0], 20);
        EXPECT_EQ(mesh->imageryPages[1].pixels[3], 255);
    }
}

TEST(QuantizedGlobeStream, DestructionDuringASlowTileCancelsAndJoins)
{
    const std::uint32_t before = QuantizedGlobeStream::activeWorkers.load();
    QuantizedGlobeStreamGate gate;
    {
        QuantizedGlobeStream stream(quantizedGlobeStreamSource(3), quantizedGlobeStreamHeights(), gate.loader(), 1000,
                                    {}, 0.0);
        stream.update(quantizedGlobeStreamCamera(4.0));
        gate.waitForCalls(1);
        EXPECT_EQ(QuantizedGlobeStream::activeWorkers.load(), before + 1);
    }
    EXPECT_EQ(QuantizedGlobeStream::activeWorkers.load(), before);
}

TEST(QuantizedGlobeStream, BindingInstallsTheStreamIntoThePrototypeOptions)
{
    GlobeOptions options;
    options.localElevation = [](TileKey key, const std::atomic<bool>&) { return DecodedTile{key, {}}; };
    EXPECT_EQ(quantizedGlobeStreamFailure([&] { Vantrel3D::bindQuantizedGlobe(options, nullptr); }),
              "Missing terrain stream");
    EXPECT_TRUE(options.networkEnabled);

    QuantizedGlobeStreamGate gate;
    auto stream = std::make_shared<QuantizedGlobeStream>(quantizedGlobeStreamSource(3), quantizedGlobeStreamHeights(),
                                                         gate.loader(), 1000, QuantizedGlobeStream::Imagery(), 0.0);
    Vantrel3D::bindQuantizedGlobe(options, stream);
    EXPECT_FALSE(options.networkEnabled);
    EXPECT_FALSE(options.localElevation);
    ASSERT_TRUE(options.terrainMeshProvider);
    ASSERT_TRUE(options.terrainMeshPending);
    EXPECT_FALSE(options.terrainMeshPending());
    EXPECT_EQ(options.terrainMeshProvider(quantizedGlobeStreamCamera(4.0)), nullptr);
    EXPECT_TRUE(options.terrainMeshPending());
    stream.reset();
    gate.release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::shared_ptr<const GlobeVectorMesh> mesh;
    while (!mesh && std::chrono::steady_clock::now() < deadline) {
        mesh = options.terrainMeshProvider(quantizedGlobeStreamCamera(4.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(mesh, nullptr);
    EXPECT_FALSE(options.terrainMeshPending());
}

namespace {

// A terrain layer whose level-0 availability is `level0`, optionally over a parent.
QByteArray quantizedGlobeStreamLayer(const QJsonArray& level0, int maxzoom, const QString& parent = {})
{
    QJsonObject json;
    json.insert(QStringLiteral("tiles"), QJsonArray{QStringLiteral("{z}/{x}/{y}.terrain")});
    json.insert(QStringLiteral("maxzoom"), maxzoom);
    QJsonArray available{QJsonValue(level0)};
    for (int level = 1; level <= maxzoom; ++level) {
        available.append(QJsonArray{QJsonValue(QJsonObject{{QStringLiteral("startX"), 0},
                                                            {QStringLiteral("startY"), 0},
                                                            {QStringLiteral("endX"), (2 << level) - 1},
                                                            {QStringLiteral("endY"), (1 << level) - 1}})});
    }
    json.insert(QStringLiteral("available"), available);
    if (!parent.isEmpty())
        json.insert(QStringLiteral("parentUrl"), parent);
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(json), QJsonDocument::Compact);
}

QJsonObject quantizedGlobeStreamRange(int startX, int endX)
{
    return QJsonObject{{QStringLiteral("startX"), startX},
                       {QStringLiteral("startY"), 0},
                       {QStringLiteral("endX"), endX},
                       {QStringLiteral("endY"), 0}};
}

} // namespace

TEST(QuantizedGlobeStream, FactoryStreamsTilesOfALayerAndItsParentFromTheServer)
{
    const QByteArray tile = QuantizedMeshTestWriter::write(QuantizedMeshTestWriter::square());
    const QByteArray top = quantizedGlobeStreamLayer(QJsonArray{QJsonValue(quantizedGlobeStreamRange(0, 0))}, 0,
                                                     QStringLiteral("../base"));
    const QByteArray base = quantizedGlobeStreamLayer(QJsonArray{QJsonValue(quantizedGlobeStreamRange(0, 1))}, 0);
    LoopbackHttpServer server([&](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
        if (path == "/top/layer.json")
            LoopbackHttpServer::reply(socket, 200, top, "Content-Type: application/json\r\n");
        else if (path == "/base/layer.json")
            LoopbackHttpServer::reply(socket, 200, base, "Content-Type: application/json\r\n");
        else if (path == "/top/0/0/0.terrain" || path == "/base/0/1/0.terrain")
            LoopbackHttpServer::reply(socket, 200, tile);
        else
            LoopbackHttpServer::reply(socket, 404, "missing");
        return true;
    });
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const QuantizedMeshSource source = QuantizedMeshSource::open(server.url(QStringLiteral("/top/layer.json")), false,
                                                                 cache.path(), quantizedGlobeStreamIdle, 10000);
    const std::shared_ptr<QuantizedGlobeStream> stream =
        Vantrel3D::quantizedGlobeStream(source, quantizedGlobeStreamHeights(), false, cache.path());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->vertexBudget, 300000u);
    EXPECT_EQ(stream->skirtDepth, 2000.0);
    EXPECT_FALSE(stream->imagery);

    stream->update(quantizedGlobeStreamCamera(4.0));
    quantizedGlobeStreamWaitDone(*stream);
    ASSERT_NE(stream->job, nullptr);
    EXPECT_EQ(stream->job->error, QString());
    const std::shared_ptr<const GlobeVectorMesh> mesh = stream->update(quantizedGlobeStreamCamera(4.0));
    ASSERT_NE(mesh, nullptr);
    // Two squares, each with 6 triangle and 24 skirt vertices.
    EXPECT_EQ(mesh->vertices.size(), 60u);
    EXPECT_TRUE(mesh->imageryPages.empty());
}
