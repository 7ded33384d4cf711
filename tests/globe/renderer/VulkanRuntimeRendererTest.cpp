#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/tiles/RuntimeLog.h"
#include "tests/globe/renderer/RecordingRuntimeRenderer.h"

#include <gtest/gtest.h>

#include <QVulkanWindow>

#include <cmath>
#include <numbers>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Vantrel3D::GlobeRuntimeTest::RecordingRuntimeRenderer;

// Lines written through runtimeLog while the object lives.
struct RuntimeLogCapture {
    QStringList lines;
    RuntimeLogCapture()
    {
        setRuntimeLogSink([this](const QString& line) { lines.append(line); });
    }
    ~RuntimeLogCapture() { setRuntimeLogSink({}); }
};

TEST(VulkanRuntimeRendererTest, DefaultOptionsAndStartState)
{
    const RuntimeOptions options;
    EXPECT_FALSE(options.frameProfiling);
    EXPECT_EQ(options.vectorCpuBudgetBytes, 134217728u);
    EXPECT_EQ(options.sceneGpuBudgetBytes, 268435456u);
    EXPECT_EQ(options.sceneGpuAllocationLimit, 256u);
    EXPECT_EQ(options.vectorGpuBudgetBytes, 67108864u);
    EXPECT_EQ(options.vectorGpuAllocationLimit, 1024u);
    EXPECT_TRUE(options.overlayVisibilityTest);
    EXPECT_TRUE(options.networkEnabled);
    EXPECT_EQ(options.basemap, 0);
    EXPECT_TRUE(options.terrainUrl.contains(QStringLiteral("{z}/{x}/{y}")));
    EXPECT_EQ(options.customTileMaxZoom, 18);
    EXPECT_TRUE(options.shaderDirectory.isEmpty());
    EXPECT_EQ(options.initialCamera.target.x, 1.0);
    EXPECT_EQ(options.initialCamera.target.y, 0.0);
    EXPECT_EQ(options.initialCamera.distance, 2.5);
    EXPECT_EQ(options.initialCamera.pitch, 0.0);
    EXPECT_EQ(options.initialCamera.heading, 0.0);
    EXPECT_EQ(options.demStyleMax, 1000.0f);
    EXPECT_TRUE(options.vectorFirstRangeVisible && options.vectorSecondRangeVisible);
    EXPECT_EQ(Vantrel3D::GlobeRuntime::SurfaceCamera{}.distance, 0.0) << "the camera record itself starts at zero";

    QVulkanWindow window;
    const VulkanRuntimeRenderer renderer(&window);
    EXPECT_EQ(renderer.tileSource(), 0);
    EXPECT_TRUE(renderer.terrainEnabled());
    EXPECT_EQ(renderer.terrainMaxZoom(), 11);
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 1.8f);
    EXPECT_FALSE(renderer.terrainLerc());
    EXPECT_TRUE(renderer.atmosphereEnabled());
    EXPECT_TRUE(renderer.spaceBackgroundEnabled());
    EXPECT_FALSE(renderer.sunlightEnabled());
    EXPECT_EQ(renderer.frameCount(), 0u);
    EXPECT_EQ(renderer.resourceGeneration(), 0u);
    EXPECT_EQ(renderer.camera().distance, 2.5);
    EXPECT_EQ(renderer.frameIntervals().total, 0u);
    EXPECT_FALSE(renderer.frameProfile().gpuTimestamps);
}

TEST(VulkanRuntimeRendererTest, ConstructionClampsExaggerationAndZoom)
{
    const auto localReader
        = [](Vantrel3D::GlobeRuntime::TileKey key, const std::atomic<bool>&) {
              return Vantrel3D::GlobeRuntime::DecodedTile{key, {}};
          };
    const struct {
        float exaggeration;
        int maxZoom;
        bool localElevation;
        float expectedExaggeration;
        int expectedZoom;
    } cases[] = {
        {10.0f, 11, false, 4.0f, 11},
        {0.1f, 11, false, 0.3f, 11},
        {2.5f, 11, false, 2.5f, 11},
        {3.0f, 11, true, 1.0f, 11},
        {0.1f, 11, true, 1.0f, 11},
        {1.8f, 20, false, 1.8f, 16},
        {1.8f, -3, false, 1.8f, 0},
        {1.8f, 16, false, 1.8f, 16},
    };
    QVulkanWindow window;
    for (const auto& c : cases) {
        RuntimeOptions options;
        options.terrainExaggeration = c.exaggeration;
        options.terrainMaxZoom = c.maxZoom;
        if (c.localElevation) {
            options.localElevation = localReader;
        }
        const VulkanRuntimeRenderer renderer(&window, options);
        EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), c.expectedExaggeration) << c.exaggeration;
        EXPECT_EQ(renderer.terrainMaxZoom(), c.expectedZoom) << c.maxZoom;
    }
}

TEST(VulkanRuntimeRendererTest, ExportedConstantsAndBasemapNames)
{
    EXPECT_EQ(VulkanRuntimeRenderer::kTilePx, 256u);
    EXPECT_EQ(VulkanRuntimeRenderer::kGrid, 32);
    EXPECT_EQ(VulkanRuntimeRenderer::kSSEGrid, 16);
    EXPECT_EQ(VulkanRuntimeRenderer::kMaxSSE, 20.0f);
    EXPECT_EQ(VulkanRuntimeRenderer::kMaxZoom, 18);
    EXPECT_EQ(VulkanRuntimeRenderer::kElevZoom, 11);
    EXPECT_EQ(VulkanRuntimeRenderer::kCacheBudget, 700u);
    EXPECT_EQ(VulkanRuntimeRenderer::kWorkingSetBudget, 600u);
    EXPECT_EQ(VulkanRuntimeRenderer::kDescriptorSets, 800u);
    EXPECT_EQ(VulkanRuntimeRenderer::kMaxUploadsPerFrame, 12);
    EXPECT_EQ(VulkanRuntimeRenderer::kElevUploadsPerFrame, 16);
    EXPECT_EQ(VulkanRuntimeRenderer::kAtmoShell, 0.025f);
    EXPECT_EQ(VulkanRuntimeRenderer::kElevBudget, 632u);
    EXPECT_EQ(VulkanRuntimeRenderer::kElevDescriptorSets, 760u);
    const QList<QString> expected{QStringLiteral("OSM"), QStringLiteral("Esri Satellite"),
        QStringLiteral("Carto Light"), QStringLiteral("Carto Dark"), QStringLiteral("OpenTopoMap"),
        QStringLiteral("Esri Topographic (Raster)"), QStringLiteral("Esri Streets (Raster)")};
    EXPECT_EQ(VulkanRuntimeRenderer::tileSourceNames(), expected);
    EXPECT_EQ(runtimeTileSourceNames(), expected);

    QVulkanWindow window;
    std::unique_ptr<RuntimeRenderer> made(createRuntimeRenderer(&window, RuntimeOptions{}));
    EXPECT_NE(dynamic_cast<VulkanRuntimeRenderer*>(made.get()), nullptr);
}

TEST(VulkanRuntimeRendererTest, StatusLineOfAKnownState)
{
    QVulkanWindow window;
    RuntimeOptions options;
    options.basemap = -1;
    RecordingRuntimeRenderer renderer(&window, options);
    renderer.setFrameViewport(1000.0f);
    const QString expected = QStringLiteral(
        "Vantrel.Globe.Prototype P1 [No basemap]  |  z~3  alt ~1.59e+07 m  tilt 0\u00B0  |  0 drawn, 0 cached  |  "
        "http: 0 ok / 0 fail / 0 inflight  |  gpu: 0 waiting  |  log-depth on  atmo on  sun 19\u00B0  terr 1.8\u00D7  "
        "wire off  |  L-drag  R-drag  wheel  T D R A [ ] S , . E - = W");
    EXPECT_EQ(renderer.statusText(), expected);

    // -0.5 rad: fmod gives -28.65 degrees, shown as 331.
    renderer.VulkanRuntimeRenderer::stepSun(-0.84f);
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("sun 331\u00B0  "))) << renderer.statusText().toStdString();
    EXPECT_EQ(window.title(), renderer.statusText()) << "stepping the sun retitles the window";

    // A full turn leaves direction and azimuth as they were.
    const auto before = renderer.sunDirection();
    renderer.VulkanRuntimeRenderer::stepSun(float(2.0 * std::numbers::pi));
    EXPECT_NEAR(renderer.sunDirection()[0], before[0], 1e-5);
    EXPECT_NEAR(renderer.sunDirection()[1], before[1], 1e-5);
    EXPECT_NEAR(renderer.sunDirection()[2], before[2], 1e-5);
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("sun 331\u00B0  ")));

    renderer.VulkanRuntimeRenderer::toggleSun();
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("sun auto  ")));
    renderer.VulkanRuntimeRenderer::toggleLogDepth();
    renderer.VulkanRuntimeRenderer::toggleAtmosphere();
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("log-depth off  atmo off  ")));

    RuntimeOptions flat;
    flat.terrainEnabled = false;
    flat.basemap = 9;
    flat.initialCamera.distance = 1e-7;
    flat.initialCamera.pitch = 0.5;
    RecordingRuntimeRenderer close(&window, flat);
    close.setFrameViewport(1000.0f);
    const QString text = close.statusText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Vantrel.Globe.Prototype P1 [Esri Streets (Raster)]  |  z~18  ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tilt 29\u00B0")));
    EXPECT_TRUE(text.contains(QStringLiteral("terr off  ")));
}

TEST(VulkanRuntimeRendererTest, AtmosphereFalloffStaysWithinItsBounds)
{
    QVulkanWindow window;
    const struct {
        float factor;
        float expected;
    } cases[] = {{1000.0f, 200.0f}, {0.01f, 0.5f}, {1.3f, 10.4f}, {1.0f / 1.3f, 8.0f / 1.3f}};
    for (const auto& c : cases) {
        RecordingRuntimeRenderer renderer(&window, RuntimeOptions{});
        EXPECT_EQ(renderer.atmosphereFalloff(), 8.0f);
        renderer.VulkanRuntimeRenderer::adjustAtmosphere(c.factor);
        EXPECT_FLOAT_EQ(renderer.atmosphereFalloff(), c.expected) << c.factor;
    }
}

TEST(VulkanRuntimeRendererTest, WireframeWithoutNonSolidFillOnlyLogs)
{
    QVulkanWindow window;
    RuntimeLogCapture log;
    RecordingRuntimeRenderer renderer(&window, RuntimeOptions{});
    renderer.VulkanRuntimeRenderer::toggleWireframe();
    renderer.VulkanRuntimeRenderer::toggleWireframe();
    const QString line
        = QStringLiteral("[WIREFRAME] fillModeNonSolid not supported by this GPU/driver - ignoring toggle");
    EXPECT_EQ(log.lines, (QStringList{line, line}));
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("wire off  |")));
}

TEST(VulkanRuntimeRendererTest, SwitchesAndFrameIntervalReset)
{
    QVulkanWindow window;
    VulkanRuntimeRenderer renderer(&window);
    renderer.setSunlight(true);
    EXPECT_TRUE(renderer.sunlightEnabled());
    renderer.toggleSpaceBackground();
    EXPECT_FALSE(renderer.spaceBackgroundEnabled());
    renderer.toggleAtmosphere();
    EXPECT_FALSE(renderer.atmosphereEnabled());
    renderer.resetFrameIntervals();
    EXPECT_EQ(renderer.frameIntervals().total, 0u);
    const RuntimeRenderer::FrameProfile profile = renderer.frameProfile();
    EXPECT_EQ(profile.cpu.total + profile.gpu.total + profile.idle.total + profile.intervals.total, 0u);
}

} // namespace
