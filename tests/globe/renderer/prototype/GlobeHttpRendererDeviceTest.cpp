// The prototype renderer on a lavapipe device: what it draws, what it logs,
// which sources it starts and how its uploads fail. The window title is the
// renderer's status line, so counts are read from it.

#include "globe/renderer/prototype/GlobeHttpRenderer.h"
#include "globe/renderer/prototype/GlobeHttpWindow.h"

#include "LoopbackHttpServer.h"
#include "tests/globe/renderer/SolidTilePng.h"
#include "tests/globe/renderer/prototype/GlobeHttpWindowFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>

namespace globeHttpRendererDeviceTest {
namespace {

using Vantrel3D::Testing::waitFor;

// Quadrant colours of the local checker imagery: north-west, north-east,
// south-west, south-east of the world.
const QColor kNorthWest(230, 40, 40);
const QColor kNorthEast(40, 210, 40);
const QColor kSouthWest(40, 40, 230);
const QColor kSouthEast(230, 230, 40);

DecodedTile checkerTile(TileKey key)
{
    const int n = 1 << key.z;
    const bool west = key.x < n / 2;
    const bool north = key.y < n / 2;
    const QColor c = north ? (west ? kNorthWest : kNorthEast) : (west ? kSouthWest : kSouthEast);
    DecodedTile tile{key, std::vector<std::uint8_t>(256 * 256 * 4)};
    for (std::size_t i = 0; i < tile.bytes.size(); i += 4) {
        tile.bytes[i] = std::uint8_t(c.red());
        tile.bytes[i + 1] = std::uint8_t(c.green());
        tile.bytes[i + 2] = std::uint8_t(c.blue());
        tile.bytes[i + 3] = 255;
    }
    return tile;
}

using Vantrel3D::GlobeRuntimeTest::solidPng;

// The integer after `label` in the status line ("<n> drawn", "http: <n> ok").
int statusCount(const QString& title, const QString& pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(title);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

int drawn(const QWindow& window)
{
    return statusCount(window.title(), QStringLiteral("(\\d+) drawn"));
}

int httpOk(const QWindow& window)
{
    return statusCount(window.title(), QStringLiteral("http: (\\d+) ok"));
}

int httpInflight(const QWindow& window)
{
    return statusCount(window.title(), QStringLiteral("(\\d+) inflight"));
}

// Which of the four checker colours a pixel shows: the strongest channels
// decide, since shading scales the colour.
QString checkerName(const QColor& c)
{
    const bool r = c.red() > c.blue() + 40;
    const bool g = c.green() > c.blue() + 40;
    const bool b = c.blue() > c.red() + 40 && c.blue() > c.green() + 40;
    if (r && g)
        return QStringLiteral("SE");
    if (r && c.red() > c.green() + 40)
        return QStringLiteral("NW");
    if (g && c.green() > c.red() + 40)
        return QStringLiteral("NE");
    if (b)
        return QStringLiteral("SW");
    return c.name();
}

QString logText()
{
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/globehttp_log.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct ImageCreationFailure {
    ImageCreationFailure() { GlobeHttpRenderer::setImageCreationFailureForTesting(true); }
    ~ImageCreationFailure() { GlobeHttpRenderer::setImageCreationFailureForTesting(false); }
};

struct BufferFailure {
    explicit BufferFailure(GlobeHttpRenderer::BufferStep step) { GlobeHttpRenderer::setBufferFailureForTesting(step); }
    ~BufferFailure() { GlobeHttpRenderer::setBufferFailureForTesting(GlobeHttpRenderer::BufferStep::None); }
};

// One small triangle facing out of the globe at (1, 0, 0).
std::shared_ptr<GlobeVectorMesh> terrainTriangle()
{
    auto mesh = std::make_shared<GlobeVectorMesh>();
    mesh->origin = {1.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        GlobeVectorVertex v;
        v.py = i == 1 ? 0.05f : -0.05f;
        v.pz = i == 2 ? 0.05f : -0.05f;
        v.nx = 1.0f;
        mesh->vertices.push_back(v);
    }
    return mesh;
}

class GlobeHttpRendererDeviceTest : public Vantrel3D::Testing::GlobeHttpWindowFixture {
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    static GlobeOptions offlineOptions()
    {
        GlobeOptions options;
        options.networkEnabled = false;
        return options;
    }

    GlobeHttpWindow& shown(const GlobeOptions& options, int width = 160, int height = 120)
    {
        GlobeHttpWindow& window = makeWindow<GlobeHttpWindow>(options);
        window.setPreferredColorFormats({VK_FORMAT_B8G8R8A8_UNORM});
        EXPECT_TRUE(showAndWaitForDevice(window, width, height));
        EXPECT_TRUE(renderFrames(window, 1));
        return window;
    }

    static void sendKey(GlobeHttpWindow& window, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
    }

    // Frames until `done` holds.
    static bool frameUntil(GlobeHttpWindow& window, const std::function<bool()>& done)
    {
        return waitFor([&] {
            if (done())
                return true;
            window.requestUpdate();
            return false;
        });
    }
};

TEST_F(GlobeHttpRendererDeviceTest, LocalCheckerImageryShowsItsQuadrantsAndTheLogRecordsStartAndStatistics)
{
    GlobeOptions options = offlineOptions();
    options.localImagery = [](TileKey key, const std::atomic<bool>&) { return checkerTile(key); };
    GlobeHttpWindow& window = shown(options, 200, 160);
    // The sky would tint the globe; the checker is read without it.
    sendKey(window, Qt::Key_A);
    const auto quadrants = [&window] {
        const QImage image = window.grab().rgbSwapped();
        const int cx = image.width() / 2;
        const int cy = image.height() / 2;
        const int d = image.height() / 8;
        return QStringList{checkerName(image.pixelColor(cx - d, cy - d)), checkerName(image.pixelColor(cx + d, cy - d)),
            checkerName(image.pixelColor(cx - d, cy + d)), checkerName(image.pixelColor(cx + d, cy + d))};
    };
    const QStringList expected{QStringLiteral("NW"), QStringLiteral("NE"), QStringLiteral("SW"), QStringLiteral("SE")};
    EXPECT_TRUE(frameUntil(window, [&] { return quadrants() == expected; })) << quadrants().join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(drawn(window), 0);
    EXPECT_EQ(window.localImageryError(), QString());
    EXPECT_GT(window.localTilesCompleted(), 0u);

    // The status line reaches the title and the log holds the start and,
    // after two seconds of frames, a statistics line.
    EXPECT_TRUE(window.title().startsWith(QStringLiteral("GlobeHttp [OSM]  |  z~"))) << window.title().toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("[INIT] GlobeHttp started")));
    EXPECT_TRUE(frameUntil(window, [] { return logText().contains(QStringLiteral("[STATS] frame=")); }));
    EXPECT_TRUE(logText().contains(QStringLiteral("[TILE] key=z1x0y0 elevKey=z1x0y0 elevOff=(0,0) elevScale=1")));
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(GlobeHttpRendererDeviceTest, OfflineDefaultsStartNoSourceAndDrawFlatTiles)
{
    GlobeHttpWindow& window = shown(offlineOptions());
    ASSERT_TRUE(renderFrames(window, 6));
    EXPECT_GT(drawn(window), 0) << window.title().toStdString();
    EXPECT_EQ(httpOk(window), 0);
    EXPECT_EQ(httpInflight(window), 0);
    // The flat tiles show the dark ocean tone in the middle of the view.
    sendKey(window, Qt::Key_A);
    ASSERT_TRUE(renderFrames(window, window.frameCount() + 2));
    const QImage image = window.grab().rgbSwapped();
    const QColor centre = image.pixelColor(image.width() / 2 + 10, image.height() / 2 + 10);
    EXPECT_LT(centre.red(), 60) << centre.name().toStdString();
    EXPECT_GT(centre.blue(), centre.red()) << centre.name().toStdString();
    // Switching the basemap does nothing without the network.
    sendKey(window, Qt::Key_T);
    EXPECT_TRUE(window.title().startsWith(QStringLiteral("GlobeHttp [OSM]")));
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(GlobeHttpRendererDeviceTest, BasemapRowsCycleThroughFiveAndBack)
{
    GlobeOptions options;
    // No tile is selected under a terrain mesh provider, so nothing is fetched.
    options.terrainMeshProvider = [](const SurfaceCamera&) { return std::shared_ptr<const GlobeVectorMesh>(); };
    GlobeHttpWindow& window = shown(options);
    const QStringList rows{QStringLiteral("Esri Satellite"), QStringLiteral("Carto Light"),
        QStringLiteral("Carto Dark"), QStringLiteral("OpenTopoMap"), QStringLiteral("OSM")};
    for (const QString& row : rows) {
        sendKey(window, Qt::Key_T);
        EXPECT_TRUE(window.title().startsWith(QStringLiteral("GlobeHttp [") + row + QStringLiteral("]")))
            << window.title().toStdString();
        ASSERT_TRUE(renderFrames(window, window.frameCount() + 1));
    }
    EXPECT_EQ(drawn(window), 0) << "a terrain mesh provider suppresses tile selection";
    EXPECT_EQ(httpInflight(window), 0);

    // A local imagery reader keeps the row.
    GlobeOptions local = options;
    local.localImagery = [](TileKey key, const std::atomic<bool>&) { return checkerTile(key); };
    GlobeHttpWindow& withReader = shown(local);
    sendKey(withReader, Qt::Key_T);
    EXPECT_TRUE(withReader.title().startsWith(QStringLiteral("GlobeHttp [OSM]"))) << withReader.title().toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(GlobeHttpRendererDeviceTest, CustomUrlFetchesOnlyColourTilesAndOnlyWithTheNetwork)
{
    const QByteArray png = solidPng(QColor(200, 120, 40));
    std::atomic<int> elevationAsked{0};
    LoopbackHttpServer server([&](const QByteArray& path, const QByteArray&, QTcpSocket& socket) {
        if (!path.startsWith("/xyz/"))
            ++elevationAsked;
        LoopbackHttpServer::reply(socket, 200, png, "Content-Type: image/png\r\n");
        return true;
    });
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    GlobeOptions options;
    options.customTileUrl = QStringLiteral("http://127.0.0.1:%1/xyz/{z}/{x}/{y}.png").arg(server.port());
    options.customTileCacheDirectory = cache.path();

    options.networkEnabled = false;
    GlobeHttpWindow& offline = shown(options);
    ASSERT_TRUE(renderFrames(offline, 6));
    EXPECT_EQ(server.requests(), 0) << "custom tiles are requested only with the network on";

    options.networkEnabled = true;
    GlobeHttpWindow& online = shown(options);
    EXPECT_TRUE(frameUntil(online, [&online] { return httpOk(online) >= 4; })) << online.title().toStdString();
    EXPECT_EQ(elevationAsked.load(), 0) << "no elevation source starts with a custom URL";
    EXPECT_GT(server.requests(), 0);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(GlobeHttpRendererDeviceTest, FailedImageCreationLeavesTilesRequestedAndDrawnFlat)
{
    std::atomic<int> reads{0};
    GlobeOptions options = offlineOptions();
    options.localImagery = [&reads](TileKey key, const std::atomic<bool>&) {
        ++reads;
        return checkerTile(key);
    };
    {
        ImageCreationFailure failure;
        GlobeHttpWindow& window = shown(options);
        sendKey(window, Qt::Key_A);
        // Only the root is selected while no tile is ready.
        EXPECT_TRUE(frameUntil(window, [&] { return window.localTilesCompleted() >= 1; }));
        ASSERT_TRUE(renderFrames(window, window.frameCount() + 4));
        // No tile got a texture, so the view stays dark; the tiles are not
        // asked for again while they wait in the cache.
        const QImage image = window.grab().rgbSwapped();
        const QColor centre = image.pixelColor(image.width() / 2 + 10, image.height() / 2 + 10);
        EXPECT_LT(centre.red(), 60) << centre.name().toStdString();
        const int readsThen = reads.load();
        ASSERT_TRUE(renderFrames(window, window.frameCount() + 4));
        EXPECT_EQ(reads.load(), readsThen);
        EXPECT_EQ(validationErrors(), 0);
        destroyWindows();
    }
    // Without the failure the same reader's tiles show.
    GlobeHttpWindow& window = shown(options);
    sendKey(window, Qt::Key_A);
    EXPECT_TRUE(frameUntil(window, [&] {
        const QImage image = window.grab().rgbSwapped();
        return checkerName(image.pixelColor(image.width() / 2 + 10, image.height() / 2 + 10)) == QStringLiteral("SE");
    }));
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(GlobeHttpRendererDeviceTest, ShortElevationTilesAreRefusedWithoutReadingPastThem)
{
    GlobeOptions options = offlineOptions();
    options.localImagery = [](TileKey key, const std::atomic<bool>&) { return checkerTile(key); };
    options.localElevation = [](TileKey key, const std::atomic<bool>&) {
        return DecodedTile{key, std::vector<std::uint8_t>(65536, 200)};
    };
    GlobeHttpWindow& window = shown(options);
    // The quarter-size tile is refused as a whole (the sanitizer build
    // catches any read past its 65,536 bytes); the globe stays flat and
    // nothing is spike-checked.
    EXPECT_TRUE(frameUntil(window, [&] { return !window.localElevationError().isEmpty(); }));
    ASSERT_TRUE(renderFrames(window, window.frameCount() + 4));
    EXPECT_EQ(window.localElevationCompleted(), 0u);
    EXPECT_GT(window.localTilesCompleted(), 0u);
    EXPECT_FALSE(logText().contains(QStringLiteral("[SPIKE]")));
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(GlobeHttpRendererDeviceTest, StaticVectorsAreDrawnByRange)
{
    auto mesh = std::make_shared<GlobeVectorMesh>();
    mesh->origin = {1.0, 0.0, 0.0};
    // Two triangles just above the surface at the view's centre.
    for (int i = 0; i < 6; ++i) {
        GlobeVectorVertex v;
        v.px = 0.0001f;
        v.py = (i % 3 == 1) ? 0.05f : -0.05f;
        v.pz = (i % 3 == 2) ? 0.05f : -0.05f;
        v.r = 1.0f;
        v.nx = 1.0f;
        mesh->vertices.push_back(v);
    }
    mesh->roadVertexCount = 3;
    mesh->buildingVertexCount = 3;
    GlobeOptions options = offlineOptions();
    options.globeVectors = mesh;
    GlobeHttpWindow& window = shown(options);
    ASSERT_TRUE(renderFrames(window, 3));
    EXPECT_EQ(window.vectorVerticesDrawn(), 6u);
    window.setVectorVisibility(false, true);
    ASSERT_TRUE(renderFrames(window, window.frameCount() + 2));
    EXPECT_EQ(window.vectorVerticesDrawn(), 3u);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(GlobeHttpRendererDeviceTest, TerrainMeshProviderDrawsItsMeshAndKeepsItOverARefusedOne)
{
    const std::shared_ptr<GlobeVectorMesh> mesh = terrainTriangle();
    auto broken = std::make_shared<GlobeVectorMesh>(*mesh);
    broken->vertices.pop_back();
    std::shared_ptr<const GlobeVectorMesh> current = mesh;
    GlobeOptions options = offlineOptions();
    options.terrainMeshProvider = [&current](const SurfaceCamera&) { return current; };
    GlobeHttpWindow& window = shown(options);
    ASSERT_TRUE(renderFrames(window, 3));
    EXPECT_EQ(window.terrainVerticesDrawn(), 3u) << "the vector pipeline exists without static vectors";
    EXPECT_EQ(drawn(window), 0);
    EXPECT_EQ(window.terrainMeshError(), QString());

    current = broken;
    ASSERT_TRUE(renderFrames(window, window.frameCount() + 2));
    EXPECT_EQ(window.terrainMeshError(), QStringLiteral("Invalid native terrain batch size"));
    EXPECT_EQ(window.terrainVerticesDrawn(), 3u) << "the previous mesh stays";
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(GlobeHttpRendererDeviceTest, TerrainBufferFailuresNameTheirStepAndKeepTheMesh)
{
    const std::shared_ptr<const GlobeVectorMesh> mesh = terrainTriangle();
    std::shared_ptr<const GlobeVectorMesh> current = mesh;
    GlobeOptions options = offlineOptions();
    options.terrainMeshProvider = [&current](const SurfaceCamera&) { return current; };
    GlobeHttpWindow& window = shown(options);
    ASSERT_TRUE(renderFrames(window, 3));
    ASSERT_EQ(window.terrainMeshError(), QString());
    using Step = GlobeHttpRenderer::BufferStep;
    const struct {
        Step step;
        const char* message;
    } rows[] = {
        {Step::Creation, "Terrain buffer allocation failed"},
        {Step::Mapping, "Terrain buffer mapping failed"},
        {Step::Flush, "Terrain buffer flush failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        current = std::make_shared<GlobeVectorMesh>(*mesh);
        {
            BufferFailure failure(row.step);
            ASSERT_TRUE(renderFrames(window, window.frameCount() + 2));
        }
        EXPECT_EQ(window.terrainMeshError(), QString::fromLatin1(row.message));
        EXPECT_EQ(window.terrainVerticesDrawn(), 3u) << "the previous mesh stays";
    }
    ASSERT_TRUE(renderFrames(window, window.frameCount() + 2));
    EXPECT_EQ(window.terrainMeshError(), QString()) << "the same mesh goes in once buffers work";
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(GlobeHttpRendererDeviceTest, MissingShaderModulesLeaveARendererThatOnlyClears)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    GlobeOptions options = offlineOptions();
    options.shaderDirectory = empty.path();
    GlobeHttpWindow& window = shown(options);
    // Set-up failed without ending the process; frames still present.
    ASSERT_TRUE(renderFrames(window, 4));
    const QImage image = window.grab().rgbSwapped();
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_LE(std::abs(centre.red() - 3), 1) << centre.name().toStdString();
    EXPECT_LE(std::abs(centre.blue() - 8), 1) << centre.name().toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

} // namespace
} // namespace globeHttpRendererDeviceTest
