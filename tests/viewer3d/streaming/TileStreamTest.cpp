// The background tile stream of a viewport: local and remote tilesets
// following the camera. Most cases run on a viewport that is never shown (no
// swap chain, so the selection sees a one-pixel-high view); one case streams
// into a shown window on a validated Vulkan device.
#include "viewer3d/streaming/TileStream.h"

#include "core/foundation/serialization/JsonText.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "support/GltfTestWriter.h"
#include "LoopbackHttpServer.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace Vantrel3D {

namespace {

using TilesetTestFiles::s;
using Testing::waitFor;

const Geodetic streamOrigin{8.5, 47.3, 400.0};
// Generous bounds: batches run under sanitizers beside other test programs.
constexpr int streamWaitMs = 60000;

// 1 render unit per kilometre.
std::shared_ptr<const SceneReference> streamScene(HeightDatum datum = HeightDatum::Ellipsoidal, double scale = 0.001)
{
    auto made = std::make_shared<SceneReference>(streamOrigin);
    made->terrainHeight.datum = datum;
    made->renderScale = scale;
    return made;
}

// `count` triangles within a few metres of the tile origin.
QByteArray streamModel(int count)
{
    VantrelTest::GltfTestWriter w;
    std::vector<float> positions;
    for (int i = 0; i < count; ++i) {
        const float x = float(i % 10);
        positions.insert(positions.end(), {x, 0, 0, x + 1, 0, 0, x, 0, -1});
    }
    const QJsonObject attributes{
        {s("POSITION"),
         w.addAccessor(w.addView(VantrelTest::GltfTestWriter::bytesOf(positions)), 5126, count * 3, s("VEC3"))}};
    w.append(s("nodes"), QJsonObject{{s("mesh"), w.addMesh(attributes)}});
    w.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0}}});
    return w.glb();
}

// The east-north-up frame at `origin` (the scene's), column-major.
QJsonArray streamRootTransform(const Geodetic& origin = streamOrigin)
{
    const SceneReference frame(origin);
    const Vec3d o = frame.enuToEcef({0, 0, 0});
    const Vec3d e = frame.enuToEcef({1, 0, 0});
    const Vec3d n = frame.enuToEcef({0, 1, 0});
    const Vec3d u = frame.enuToEcef({0, 0, 1});
    return QJsonArray{e.x - o.x, e.y - o.y, e.z - o.z, 0, n.x - o.x, n.y - o.y, n.z - o.z, 0,
                      u.x - o.x, u.y - o.y, u.z - o.z, 0, o.x,       o.y,       o.z,       1};
}

// Leaves 0..3 at east/north (300, 300), (-300, 300), (300, -300),
// (-300, -300) metres under a root without content whose error always refines.
struct StreamLeaf {
    double east;
    double north;
};
const StreamLeaf streamLeaves[] = {{300, 300}, {-300, 300}, {300, -300}, {-300, -300}};

QByteArray streamManifest(const std::vector<QJsonArray>& leafContents)
{
    QJsonArray children;
    for (std::size_t i = 0; i < leafContents.size(); ++i) {
        const StreamLeaf leaf = streamLeaves[i % 4];
        QJsonObject child{{s("boundingVolume"), QJsonObject{{s("sphere"), QJsonArray{leaf.east, leaf.north, 0, 50}}}},
                          {s("geometricError"), 0}};
        if (leafContents[i].size() == 1)
            child.insert(s("content"), leafContents[i][0]);
        else
            child.insert(s("contents"), leafContents[i]);
        children.append(child);
    }
    const QJsonObject root{{s("transform"), streamRootTransform()},
                           {s("boundingVolume"), QJsonObject{{s("sphere"), QJsonArray{0, 0, 0, 1000}}}},
                           {s("geometricError"), 1000000},
                           {s("refine"), s("REPLACE")},
                           {s("children"), children}};
    const QJsonObject manifest{{s("asset"), QJsonObject{{s("version"), s("1.1")}}},
                               {s("geometricError"), 1000000},
                               {s("root"), root}};
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(manifest), QJsonDocument::Compact);
}

QJsonArray streamUri(const QString& uri)
{
    return QJsonArray{QJsonObject{{s("uri"), uri}}};
}

// Orbit poses: looking north and down at one leaf, or at nothing.
void streamLookAt(VulkanViewport& viewport, int leaf)
{
    CameraState& c = viewport.camera.state;
    c.yaw = 0.0f;
    c.pitch = 45.0f;
    c.distance = 0.2f;
    if (leaf < 0) {
        c.x = 3.0f;
        c.y = 0.0f;
        c.z = 0.0f;
        return;
    }
    c.x = float(streamLeaves[leaf].east * 0.001);
    c.y = 0.0f;
    c.z = float(-streamLeaves[leaf].north * 0.001);
}

// Stands in for the renderer, which finishes every upload at once.
bool streamUploaded(VulkanViewport& viewport)
{
    viewport.models.placed.uploadPending = false;
    return true;
}

std::string streamFailure(const std::function<void()>& call)
{
    try {
        call();
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

QString streamTileOf(const VulkanViewport& viewport)
{
    const auto& model = viewport.models.placed.model;
    if (!model || model->tileContents.empty())
        return {};
    return model->tileContents.front().tile;
}

class TileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (int i = 0; i < 4; ++i)
            writeLeaf(i, 2 + i);
        tilesetPath = dir.filePath(s("tileset.json"));
        std::vector<QJsonArray> contents;
        for (int i = 0; i < 4; ++i)
            contents.push_back(streamUri(QStringLiteral("leaf%1.glb").arg(i)));
        TilesetTestFiles::writeFile(tilesetPath, streamManifest(contents));
        viewport = std::make_unique<VulkanViewport>();
        viewport->resize(160, 120);
        viewport->scene.mesh.reference = streamScene();
    }

    void TearDown() override { viewport.reset(); }

    void writeLeaf(int i, int triangles)
    {
        TilesetTestFiles::writeFile(dir.filePath(QStringLiteral("leaf%1.glb").arg(i)), streamModel(triangles));
    }

    // Waits until `count` batches were installed, finishing uploads meanwhile.
    bool waitForBatches(std::uint64_t count)
    {
        return waitFor(
            [&] { return streamUploaded(*viewport) && viewport->streams.tileBatchCount >= count && !viewport->streams.tilesLoading; },
            streamWaitMs);
    }

    QTemporaryDir dir;
    QString tilesetPath;
    std::unique_ptr<VulkanViewport> viewport;
};

} // namespace

TEST_F(TileStreamTest, StartRefusals)
{
    struct Case {
        const char* name;
        std::shared_ptr<const SceneReference> scene;
        QString source;
        std::uint64_t budget;
        std::string message;
    };
    const std::string noScene = "Open a georeferenced scene first";
    const Case cases[] = {
        {"budget below 64 MiB", streamScene(), tilesetPath, 67108863, "Tile batch geometry budget must be between 64 and 128 MiB"},
        {"budget above 128 MiB", streamScene(), tilesetPath, 134217729, "Tile batch geometry budget must be between 64 and 128 MiB"},
        {"no scene", nullptr, tilesetPath, 67108864, noScene},
        {"unverified heights", streamScene(HeightDatum::Unknown), tilesetPath, 67108864, noScene},
        {"display scale 0", streamScene(HeightDatum::Ellipsoidal, 0.0), tilesetPath, 67108864, noScene},
        {"display scale NaN", streamScene(HeightDatum::Ellipsoidal, std::nan("")), tilesetPath, 67108864, noScene},
        {"user info in the URL", streamScene(), s("http://user@127.0.0.1:9/tileset.json"), 67108864,
         "Expected HTTP(S) URL without user info or fragment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewport->scene.mesh.reference = c.scene;
        viewport->streams.tilesActive = true;
        EXPECT_EQ(streamFailure([&] { startTileStream(viewport.get(), c.source, false, c.budget); }),
                  c.message);
        EXPECT_FALSE(viewport->streams.tilesActive);
        EXPECT_FALSE(viewport->streams.tiles);
    }
    EXPECT_THROW(startTileStream(viewport.get(), tilesetPath, false, 1), std::invalid_argument);
    EXPECT_THROW(startTileStream(nullptr, tilesetPath, false), std::invalid_argument);
}

TEST_F(TileStreamTest, SameSourceKeepsTheFeatureStyle)
{
    startTileStream(viewport.get(), tilesetPath, false);
    EXPECT_EQ(viewport->streams.tileSource, tilesetPath);
    EXPECT_TRUE(viewport->streams.tilesActive);
    EXPECT_FALSE(viewport->streams.tilesOffline);
    TileFeatureStyle style;
    style.colorField = s("height");
    viewport->setTileFeatureStyle(style);
    const QPointer<QObject> first = viewport->streams.tiles;
    ASSERT_TRUE(first);

    startTileStream(viewport.get(), tilesetPath, false);
    EXPECT_FALSE(first);
    EXPECT_TRUE(viewport->streams.tiles);
    EXPECT_EQ(viewport->presentation.tileStyle.colorField, s("height"));

    const QString other = dir.filePath(s("other.json"));
    ASSERT_TRUE(QFile::copy(tilesetPath, other));
    startTileStream(viewport.get(), other, false);
    EXPECT_TRUE(viewport->presentation.tileStyle.colorField.isEmpty());
    EXPECT_EQ(viewport->streams.tileSource, other);
}

TEST_F(TileStreamTest, FollowsTheCameraAndCancelsOnMove)
{
    streamLookAt(*viewport, 0);
    startTileStream(viewport.get(), tilesetPath, false);
    ASSERT_TRUE(waitForBatches(1)) << viewport->streams.tileStatus.toStdString();
    const std::shared_ptr<const PlacedModel> first = viewport->models.placed.model;
    ASSERT_TRUE(first);
    EXPECT_EQ(streamTileOf(*viewport), s("root/0"));
    EXPECT_EQ(first->vertices.size(), 6u);
    EXPECT_EQ(viewport->streams.tileCount, 1);
    EXPECT_EQ(viewport->streams.deferredTileCount, 0);
    EXPECT_FALSE(viewport->streams.tileSelectionLimited);
    EXPECT_TRUE(viewport->streams.tileStatus.isEmpty());
    EXPECT_TRUE(viewport->streams.tilesActive);
    EXPECT_EQ(viewport->streams.tileCacheMisses, 1u);
    EXPECT_GT(viewport->streams.tileCacheBytes, 0u);

    // A batch for leaf 1 starts; the camera moves on to leaf 2 before it is accepted.
    streamLookAt(*viewport, 1);
    ASSERT_TRUE(waitFor([&] { return streamUploaded(*viewport) && viewport->streams.tilesLoading; }, streamWaitMs));
    streamLookAt(*viewport, 2);
    bool kept = true;
    ASSERT_TRUE(waitFor(
        [&] {
            if (viewport->streams.tileBatchCount < 2)
                kept = kept && viewport->models.placed.model == first;
            return streamUploaded(*viewport) && viewport->streams.tileBatchCount >= 2 && !viewport->streams.tilesLoading;
        },
        streamWaitMs));
    EXPECT_TRUE(kept);
    EXPECT_EQ(streamTileOf(*viewport), s("root/2"));
    EXPECT_EQ(viewport->models.placed.model->vertices.size(), 12u);
    // The batch for leaf 1 was never installed, and nothing else follows.
    waitFor([&] { return !streamUploaded(*viewport); }, 1500);
    EXPECT_EQ(viewport->streams.tileBatchCount, 2u);
    EXPECT_FALSE(viewport->streams.tilesLoading);
}

TEST_F(TileStreamTest, EmptySelectionInstallsNoModel)
{
    streamLookAt(*viewport, 3);
    startTileStream(viewport.get(), tilesetPath, false);
    ASSERT_TRUE(waitForBatches(1));
    EXPECT_EQ(viewport->streams.tileCount, 1);
    ASSERT_TRUE(viewport->models.placed.model);

    streamLookAt(*viewport, -1);
    ASSERT_TRUE(waitForBatches(2));
    EXPECT_EQ(viewport->models.placed.model, nullptr);
    EXPECT_EQ(viewport->streams.tileCount, 0);
    EXPECT_TRUE(viewport->streams.tilesActive);
}

TEST_F(TileStreamTest, EditedContentReloads)
{
    streamLookAt(*viewport, 0);
    startTileStream(viewport.get(), tilesetPath, false);
    ASSERT_TRUE(waitForBatches(1));
    ASSERT_EQ(viewport->models.placed.model->vertices.size(), 6u);

    writeLeaf(0, 7);
    ASSERT_TRUE(waitFor(
        [&] {
            streamUploaded(*viewport);
            const auto& model = viewport->models.placed.model;
            return model && model->vertices.size() == 21u;
        },
        streamWaitMs));
    EXPECT_EQ(viewport->streams.tileBatchCount, 2u);
    EXPECT_EQ(streamTileOf(*viewport), s("root/0"));
    EXPECT_GE(viewport->streams.tileCacheInvalidations, 1u);
}

TEST_F(TileStreamTest, FailingBatchIsNotRetriedForTheSameSelection)
{
    TilesetTestFiles::writeFile(dir.filePath(s("leaf0.glb")), QByteArray("glTF but not a model"));
    streamLookAt(*viewport, 0);
    startTileStream(viewport.get(), tilesetPath, false);
    ASSERT_TRUE(waitFor([&] { return !viewport->streams.tileStatus.isEmpty(); }, streamWaitMs));
    const QString error = viewport->streams.tileStatus;
    EXPECT_FALSE(viewport->streams.tilesLoading);
    EXPECT_EQ(viewport->streams.tileBatchCount, 0u);
    EXPECT_EQ(viewport->models.placed.model, nullptr);

    // Several ticks and a source check: no new batch, the error stays.
    bool retried = false;
    waitFor(
        [&] {
            retried = retried || viewport->streams.tilesLoading || viewport->streams.tileStatus != error;
            return false;
        },
        1500);
    EXPECT_FALSE(retried);

    // Another selection loads.
    streamLookAt(*viewport, 1);
    ASSERT_TRUE(waitForBatches(1));
    EXPECT_EQ(streamTileOf(*viewport), s("root/1"));
    EXPECT_TRUE(viewport->streams.tileStatus.isEmpty());
}

TEST_F(TileStreamTest, HeightScaleStopsTheStream)
{
    streamLookAt(*viewport, 0);
    startTileStream(viewport.get(), tilesetPath, false);
    ASSERT_TRUE(waitForBatches(1));
    const auto model = viewport->models.placed.model;
    viewport->display.heightScale = 2.0f;
    ASSERT_TRUE(waitFor([&] { return !viewport->streams.tiles; }, streamWaitMs));
    EXPECT_EQ(viewport->streams.tileStatus, s("Automatic tiles currently require height scale 1.00"));
    EXPECT_FALSE(viewport->streams.tilesActive);
    EXPECT_FALSE(viewport->streams.tilesLoading);
    EXPECT_EQ(viewport->models.placed.model, model);
}

TEST_F(TileStreamTest, OtherModelOrSceneEndsTheStream)
{
    streamLookAt(*viewport, 0);
    startTileStream(viewport.get(), tilesetPath, false);
    ASSERT_TRUE(waitForBatches(1));
    // A new scene reference: the controller goes at its next tick.
    viewport->scene.mesh.reference = streamScene();
    ASSERT_TRUE(waitFor([&] { return !viewport->streams.tiles; }, streamWaitMs));
    EXPECT_FALSE(viewport->streams.tilesActive);

    startTileStream(viewport.get(), tilesetPath, false);
    ASSERT_TRUE(viewport->streams.tiles);
    viewport->setPlacedModel(nullptr, false);
    EXPECT_FALSE(viewport->streams.tiles);
    EXPECT_FALSE(viewport->streams.tilesActive);
    EXPECT_TRUE(viewport->streams.tileSource.isEmpty());
}

TEST_F(TileStreamTest, TrackingMoreThan4096FilesStops)
{
    // Leaf 0 names 4100 contents (missing files are tracked too).
    QJsonArray many;
    for (int i = 0; i < 4100; ++i)
        many.append(QJsonObject{{s("uri"), QStringLiteral("part%1.glb").arg(i)}});
    TilesetTestFiles::writeFile(tilesetPath, streamManifest({many, streamUri(s("leaf1.glb"))}));
    streamLookAt(*viewport, 0);
    startTileStream(viewport.get(), tilesetPath, false);
    ASSERT_TRUE(waitFor([&] { return !viewport->streams.tiles; }, streamWaitMs));
    EXPECT_EQ(viewport->streams.tileStatus, s("Source tracking exceeds 4096 files"));
    EXPECT_FALSE(viewport->streams.tilesActive);
    EXPECT_FALSE(viewport->streams.tilesLoading);
}

TEST_F(TileStreamTest, IndexFailureIsShown)
{
    TilesetTestFiles::writeFile(tilesetPath, "{ not json");
    startTileStream(viewport.get(), tilesetPath, false);
    ASSERT_TRUE(waitFor([&] { return !viewport->streams.tileStatus.isEmpty(); }, streamWaitMs));
    EXPECT_FALSE(viewport->streams.tilesLoading);
    EXPECT_TRUE(viewport->streams.tilesActive);
    // Mending the file reloads it at a source check.
    streamLookAt(*viewport, 1);
    std::vector<QJsonArray> contents;
    for (int i = 0; i < 4; ++i)
        contents.push_back(streamUri(QStringLiteral("leaf%1.glb").arg(i)));
    TilesetTestFiles::writeFile(tilesetPath, streamManifest(contents));
    ASSERT_TRUE(waitForBatches(1));
    EXPECT_EQ(streamTileOf(*viewport), s("root/1"));
}

// A tileset no camera of the scene can reach is said by the index job, with
// where it lies, not streamed as nothing.
TEST_F(TileStreamTest, TilesetFarFromTheSceneIsSaidAtOnce)
{
    struct Case {
        const char* name;
        QJsonValue transform; // undefined: none, so the root sits at the Earth's centre
        QString start;
        QString end;
    };
    const Case cases[] = {
        {"no georeference", QJsonValue(QJsonValue::Undefined),
         s("Tileset has no georeference: its root volume lies at the Earth's centre, "),
         s(" km from the scene; give its root a transform")},
        {"another place", streamRootTransform(Geodetic{20.0, 47.3, 400.0}), s("Tileset lies "),
         s(" km from the scene: its root volume is centred at longitude 20.000000, latitude 47.300000, height 400 m")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QJsonArray> contents;
        for (int i = 0; i < 4; ++i)
            contents.push_back(streamUri(QStringLiteral("leaf%1.glb").arg(i)));
        QJsonObject manifest = QJsonDocument::fromJson(streamManifest(contents)).object();
        QJsonObject root = manifest.value(s("root")).toObject();
        root.remove(s("transform"));
        if (!c.transform.isUndefined())
            root.insert(s("transform"), c.transform);
        manifest.insert(s("root"), root);
        TilesetTestFiles::writeFile(tilesetPath, QJsonDocument(manifest).toJson(QJsonDocument::Compact));
        streamLookAt(*viewport, 0);
        startTileStream(viewport.get(), tilesetPath, false);
        ASSERT_TRUE(waitFor([&] { return !viewport->streams.tileStatus.isEmpty(); }, streamWaitMs));
        const QString status = viewport->streams.tileStatus;
        EXPECT_TRUE(status.startsWith(c.start) && status.endsWith(c.end)) << status.toStdString();
        EXPECT_FALSE(viewport->streams.tilesLoading);
        EXPECT_EQ(viewport->streams.tileBatchCount, 0u);
    }
}

TEST_F(TileStreamTest, CameraMovingEveryTickThenViewportGoesMidBatch)
{
    for (int i = 0; i < 4; ++i)
        writeLeaf(i, 20000 + i);
    streamLookAt(*viewport, 0);
    startTileStream(viewport.get(), tilesetPath, false);
    QElapsedTimer clock;
    clock.start();
    int pose = 0;
    // About 60 ticks, the camera moved before each.
    for (int tick = 0; tick < 60; ++tick) {
        streamLookAt(*viewport, pose % 5 - 1);
        ++pose;
        const std::uint64_t mark = std::uint64_t(clock.elapsed());
        waitFor([&] { return streamUploaded(*viewport) && std::uint64_t(clock.elapsed()) >= mark + 250; }, 1000);
        ASSERT_TRUE(viewport->streams.tiles) << viewport->streams.tileStatus.toStdString();
    }
    // Still: the last pose gets its batch.
    streamLookAt(*viewport, 2);
    ASSERT_TRUE(waitFor(
        [&] {
            return streamUploaded(*viewport) && !viewport->streams.tilesLoading
                && streamTileOf(*viewport) == s("root/2");
        },
        streamWaitMs));

    // Gone while a batch runs: the controller cancels and joins it.
    streamLookAt(*viewport, 3);
    ASSERT_TRUE(waitFor([&] { return streamUploaded(*viewport) && viewport->streams.tilesLoading; }, streamWaitMs));
    const QPointer<QObject> controller = viewport->streams.tiles;
    viewport.reset();
    EXPECT_FALSE(controller);
}

namespace {

// Routes served from memory; counts requests.
class TileStreamRoutes {
public:
    TileStreamRoutes()
        : server([this](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
            QByteArray body;
            bool found = false;
            {
                QMutexLocker lock(&mutex);
                found = routes.contains(path);
                body = routes.value(path);
            }
            LoopbackHttpServer::reply(socket, found ? 200 : 404, found ? body : QByteArray("missing"));
            return true;
        })
    {
    }
    void set(const QByteArray& path, const QByteArray& body)
    {
        QMutexLocker lock(&mutex);
        routes.insert(path, body);
    }

    QMutex mutex;
    QHash<QByteArray, QByteArray> routes;
    LoopbackHttpServer server;
};

// The persistent tile cache under a temporary folder for the test's duration.
class TileStreamCacheHome {
public:
    TileStreamCacheHome()
        : previous(qgetenv("XDG_CACHE_HOME"))
        , had(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
    {
        qputenv("XDG_CACHE_HOME", home.path().toLocal8Bit());
    }
    ~TileStreamCacheHome()
    {
        if (had)
            qputenv("XDG_CACHE_HOME", previous);
        else
            qunsetenv("XDG_CACHE_HOME");
    }

    QTemporaryDir home;
    QByteArray previous;
    bool had = false;
};

} // namespace

TEST_F(TileStreamTest, RemoteTilesetThenOfflineRestartShowsTheSameTiles)
{
    TileStreamCacheHome cacheHome;
    TileStreamRoutes routes;
    std::vector<QJsonArray> contents;
    for (int i = 0; i < 4; ++i) {
        contents.push_back(streamUri(QStringLiteral("leaf%1.glb").arg(i)));
        routes.set(QByteArrayLiteral("/ts/leaf") + QByteArray::number(i) + ".glb", streamModel(3 + i));
    }
    routes.set("/ts/tileset.json", streamManifest(contents));
    const QString url = routes.server.url(s("/ts/tileset.json")).toString();

    streamLookAt(*viewport, 1);
    startTileStream(viewport.get(), url, false);
    EXPECT_EQ(viewport->streams.tileSource, url);
    EXPECT_FALSE(viewport->streams.tilesOffline);
    ASSERT_TRUE(waitForBatches(1)) << viewport->streams.tileStatus.toStdString();
    ASSERT_TRUE(viewport->models.placed.model);
    const std::size_t vertices = viewport->models.placed.model->vertices.size();
    EXPECT_EQ(vertices, 12u);
    EXPECT_EQ(streamTileOf(*viewport), s("root/1"));
    const int requests = routes.server.requests();
    EXPECT_GE(requests, 2);

    startTileStream(viewport.get(), url, true);
    EXPECT_TRUE(viewport->streams.tilesOffline);
    EXPECT_EQ(viewport->streams.tileBatchCount, 0u);
    ASSERT_TRUE(waitForBatches(1)) << viewport->streams.tileStatus.toStdString();
    EXPECT_EQ(viewport->models.placed.model->vertices.size(), vertices);
    EXPECT_EQ(streamTileOf(*viewport), s("root/1"));
    EXPECT_EQ(routes.server.requests(), requests);
}

namespace {

class TileStreamDeviceTest : public Testing::VulkanWindowTest {};

} // namespace

TEST_F(TileStreamDeviceTest, StreamsIntoAShownWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int i = 0; i < 4; ++i)
        TilesetTestFiles::writeFile(dir.filePath(QStringLiteral("leaf%1.glb").arg(i)), streamModel(2 + i));
    std::vector<QJsonArray> contents;
    for (int i = 0; i < 4; ++i)
        contents.push_back(streamUri(QStringLiteral("leaf%1.glb").arg(i)));
    const QString path = dir.filePath(s("tileset.json"));
    TilesetTestFiles::writeFile(path, streamManifest(contents));

    VulkanViewport& window = makeWindow<VulkanViewport>();
    window.scene.mesh.reference = streamScene();
    ASSERT_TRUE(showAndWaitForDevice(window));
    streamLookAt(window, 2);
    startTileStream(&window, path, false);
    ASSERT_TRUE(waitFor(
        [&] { return streamUploaded(window) && window.streams.tileBatchCount >= 1 && !window.streams.tilesLoading; },
        streamWaitMs))
        << window.streams.tileStatus.toStdString();
    EXPECT_EQ(streamTileOf(window), s("root/2"));
    EXPECT_EQ(window.streams.tileCount, 1);
    destroyWindows();
    EXPECT_EQ(validationErrors(), 0);
}

} // namespace Vantrel3D
