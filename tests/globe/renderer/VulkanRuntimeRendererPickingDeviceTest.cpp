// Picks of window points: the terrain march on height sources made in code,
// ground picks over the bare sphere and resident elevation tiles, and model
// picks against the displayed scene layers.

#include "tests/globe/renderer/RuntimeFrameTestSupport.h"
#include "tests/globe/renderer/SceneTestPayloads.h"
#include "tests/globe/renderer/TerrariumTestTile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Hit = VulkanRuntimeRenderer::TerrainRayHit;
using Pick = RuntimeRenderer::GroundPick;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Straight down from `heightMetres` above the point (R, 0, 0).
Hit marchDown(double heightMetres, double low, double high, const VulkanRuntimeRenderer::HeightSource& ground,
    std::uint64_t samples = 8192)
{
    return VulkanRuntimeRenderer::marchTerrainRay(
        {kR + heightMetres, 0.0, 0.0}, {-1.0, 0.0, 0.0}, kR, low, high, ground, 10.0, samples);
}

TEST(TerrainMarchTest, FlatGroundIsHitWithinACentimetre)
{
    const Hit hit = marchDown(1000.0, 0.0, 500.0, [](const Vec3&) { return 123.0; });
    EXPECT_EQ(hit.status, Pick::Hit);
    EXPECT_NEAR(hit.point[0], kR + 123.0, 0.01);
    EXPECT_NEAR(hit.distance, 877.0, 0.01);
    // From the outer shell at 500 m: 38 steps to below 123 m, then bisection.
    EXPECT_GT(hit.samples, 38u);
    EXPECT_LT(hit.samples, 60u);
}

TEST(TerrainMarchTest, StatusesOfTheMarch)
{
    const auto flat = [](const Vec3&) { return 100.0; };
    struct Case {
        const char* name;
        Hit hit;
        int status;
    };
    const Case cases[] = {
        {"a cliff: heights disagree at the bracket",
            VulkanRuntimeRenderer::marchTerrainRay({kR + 50.0, -500.0, 0.0}, {0.0, 1.0, 0.0}, kR, 0.0, 300.0,
                [](const Vec3& p) { return p.y > 0.0 ? 200.0 : 0.0; }, 10.0, 8192),
            Pick::Unavailable},
        {"no height", marchDown(1000.0, 0.0, 500.0, [](const Vec3&) { return std::nullopt; }), Pick::Unavailable},
        {"a height outside the range", marchDown(1000.0, 0.0, 50.0, flat), Pick::Invalid},
        {"out of samples", marchDown(1000.0, 0.0, 500.0, flat, 5), Pick::Limit},
        {"starting below the ground", marchDown(50.0, 0.0, 500.0, flat), Pick::Miss},
        {"pointing away", VulkanRuntimeRenderer::marchTerrainRay({kR + 1000.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, kR, 0.0,
                              500.0, flat, 10.0, 8192),
            Pick::Miss},
        {"zero direction", VulkanRuntimeRenderer::marchTerrainRay({kR + 1000.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, kR, 0.0,
                               500.0, flat, 10.0, 8192),
            Pick::Invalid},
        {"non-finite origin", VulkanRuntimeRenderer::marchTerrainRay({kNaN, 0.0, 0.0}, {-1.0, 0.0, 0.0}, kR, 0.0,
                                  500.0, flat, 10.0, 8192),
            Pick::Invalid},
        {"minimum above maximum", marchDown(1000.0, 10.0, 5.0, flat), Pick::Invalid},
        {"minimum below the centre", marchDown(1000.0, -kR, 5.0, flat), Pick::Invalid},
        {"infinite height", marchDown(1000.0, 0.0, kInf, flat), Pick::Invalid},
        {"zero step", VulkanRuntimeRenderer::marchTerrainRay({kR + 1000.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}, kR, 0.0,
                          500.0, flat, 0.0, 8192),
            Pick::Invalid},
        {"no samples allowed", marchDown(1000.0, 0.0, 500.0, flat, 0), Pick::Invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hit.status, c.status) << c.name;
    }
}

TEST(TerrainMarchTest, ARayBesideTheOuterShellTakesNoSample)
{
    int calls = 0;
    const Hit hit = VulkanRuntimeRenderer::marchTerrainRay({kR + 1000.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, kR, 0.0, 500.0,
        [&](const Vec3&) {
            ++calls;
            return 0.0;
        },
        10.0, 8192);
    EXPECT_EQ(hit.status, Pick::Miss);
    EXPECT_EQ(hit.samples, 0u);
    EXPECT_EQ(calls, 0);
}

TEST(TerrainMarchTest, AZeroSizeWindowIsUnavailable)
{
    const VulkanRuntimeRenderer renderer(nullptr, RuntimeOptions{});
    const Pick pick = renderer.groundAt(QPointF(10, 10));
    EXPECT_FALSE(pick.hit);
    EXPECT_EQ(pick.status, Pick::Unavailable);
    EXPECT_EQ(pick.samples, 0u);
    EXPECT_FALSE(renderer.modelAt(QPointF(10, 10)));
}

class PickingTest : public RuntimeFrameTest {
protected:
    static double angleBetween(const Vec3& a, const Vec3& b)
    {
        const Vec3 na = normalized(a);
        const Vec3 nb = normalized(b);
        return std::acos(std::clamp(na.x * nb.x + na.y * nb.y + na.z * nb.z, -1.0, 1.0));
    }
};

TEST_F(PickingTest, TerrainOffHitsTheSphereAndMissesBesideIt)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    renderer.setCamera(lookingAt(10.0, 20.0, 0.01));
    const Pick centre = renderer.groundAt(QPointF(80, 60));
    ASSERT_TRUE(centre.hit);
    EXPECT_EQ(centre.status, Pick::Hit);
    EXPECT_LT(angleBetween(centre.position, unitVector(10.0, 20.0)), 1e-8);
    EXPECT_GT(centre.samples, 0u);

    // From far away the window's corner looks past the globe.
    renderer.setCamera(lookingAt(10.0, 20.0, 4.0));
    const Pick corner = renderer.groundAt(QPointF(1, 1));
    EXPECT_FALSE(corner.hit);
    EXPECT_EQ(corner.status, Pick::Miss);
    EXPECT_EQ(corner.samples, 0u);
    EXPECT_EQ(corner.position.x, 0.0);
}

TEST_F(PickingTest, ResidentTerrainIsHitAndACliffIsUnavailable)
{
    RuntimeOptions options = offline();
    options.atmosphereEnabled = false;
    options.terrainExaggeration = 1.0f;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    settle(*s.window);
    // West of longitude 0 the ground lies at 0 m, east of it at 3000 m.
    const auto resident = [&](Key key, double metres) {
        ElevTile& tile = renderer.elevTilesForTesting()[key];
        tile.state = 2;
        tile.pixels = terrariumTestTile([metres](int, int) { return metres; });
        tile.rangeValid = true;
        tile.minHeight = metres;
        tile.maxHeight = metres;
    };
    renderer.elevTilesForTesting().clear();
    resident(Key{1, 0, 0}, 0.0);
    resident(Key{1, 1, 0}, 3000.0);

    SurfaceCamera camera = lookingAt(0.5, 10.0, 20000.0 / kR);
    renderer.setCamera(camera);
    const Pick high = renderer.groundAt(QPointF(80, 60));
    ASSERT_TRUE(high.hit) << high.status;
    double height = 0.0;
    ASSERT_TRUE(renderer.elevationAt(high.position, height));
    EXPECT_NEAR(height, 3000.0, 0.5);

    // Looking east at the cliff from the low side: the upper rays meet its face.
    camera = lookingAt(-0.02, 10.0, 5000.0 / kR, 1.2);
    camera.heading = 1.5707963267948966;
    renderer.setCamera(camera);
    const Pick low = renderer.groundAt(QPointF(80, 60));
    ASSERT_TRUE(low.hit) << low.status;
    const Pick cliff = renderer.groundAt(QPointF(80, 12));
    EXPECT_FALSE(cliff.hit);
    EXPECT_EQ(cliff.status, Pick::Unavailable);
    EXPECT_GT(cliff.samples, 0u);
}

TEST_F(PickingTest, ModelsArePickedOnlyInFrontOfTheGround)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    renderer.setCamera(lookingAt(0.0, 0.0, 50000.0 / kR));
    const QImage white = solidAtlas(Qt::white);
    const auto above = shareScene(quadPayload(0.0, 0.0, 2000.0, 300.0, white));
    const auto below = shareScene(quadPayload(0.0, 0.0, 2000.0, -300.0, white));
    const auto higher = shareScene(quadPayload(0.0, 0.0, 500.0, 900.0, white));

    renderer.setSceneLayers({above});
    EXPECT_FALSE(renderer.modelAt(QPointF(80, 60))) << "nothing while the new list waits";
    ASSERT_TRUE(waitFor([&] { return !renderer.sceneUploadPending() || (s.window->requestUpdate(), false); }));
    std::optional<Vec3> point = renderer.modelAt(QPointF(80, 60));
    ASSERT_TRUE(point);
    const double lift = (std::sqrt(point->x * point->x + point->y * point->y + point->z * point->z) - 1.0) * kR;
    EXPECT_NEAR(lift, 300.0, 1.0);

    // The nearer of two layers wins whatever their order.
    renderer.setSceneLayers({above, higher});
    ASSERT_TRUE(waitFor([&] { return !renderer.sceneUploadPending() || (s.window->requestUpdate(), false); }));
    point = renderer.modelAt(QPointF(80, 60));
    ASSERT_TRUE(point);
    EXPECT_NEAR((std::sqrt(point->x * point->x + point->y * point->y + point->z * point->z) - 1.0) * kR, 900.0, 1.0);

    renderer.setSceneLayers({below});
    ASSERT_TRUE(waitFor([&] { return !renderer.sceneUploadPending() || (s.window->requestUpdate(), false); }));
    EXPECT_FALSE(renderer.modelAt(QPointF(80, 60))) << "a model under the ground is hidden";
}

} // namespace
