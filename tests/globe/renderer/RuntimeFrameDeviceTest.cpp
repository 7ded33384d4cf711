#include "globe/cells/SceneMeshInstances.h"
#include "globe/tiles/DecodedTile.h"
#include "tests/globe/renderer/RuntimeFrameTestSupport.h"
#include "tests/globe/renderer/TerrariumTestTile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;

// ---- Frame order, planes, keep-alive ----

TEST_F(RuntimeFrameTest, RedrawFramesRunDownAndAnIdleGlobeStops)
{
    const Shown s = show(offline());
    ASSERT_NE(s.renderer, nullptr);
    ASSERT_TRUE(s.renderer->resourcesReady()) << s.renderer->setupError().toStdString();
    const std::uint64_t idle = settle(*s.window);
    EXPECT_EQ(s.renderer->redrawFrames(), 0);
    // setCamera asks for 6 frames: the first and five more, then nothing pends.
    s.renderer->setCamera(s.renderer->camera());
    const std::uint64_t after = settle(*s.window);
    EXPECT_EQ(after - idle, 6u);
    EXPECT_EQ(s.renderer->redrawFrames(), 0);
}

TEST_F(RuntimeFrameTest, WorkPendingOnTheLastRedrawFrameKeepsFramesComing)
{
    // Work that still pends when the redraw countdown ends must get its frames
    // without new input.
    std::uint64_t until = 0;
    RuntimeWindow* window = nullptr;
    RuntimeOptions options = offline();
    options.terrainMeshPending = [&] { return window && window->frameCount() < until; };
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    window = s.window;
    const std::uint64_t idle = settle(*s.window);
    until = idle + 10;
    s.renderer->setCamera(s.renderer->camera());
    const std::uint64_t after = settle(*s.window);
    EXPECT_GE(after, until);
    EXPECT_EQ(s.renderer->redrawFrames(), 0);
}

TEST_F(RuntimeFrameTest, NearAndFarPlanesFollowTheCamera)
{
    struct Case {
        bool terrain;
        double distance;
        double pitch;
    };
    const Case cases[] = {{false, 2.5, 0.0}, {false, 0.001, 1.2}, {true, 0.001, 1.2}, {true, 30.0, 0.0}};
    for (const Case& c : cases) {
        RuntimeOptions options = offline();
        options.terrainEnabled = c.terrain;
        const Shown s = show(options);
        ASSERT_NE(s.renderer, nullptr);
        SurfaceCamera camera = s.renderer->camera();
        camera.distance = c.distance;
        camera.pitch = c.pitch;
        s.renderer->setCamera(camera);
        ASSERT_TRUE(drawMore(*s.window, 2));
        const double d = s.renderer->camera().distance;
        const double p = s.renderer->camera().pitch;
        if (c.terrain) {
            EXPECT_DOUBLE_EQ(s.renderer->nearPlane(), 1.5678559e-08);
        } else {
            EXPECT_GE(s.renderer->nearPlane(), d * (0.3 - 0.28 * std::sin(p)));
        }
        EXPECT_GE(s.renderer->farFactor(), 0.002f);
        EXPECT_LE(s.renderer->farFactor(), 20.0f);
        destroyWindows();
    }
}

TEST_F(RuntimeFrameTest, ProfilingFillsRingsOnlyWhenOn)
{
    for (const bool profiling : {false, true}) {
        RuntimeOptions options = offline();
        options.frameProfiling = profiling;
        const Shown s = show(options);
        ASSERT_NE(s.renderer, nullptr);
        ASSERT_TRUE(drawMore(*s.window, 6));
        const RuntimeRenderer::FrameProfile profile = s.renderer->frameProfile();
        if (!profiling) {
            EXPECT_EQ(s.renderer->queryPool(), VK_NULL_HANDLE);
            EXPECT_EQ(s.renderer->frameIntervals().total, 0u);
            EXPECT_EQ(profile.cpu.total + profile.idle.total + profile.intervals.total + profile.gpu.total, 0u);
        } else {
            EXPECT_GE(s.renderer->frameIntervals().total, 5u);
            EXPECT_GE(profile.cpu.total, 6u);
            EXPECT_GE(profile.idle.total, 5u);
            if (profile.gpuTimestamps) {
                // Read back without waiting: a slot's pair arrives a few frames later.
                ASSERT_TRUE(waitFor([&] {
                    s.window->requestUpdate();
                    return s.renderer->frameProfile().gpu.total > 0;
                }));
                EXPECT_GT(s.renderer->frameProfile().gpu.p50, 0.0);
            }
        }
        destroyWindows();
    }
}

// ---- Diagnostic lines ----

TEST_F(RuntimeFrameTest, TerrainStatusFromZoomThirteenOnce)
{
    const struct {
        bool terrain;
        bool readyEntry;
        const char* ending;
    } rows[] = {
        {true, false, " terrainEnabled=0 haveElevEntry=0 elevReady=0 m_terrain=1"},
        // The cache is reported with terrain off as well.
        {false, true, " terrainEnabled=0 haveElevEntry=1 elevReady=1 m_terrain=0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ending);
        LogCapture log;
        RuntimeOptions options = offline();
        options.terrainEnabled = row.terrain;
        const Shown s = show(options);
        ASSERT_NE(s.renderer, nullptr);
        if (row.readyEntry)
            s.renderer->elevTilesForTesting()[Key{11, 1000, 750}].state = 2;
        s.renderer->setSelectionHookForTesting([](std::vector<Key>& selection) {
            selection = {Key{12, 2000, 1500}, Key{13, 4000, 3000}};
        });
        ASSERT_TRUE(drawMore(*s.window, 4));
        const QStringList lines = log.starting(QStringLiteral("[TERRAINSTATUS]"));
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.front().startsWith(QStringLiteral(
            "[TERRAINSTATUS] key=z13x4000y3000 elevKey=z11x1000y750 standInSSE=")))
            << lines.front().toStdString();
        EXPECT_TRUE(lines.front().endsWith(QLatin1String(row.ending))) << lines.front().toStdString();
        EXPECT_EQ(s.renderer->selectionSize(), 2);
        destroyWindows();
    }
}

TEST_F(RuntimeFrameTest, SpikeLineAboveTwentyFiveMetres)
{
    LogCapture log;
    const Shown s = show(offline());
    ASSERT_NE(s.renderer, nullptr);
    // Tiles at zoom 13 cover a quarter of their zoom-11 elevation tile from
    // offset 0.25; the 25 points read texels 62 to 129 only.
    const auto steps = [](double top) {
        return terrariumTestTile([top](int x, int) { return x < 72 ? 1000.0 : x < 120 ? 1010.0 : top; });
    };
    auto& elevation = s.renderer->elevTilesForTesting();
    elevation[Key{11, 0, 0}].pixels = steps(1025.0);
    elevation[Key{11, 0, 0}].state = 2;
    elevation[Key{11, 1, 0}].pixels = steps(1025.0 + 3.0 / 256.0);
    elevation[Key{11, 1, 0}].state = 2;
    s.renderer->setSelectionHookForTesting([](std::vector<Key>& selection) {
        selection = {Key{13, 1, 1}, Key{13, 5, 1}};
    });
    ASSERT_TRUE(drawMore(*s.window, 3));
    const QStringList lines = log.starting(QStringLiteral("[SPIKE]"));
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.front().startsWith(
        QStringLiteral("[SPIKE] key=z13x5y1 elevKey=z11x1y0 minH=1000 maxH=1025.01 score=25.0117 standInSSE=")))
        << lines.front().toStdString();
    EXPECT_TRUE(s.renderer->tilesForTesting().at(Key{13, 1, 1}).spikeChecked);
}

TEST_F(RuntimeFrameTest, StuckTilesListedWithTotals)
{
    LogCapture log;
    const Shown s = show(offline());
    ASSERT_NE(s.renderer, nullptr);
    const qint64 sixSecondsAgo = QDateTime::currentMSecsSinceEpoch() - 6000;
    for (int i = 0; i < 10; ++i) {
        Renderer::GpuTile& tile = s.renderer->ensureTileForTesting(Key{5, i, 3});
        tile.state = 1;
        tile.requestedAtMs = sixSecondsAgo;
    }
    // Requested long ago but now: not stuck.
    Renderer::GpuTile& fresh = s.renderer->ensureTileForTesting(Key{5, 20, 3});
    fresh.state = 1;
    fresh.requestedAtMs = QDateTime::currentMSecsSinceEpoch() + 60000;
    ASSERT_TRUE(waitFor(
        [&] {
            s.window->requestUpdate();
            return !log.starting(QStringLiteral("[STATS]")).isEmpty();
        }));
    const QString stats = log.starting(QStringLiteral("[STATS]")).front();
    // The ten stuck tiles, the fresh one and the root the selection reached.
    EXPECT_TRUE(stats.contains(QStringLiteral(" colorCache=12 elevCache=0 "))) << stats.toStdString();
    EXPECT_TRUE(stats.endsWith(QStringLiteral(" selectionSSE=20"))) << stats.toStdString();
    EXPECT_TRUE(stats.contains(QStringLiteral(" freeSets=800 freeElevSets=760 deferred=0 elevDeferred=0 ")))
        << stats.toStdString();
    const QStringList colour = log.starting(QStringLiteral("[STUCK] color "));
    EXPECT_EQ(colour.size(), 8);
    EXPECT_TRUE(log.starting(QStringLiteral("[STUCK] elev ")).isEmpty());
    const QStringList totals = log.starting(QStringLiteral("[STUCK] totals"));
    ASSERT_EQ(totals.size(), 1);
    EXPECT_EQ(totals.front(), QStringLiteral("[STUCK] totals color=10 elev=0 (first 8 each listed above)"));
    // The lines come right after [STATS].
    const qsizetype at = log.lines.indexOf(stats);
    EXPECT_TRUE(log.lines.at(at + 1).startsWith(QStringLiteral("[STUCK] color z=5 x=")));
}

TEST_F(RuntimeFrameTest, AFailingFrameIsPresentedAndTheNextOneRenders)
{
    LogCapture log;
    const Shown s = show(offline());
    ASSERT_NE(s.renderer, nullptr);
    int failures = 2;
    s.renderer->setIntakeHookForTesting([&failures] {
        if (failures > 0) {
            --failures;
            throw std::runtime_error("Cannot create staging buffer");
        }
    });
    const std::uint64_t before = s.window->frameCount();
    ASSERT_TRUE(drawMore(*s.window, 4));
    EXPECT_EQ(failures, 0);
    EXPECT_GE(s.window->frameCount(), before + 4);
    EXPECT_EQ(s.renderer->lastFrameError(), QStringLiteral("Cannot create staging buffer"));
    // Written once, and once more with its count when frames draw again.
    EXPECT_EQ(log.starting(QStringLiteral("[FRAME] ")),
              (QStringList{QStringLiteral("[FRAME] Cannot create staging buffer"),
                           QStringLiteral("[FRAME] Cannot create staging buffer (repeated 1 time)")}));
    // Still drawing: the window lives and keeps its picture.
    const QImage image = grab(*s.window);
    ASSERT_FALSE(image.isNull());
}


TEST_F(RuntimeFrameTest, SkyShowsStarsOnlyWithTheSpaceBackground)
{
    for (const bool space : {false, true}) {
        RuntimeOptions options = offline();
        options.atmosphereEnabled = false;
        options.spaceBackgroundEnabled = space;
        const Shown s = show(options, 256, 192);
        ASSERT_NE(s.renderer, nullptr);
        s.renderer->setSelectionHookForTesting([](std::vector<Key>&) {}); // the sky alone
        const QImage image = grab(*s.window);
        ASSERT_FALSE(image.isNull());
        int brighter = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                brighter += nearColour(at(image, x, y), clearColour(*s.window), 1) ? 0 : 1;
            }
        }
        if (space) {
            EXPECT_GT(brighter, 0) << "stars";
        } else {
            EXPECT_EQ(brighter, 0);
        }
        destroyWindows();
    }
}

// Static globe vectors: a red triangle in the first range (left of the
// view's centre), a green one in the second (right), each drawn only while
// its range is visible.
TEST_F(RuntimeFrameTest, StaticGlobeVectorsFollowTheirRangeSwitches)
{
    using SceneVertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeSceneVertexTag>;
    auto mesh = std::make_shared<GlobeSceneMesh>();
    mesh->origin = Vec3{1.0, 0.0, 0.0};
    const auto triangle = [&mesh](float side, std::array<std::uint8_t, 4> colour) {
        for (const auto& corner : {std::array<float, 2>{0.05f, -0.2f}, {0.3f, -0.2f}, {0.175f, 0.2f}}) {
            SceneVertex v;
            v.position = {0.001f, side * corner[0], corner[1]};
            v.color = colour;
            v.normal = {1.0f, 0.0f, 0.0f};
            v.alpha = 0.0f; // height: nothing to exaggerate
            mesh->vertices.appendVertex(v);
        }
    };
    triangle(-1.0f, {255, 0, 0, 255});
    triangle(1.0f, {0, 255, 0, 255});
    mesh->primaryVertexCount = 3;
    mesh->secondaryVertexCount = 3;
    for (const auto& [first, second] : {std::pair{true, true}, std::pair{false, true}, std::pair{true, false}}) {
        RuntimeOptions options = offline();
        options.atmosphereEnabled = false;
        options.spaceBackgroundEnabled = false;
        options.globeVectors = mesh;
        options.vectorFirstRangeVisible = first;
        options.vectorSecondRangeVisible = second;
        const Shown s = show(options);
        ASSERT_NE(s.renderer, nullptr);
        s.renderer->setSelectionHookForTesting([](std::vector<Key>&) {}); // the vectors alone
        const QImage image = grab(*s.window);
        const QColor clear = clearColour(*s.window);
        EXPECT_TRUE(nearColour(at(image, 70, 63), first ? displayed(*s.window, 1, 0, 0) : clear, 2))
            << first << second << " " << at(image, 70, 63).name().toStdString();
        EXPECT_TRUE(nearColour(at(image, 90, 63), second ? displayed(*s.window, 0, 1, 0) : clear, 2))
            << first << second << " " << at(image, 90, 63).name().toStdString();
        // The status counters report what the last frame drew.
        EXPECT_EQ(s.renderer->vectorVerticesDrawn(), (first ? 3u : 0u) + (second ? 3u : 0u)) << first << second;
        destroyWindows();
    }
}

// The globe seen from 2.5 radii above (1, 0, 0), covered by the root tile.
struct RootTileView {
    int width = 160;
    int height = 120;
    // Pixels from the centre to the sphere's outline on the middle row.
    double outlineRadius() const
    {
        const double eyeDistance = 3.5;
        return std::tan(std::asin(1.0 / eyeDistance)) / std::tan(std::numbers::pi / 8.0) * height / 2.0;
    }
};

TEST_F(RuntimeFrameTest, SurfaceColoursUnchangedWithoutAtmosphereAndTileOnTheSphere)
{
    const QColor texel(200, 100, 50);
    for (const bool atmosphere : {false, true}) {
        RuntimeOptions options = offline();
        options.atmosphereEnabled = atmosphere;
        options.spaceBackgroundEnabled = false;
        options.terrainEnabled = false;
        const RootTileView view;
        const Shown s = show(options, view.width, view.height);
        ASSERT_NE(s.renderer, nullptr);
        s.renderer->setTileTextureForTesting(Key{0, 0, 0}, false, colourTexture([&](int, int) { return texel; }));
        const QColor albedo = displayed(*s.window, 200 / 255.0, 100 / 255.0, 50 / 255.0);
        s.renderer->setSelectionHookForTesting([](std::vector<Key>& selection) { selection = {Key{0, 0, 0}}; });
        ASSERT_TRUE(drawMore(*s.window, 2));
        const QImage image = grab(*s.window);
        ASSERT_FALSE(image.isNull());
        const QColor centre = at(image, view.width / 2, view.height / 2);
        if (!atmosphere) {
            EXPECT_TRUE(nearColour(centre, albedo, 1)) << centre.name().toStdString();
            // Height scale 0: the outline is the unit sphere's.
            int left = view.width / 2;
            while (left > 0 && !nearColour(at(image, left - 1, view.height / 2), clearColour(*s.window), 2)) {
                --left;
            }
            EXPECT_NEAR(view.width / 2.0 - left, view.outlineRadius(), 1.5);
        } else {
            EXPECT_FALSE(nearColour(centre, albedo, 3)) << "haze lies over the surface";
        }
        destroyWindows();
    }
}

// A pipeline leaves out the effects that are off; switching one on or off
// later draws what a globe started that way draws.
TEST_F(RuntimeFrameTest, SwitchedSurfaceEffectsDrawAsIfSetFromTheStart)
{
    struct Case {
        const char* name;
        void (*setUp)(RuntimeOptions&, bool);
        void (*flip)(Renderer&, bool);
    };
    const Case cases[] = {
        {"atmosphere", [](RuntimeOptions& o, bool on) { o.atmosphereEnabled = on; },
            [](Renderer& r, bool) { r.toggleAtmosphere(); }},
        {"sunlight", [](RuntimeOptions& o, bool on) { o.sunlightEnabled = on; },
            [](Renderer& r, bool on) { r.setSunlight(on); }},
    };
    const QColor texel(200, 100, 50);
    const RootTileView view;
    const auto centreOf = [&](const Shown& s) {
        EXPECT_TRUE(drawMore(*s.window, 2));
        const QImage image = grab(*s.window);
        return image.isNull() ? QColor() : at(image, view.width / 2, view.height / 2);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QColor started[2];
        Shown switched;
        for (const bool on : {true, false}) {
            RuntimeOptions options = offline();
            options.spaceBackgroundEnabled = false;
            options.terrainEnabled = false;
            c.setUp(options, on);
            const Shown s = show(options, view.width, view.height);
            ASSERT_NE(s.renderer, nullptr);
            s.renderer->setTileTextureForTesting(Key{0, 0, 0}, false, colourTexture([&](int, int) { return texel; }));
            s.renderer->setSelectionHookForTesting([](std::vector<Key>& selection) { selection = {Key{0, 0, 0}}; });
            started[on ? 1 : 0] = centreOf(s);
            switched = s;
        }
        ASSERT_FALSE(nearColour(started[0], started[1], 3)) << "the effect shows at the centre";
        c.flip(*switched.renderer, true);
        EXPECT_TRUE(nearColour(centreOf(switched), started[1], 1));
        c.flip(*switched.renderer, false);
        EXPECT_TRUE(nearColour(centreOf(switched), started[0], 1));
        EXPECT_TRUE(switched.renderer->resourcesReady());
        destroyWindows();
    }
}

// Switching the surface effects makes each combination's pipelines once:
// after every combination was met, 200 more switches make none (a driver
// keeps memory for each pipeline it made, and the globe grew with each
// switch).
TEST_F(RuntimeFrameTest, SwitchingSurfaceEffectsMakesNoPipelinesOnceEachCombinationWasMet)
{
    RuntimeOptions options = offline();
    options.terrainEnabled = false;
    options.demOverlay = [](Key key, const std::atomic<bool>&) { return Vantrel3D::GlobeRuntime::DecodedTile{key, {}}; };
    options.demHeightRange = std::pair<double, double>{0.0, 1000.0};
    const Shown s = show(options, 32, 32);
    ASSERT_NE(s.renderer, nullptr);
    ASSERT_TRUE(s.renderer->resourcesReady()) << s.renderer->setupError().toStdString();
    Renderer& renderer = *s.renderer;
    bool demStyle = options.demStyleEnabled;
    // Each switch flips one effect, through the eight combinations in turn (a Gray code).
    const auto flip = [&](int step) {
        static constexpr int kFlipped[8] = {0, 1, 0, 2, 0, 1, 0, 2};
        switch (kFlipped[step % 8]) {
        case 0:
            renderer.toggleAtmosphere();
            break;
        case 1:
            renderer.setSunlight(!renderer.sunlightEnabled());
            break;
        default:
            demStyle = !demStyle;
            renderer.setDemStyle(demStyle, 0.0f, 1000.0f);
        }
        return drawMore(*s.window, 1);
    };
    const std::uint64_t atStart = renderer.pipelinesMadeForTesting();
    for (int step = 0; step < 8; ++step) {
        ASSERT_TRUE(flip(step));
    }
    const std::uint64_t afterEach = renderer.pipelinesMadeForTesting();
    EXPECT_GT(afterEach, atStart);
    for (int step = 0; step < 200; ++step) {
        ASSERT_TRUE(flip(step));
    }
    EXPECT_EQ(renderer.pipelinesMadeForTesting(), afterEach);
    EXPECT_TRUE(renderer.resourcesReady());
}

// Looks straight down from `eyeHeight` metres onto the middle of tile (12,
// 2048, 1360), textured with a white band of 16 texels in its middle, over
// one Terrarium height everywhere; the band's width in pixels on the middle
// row tells the height the surface was drawn at.
class RuntimeFrameHeightTest : public RuntimeFrameTest {
protected:
    static constexpr int kHeight = 120;

    double bandWidth(const RuntimeOptions& options, double terrariumMetres, double eyeHeight)
    {
        const Shown s = show(options, 160, kHeight);
        if (s.renderer == nullptr) {
            return -1.0;
        }
        Renderer& renderer = *s.renderer;
        const Key key{12, 2048, 1360};
        Renderer::GpuTile& tile = renderer.ensureTileForTesting(key);
        m_bandMetres = 16.0 / 256.0 * (tile.east - tile.west) * kR * std::cos((tile.north + tile.south) / 2.0);
        renderer.setTileTextureForTesting(key, false, colourTexture([](int x, int) {
            return x >= 120 && x < 136 ? QColor(255, 255, 255) : QColor(0, 0, 255);
        }));
        renderer.setTileTextureForTesting(tile.elevKey, true, terrariumTestTile([=](int, int) { return terrariumMetres; }));
        renderer.setSelectionHookForTesting([key](std::vector<Key>& selection) { selection = {key}; });
        SurfaceCamera camera;
        camera.target = tile.center;
        camera.targetHeight = eyeHeight - 1000.0;
        camera.distance = 1000.0 / kR;
        renderer.setCamera(camera);
        if (!drawMore(*s.window, 3)) {
            return -1.0;
        }
        const QImage image = grab(*s.window);
        const int y = image.height() / 2;
        // Half way between the blue surround and the white band, in linear light.
        const int threshold = displayed(*s.window, 0.5, 0.5, 0.5).red();
        int white = 0;
        for (int x = 0; x < image.width(); ++x) {
            white += at(image, x, y).red() > threshold ? 1 : 0;
        }
        destroyWindows();
        return white;
    }
    // The band's width seen from `distance` metres.
    double expectedWidth(double distance) const
    {
        return m_bandMetres / (2.0 * distance * std::tan(std::numbers::pi / 8.0)) * kHeight;
    }

    double m_bandMetres = 0.0;
};

// A skirt hangs below the tile's edges by 60 m + 8 % of the height, at most
// 300 m. Seen level from 462 m north of the (overlapping) north edge, at the
// middle of the skirt, the skirt shows the texture's red first row while the
// tile's underside beyond it shows blue.
TEST_F(RuntimeFrameHeightTest, SkirtHangsBelowTheTileEdge)
{
    RuntimeOptions options = offline();
    options.terrainExaggeration = 1.0f;
    options.atmosphereEnabled = false;
    options.spaceBackgroundEnabled = false;
    struct Case {
        double height;
        double drop;
    };
    for (const Case c : {Case{1000.0, 140.0}, Case{5000.0, 300.0}}) {
        const Shown s = show(options, 160, kHeight);
        ASSERT_NE(s.renderer, nullptr);
        const Key key{12, 2048, 1360};
        Renderer::GpuTile& tile = s.renderer->ensureTileForTesting(key);
        s.renderer->setTileTextureForTesting(key, false, colourTexture([](int, int y) {
            return y == 0 ? QColor(255, 0, 0) : QColor(0, 0, 255);
        }));
        s.renderer->setTileTextureForTesting(tile.elevKey, true, terrariumTestTile([&](int, int) { return c.height; }));
        s.renderer->setSelectionHookForTesting([key](std::vector<Key>& selection) { selection = {key}; });
        const double middle = (tile.west + tile.east) / 2.0;
        const double overlap = 0.2 / 32.0 * (tile.northEdge - tile.southEdge);
        SurfaceCamera camera;
        camera.target = Vec3{std::cos(tile.northEdge) * std::cos(middle), std::cos(tile.northEdge) * std::sin(middle),
            std::sin(tile.northEdge)};
        camera.targetHeight = c.height - c.drop / 2.0;
        camera.pitch = std::numbers::pi / 2.0;
        camera.heading = std::numbers::pi;
        camera.distance = (500.0 + overlap * kR) / kR;
        s.renderer->setCamera(camera);
        ASSERT_TRUE(drawMore(*s.window, 3));
        const QImage image = grab(*s.window);
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QColor p = at(image, image.width() / 2, y);
            red += p.red() > 127 && p.blue() < 127 ? 1 : 0;
        }
        const double distance = 500.0;
        const double expected = c.drop / (2.0 * distance * std::tan(std::numbers::pi / 8.0)) * kHeight;
        EXPECT_NEAR(red, expected, 3.0) << c.height;
        destroyWindows();
    }
}

TEST_F(RuntimeFrameHeightTest, WebElevationIsClampedToSeaLevelAndEverest)
{
    RuntimeOptions options = offline();
    options.terrainExaggeration = 1.0f;
    options.atmosphereEnabled = false;
    // -500 m is drawn at 0 m: 1000 m below the eye, not 1500 m.
    EXPECT_NEAR(bandWidth(options, -500.0, 1000.0), expectedWidth(1000.0), 2.0);
    // 9000 m is drawn at 8849 m.
    EXPECT_NEAR(bandWidth(options, 9000.0, 9849.0), expectedWidth(1000.0), 2.0);
}

TEST_F(RuntimeFrameHeightTest, WideElevationIsDrawnAsItIs)
{
    RuntimeOptions options = offline();
    options.atmosphereEnabled = false;
    options.localElevation = [](Key, const std::atomic<bool>&) { return Vantrel3D::GlobeRuntime::DecodedTile{}; };
    EXPECT_NEAR(bandWidth(options, -500.0, 1000.0), expectedWidth(1500.0), 2.0);
    EXPECT_NEAR(bandWidth(options, 9000.0, 9849.0), expectedWidth(849.0), 2.0);
}

} // namespace
