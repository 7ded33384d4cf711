#include "globe/renderer/prototype/GlobeHttpRenderer.h"

#include <gtest/gtest.h>

#include <QVulkanWindow>

#include <atomic>
#include <cmath>

namespace {

TEST(GlobeHttpRendererTest, ConstantsDifferFromTheRuntimeOnlyInTheElevationBudgets)
{
    EXPECT_EQ(GlobeHttpRenderer::kTilePx, 256u);
    EXPECT_EQ(GlobeHttpRenderer::kGrid, 32);
    EXPECT_EQ(GlobeHttpRenderer::kSSEGrid, 16);
    EXPECT_EQ(GlobeHttpRenderer::kMaxSSE, 20.0f);
    EXPECT_EQ(GlobeHttpRenderer::kMaxZoom, 18);
    EXPECT_EQ(GlobeHttpRenderer::kElevZoom, 11);
    EXPECT_EQ(GlobeHttpRenderer::kCacheBudget, 700u);
    EXPECT_EQ(GlobeHttpRenderer::kWorkingSetBudget, 600u);
    EXPECT_EQ(GlobeHttpRenderer::kDescriptorSets, 800u);
    EXPECT_EQ(GlobeHttpRenderer::kElevBudget, 160u);
    EXPECT_EQ(GlobeHttpRenderer::kElevDescriptorSets, 260u);
    EXPECT_EQ(GlobeHttpRenderer::kMaxUploadsPerFrame, 12);
    EXPECT_EQ(GlobeHttpRenderer::kElevUploadsPerFrame, 16);
    EXPECT_FLOAT_EQ(GlobeHttpRenderer::kAtmoShell, 0.025f);
}

TEST(GlobeHttpRendererTest, StatusLineAtStartAndAfterSwitches)
{
    QVulkanWindow window;
    GlobeHttpRenderer renderer(&window);
    EXPECT_EQ(renderer.statusText(),
        QStringLiteral("GlobeHttp [OSM]  |  z~0  alt ~1.59e+07 m  tilt 0\u00B0  |  0 drawn, 0 cached  |  "
                       "http: 0 ok / 0 fail / 0 inflight  |  gpu: 0 waiting  |  log-depth on  atmo on  sun 19\u00B0  "
                       "terr 1.8\u00D7  wire off  |  L-drag  R-drag  wheel  T D R A [ ] S , . E - = W"));

    renderer.stepSun(-0.46f); // to -0.12 rad
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("sun 353\u00B0  "))) << renderer.statusText().toStdString();
    EXPECT_EQ(window.title(), renderer.statusText()) << "every switch retitles the window";
    renderer.toggleLogDepth();
    renderer.toggleAtmosphere();
    renderer.toggleTerrain();
    renderer.toggleSun();
    EXPECT_EQ(window.title(), renderer.statusText());
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("log-depth off  atmo off  sun auto  terr off  ")))
        << renderer.statusText().toStdString();

    GlobeOptions local;
    local.localElevation = [](TileKey, const std::atomic<bool>&) { return DecodedTile{}; };
    GlobeHttpRenderer withLocalHeights(&window, local);
    EXPECT_TRUE(withLocalHeights.statusText().contains(QStringLiteral("terr 1.0\u00D7  ")));
}

TEST(GlobeHttpRendererTest, TerrainFactorStopsAtItsBounds)
{
    QVulkanWindow window;
    GlobeHttpRenderer renderer(&window);
    for (int i = 0; i < 10; ++i)
        renderer.adjustTerrain(1.3f);
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("terr 4.0\u00D7  "))) << renderer.statusText().toStdString();
    for (int i = 0; i < 20; ++i)
        renderer.adjustTerrain(1.0f / 1.3f);
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("terr 0.3\u00D7  ")));
}

TEST(GlobeHttpRendererTest, CameraOperationsKeepTheirLimits)
{
    QVulkanWindow window;
    GlobeHttpRenderer renderer(&window);
    renderer.tilt(0.0f, -10000.0f);
    EXPECT_DOUBLE_EQ(renderer.camera().pitch, 1.4);
    renderer.tilt(0.0f, 10000.0f);
    EXPECT_DOUBLE_EQ(renderer.camera().pitch, 0.0);

    // Beyond 2 pi one full turn goes per call.
    SurfaceCamera camera;
    camera.heading = 6.2;
    renderer.setCamera(camera);
    renderer.tilt(100.0f, 0.0f);
    EXPECT_NEAR(renderer.camera().heading, 6.2 + 100.0 * 0.006108652381980153 - 2.0 * 3.141592653589793, 1e-9);

    for (int i = 0; i < 60; ++i)
        renderer.zoomAt(0.5f, 320.0f, 240.0f, 640.0f, 480.0f);
    EXPECT_DOUBLE_EQ(renderer.camera().distance, 1e-5);
    const auto target = renderer.camera().target;
    for (int i = 0; i < 60; ++i)
        renderer.zoomAt(1.6f, 10.0f, 20.0f, 640.0f, 480.0f);
    EXPECT_DOUBLE_EQ(renderer.camera().distance, 9.0);
    EXPECT_EQ(renderer.camera().target, target) << "zooming out never moves the target";
    EXPECT_TRUE(renderer.statusText().contains(QStringLiteral("z~0  alt ~5.74e+07 m")))
        << renderer.statusText().toStdString();

    renderer.tilt(50.0f, -50.0f);
    renderer.resetTilt();
    EXPECT_EQ(renderer.camera().pitch, 0.0);
    EXPECT_EQ(renderer.camera().heading, 0.0);
}

} // namespace
