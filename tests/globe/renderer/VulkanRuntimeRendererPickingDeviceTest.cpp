// Picks of window points: the terrain march on height sources made in code,
// ground picks over the bare sphere and resident elevation tiles, and model
// picks against the displayed scene layers, and overlay features found
// under window points.

#include "tests/globe/renderer/RuntimeFrameTestSupport.h"
#include "tests/globe/renderer/SceneTestAccess.h"
#include "tests/globe/renderer/SceneTestPayloads.h"
#include "tests/globe/renderer/TerrariumTestTile.h"

#include <gtest/gtest.h>

#include <QVector4D>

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

// ---- Overlay features ----

class IdentifyTest : public PickingTest {
protected:
    using Vertex = Renderer::VectorVertex;

    static Vertex vertexAt(double longitude, double latitude, std::int8_t kind)
    {
        const Vec3 origin = unitVector(0.0, 0.0);
        const Vec3 p = unitVector(longitude, latitude);
        Vertex v;
        v.position = {float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z)};
        v.color = {250, 20, 20};
        v.kind = kind;
        return v;
    }
    // Appends `vertices` as feature `id`.
    static void addFeature(GlobeVectorMesh& mesh, const QString& id, const std::vector<Vertex>& vertices, bool area)
    {
        GlobeVectorMesh::FeatureRecord record;
        record.firstVertex = std::uint32_t(mesh.vertices.vertexCount);
        record.vertexCount = std::uint32_t(vertices.size());
        record.layerId = QStringLiteral("layer");
        record.featureKey = id;
        record.closed = area;
        for (const Vertex& v : vertices) {
            mesh.vertices.appendVertex(v);
        }
        mesh.features.append(record);
    }
    // A line drawn as one triangle per segment (codes 1, -1, 1).
    static std::vector<Vertex> line(const std::vector<std::pair<double, double>>& points)
    {
        std::vector<Vertex> vertices;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const auto [ax, ay] = points[i];
            const auto [bx, by] = points[i + 1];
            vertices.push_back(vertexAt(ax, ay, 1));
            vertices.push_back(vertexAt(ax, ay, -1));
            vertices.push_back(vertexAt(bx, by, 1));
        }
        return vertices;
    }
    // An outline drawn as capsules: the six corners of each segment.
    static std::vector<Vertex> outline(std::vector<std::pair<double, double>> points)
    {
        points.push_back(points.front());
        std::vector<Vertex> vertices;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const auto [ax, ay] = points[i];
            const auto [bx, by] = points[i + 1];
            for (std::int8_t code : Vantrel3D::SegmentRecord::cornerCodes) {
                vertices.push_back(code == 5 || code == -5 ? vertexAt(ax, ay, code) : vertexAt(bx, by, code));
            }
        }
        return vertices;
    }
    static GlobeVectorMesh overlayMesh(const QString& key)
    {
        GlobeVectorMesh mesh;
        mesh.meshKey = key;
        mesh.origin = unitVector(0.0, 0.0);
        return mesh;
    }
    // The window point of a longitude and latitude in the last frame.
    static QPointF windowPoint(const Renderer& renderer, double longitude, double latitude, QSize size)
    {
        const Vec3 p = unitVector(longitude, latitude);
        const QVector4D clip = renderer.viewProjection() * QVector4D(float(p.x), float(p.y), float(p.z), 1.0f);
        return {(clip.x() / clip.w() * 0.5 + 0.5) * size.width(), (clip.y() / clip.w() * 0.5 + 0.5) * size.height()};
    }
    static QString picked(const Renderer& renderer, QPointF p)
    {
        const RuntimeRenderer::Pick pick = renderer.identify(p);
        EXPECT_EQ(pick.mesh == nullptr, pick.featureId.isEmpty());
        return pick.featureId;
    }
    Shown showOverlays(const std::vector<std::shared_ptr<const GlobeVectorMesh>>& meshes)
    {
        const Shown s = show(bareGlobe(), 200, 150);
        if (s.renderer == nullptr) {
            return s;
        }
        s.renderer->setCamera(lookingAt(0.0, 0.0, 0.02));
        for (const auto& mesh : meshes) {
            VulkanRuntimeRendererVectorAccess::addOverlay(*s.renderer, mesh);
        }
        settle(*s.window);
        return s;
    }
};

TEST_F(IdentifyTest, LinesAndMarkersAreHitWithinHalfTheirSizePlusSixPixels)
{
    GlobeVectorMesh mesh = overlayMesh(QStringLiteral("roads"));
    mesh.style.lineWidth = 2.0f;
    mesh.style.pointSize = 8.0f;
    addFeature(mesh, QStringLiteral("road"), line({{0.0, -0.2}, {0.0, 0.2}}), false);
    addFeature(mesh, QStringLiteral("well"),
        {vertexAt(0.3, 0.0, 2), vertexAt(0.3, 0.0, 2), vertexAt(0.3, 0.0, 2)}, false);
    addFeature(mesh, QStringLiteral("hidden"),
        {vertexAt(-0.3, 0.0, 3), vertexAt(-0.3, 0.0, 3), vertexAt(-0.3, 0.0, 3)}, false);
    addFeature(mesh, QStringLiteral("short"), {vertexAt(-0.2, 0.1, 2), vertexAt(-0.2, 0.1, 2)}, false);
    const auto shared = std::make_shared<const GlobeVectorMesh>(std::move(mesh));
    const Shown s = showOverlays({shared});
    ASSERT_NE(s.renderer, nullptr);
    const Renderer& renderer = *s.renderer;
    const QSize size = s.window->size();
    ASSERT_EQ(s.window->devicePixelRatio(), 1.0);

    const QPointF a = windowPoint(renderer, 0.0, -0.2, size);
    const QPointF b = windowPoint(renderer, 0.0, 0.2, size);
    const QPointF middle = (a + b) / 2.0;
    const QPointF along = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y());
    const QPointF across(-along.y(), along.x());
    EXPECT_EQ(picked(renderer, middle), QStringLiteral("road"));
    EXPECT_EQ(picked(renderer, middle + across * 6.8), QStringLiteral("road"));
    EXPECT_EQ(picked(renderer, middle - across * 6.8), QStringLiteral("road"));
    EXPECT_EQ(picked(renderer, middle + across * 7.3), QString());
    // Past the end the distance runs to the end point.
    EXPECT_EQ(picked(renderer, b + along * 6.8), QStringLiteral("road"));
    EXPECT_EQ(picked(renderer, b + along * 7.3), QString());

    const QPointF well = windowPoint(renderer, 0.3, 0.0, size);
    EXPECT_EQ(picked(renderer, well + QPointF(0.0, 9.8)), QStringLiteral("well"));
    EXPECT_EQ(picked(renderer, well + QPointF(0.0, 10.3)), QString());
    EXPECT_EQ(picked(renderer, windowPoint(renderer, -0.3, 0.0, size)), QString()) << "code 3 is not picked";
    EXPECT_EQ(picked(renderer, windowPoint(renderer, -0.2, 0.1, size)), QString()) << "fewer than three vertices";
    const RuntimeRenderer::Pick pick = renderer.identify(middle);
    EXPECT_EQ(pick.mesh, shared);
}

TEST_F(IdentifyTest, AreasAreHitInsideOnlyWhenTheirWholeOutlineProjects)
{
    GlobeVectorMesh mesh = overlayMesh(QStringLiteral("areas"));
    addFeature(mesh, QStringLiteral("park"), outline({{-0.15, 0.1}, {0.15, 0.1}, {0.15, 0.3}, {-0.15, 0.3}}), true);
    addFeature(mesh, QStringLiteral("ring road"),
        outline({{-0.15, -0.1}, {0.15, -0.1}, {0.15, -0.3}, {-0.15, -0.3}}), false);
    // Reaches 40 degrees east: far beyond the horizon.
    addFeature(mesh, QStringLiteral("sea"),
        outline({{0.3, -0.05}, {0.6, -0.05}, {40.0, -0.05}, {40.0, 0.05}, {0.6, 0.05}, {0.3, 0.05}}), true);
    const Shown s = showOverlays({std::make_shared<const GlobeVectorMesh>(std::move(mesh))});
    ASSERT_NE(s.renderer, nullptr);
    const Renderer& renderer = *s.renderer;
    const QSize size = s.window->size();

    EXPECT_EQ(picked(renderer, windowPoint(renderer, 0.0, 0.2, size)), QStringLiteral("park"));
    EXPECT_EQ(picked(renderer, windowPoint(renderer, 0.0, -0.2, size)), QString()) << "a closed line has no inside";
    EXPECT_EQ(picked(renderer, windowPoint(renderer, 0.0, -0.1, size)), QStringLiteral("ring road"));
    EXPECT_EQ(picked(renderer, windowPoint(renderer, 0.45, 0.0, size) + QPointF(0.0, 0.0)), QString())
        << "inside an outline that does not project whole";
    EXPECT_EQ(picked(renderer, windowPoint(renderer, 0.3, 0.0, size)), QStringLiteral("sea")) << "near a visible edge";
}

TEST_F(IdentifyTest, TheLaterOverlayWinsAndOpacityZeroIsNeverPicked)
{
    const auto lineMesh = [](const QString& key, const QString& id, float opacity) {
        GlobeVectorMesh mesh = overlayMesh(key);
        mesh.style.opacity = opacity;
        addFeature(mesh, id, line({{0.0, -0.2}, {0.0, 0.2}}), false);
        return std::make_shared<const GlobeVectorMesh>(std::move(mesh));
    };
    const Shown s = showOverlays({lineMesh(QStringLiteral("a"), QStringLiteral("first"), 1.0f),
        lineMesh(QStringLiteral("b"), QStringLiteral("second"), 1.0f),
        lineMesh(QStringLiteral("c"), QStringLiteral("invisible"), 0.0f)});
    ASSERT_NE(s.renderer, nullptr);
    const QPointF centre = windowPoint(*s.renderer, 0.0, 0.0, s.window->size());
    EXPECT_EQ(picked(*s.renderer, centre), QStringLiteral("second"));
}

} // namespace
