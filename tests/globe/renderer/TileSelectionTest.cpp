#include "globe/renderer/TileSelection.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/tiles/RuntimeLog.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <QStringList>
#include <QVulkanWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Key = Vantrel3D::GlobeRuntime::TileKey;

constexpr double kSelectionPi = std::numbers::pi;

// The view a frame of `height` pixels at 4:3 has of `camera`, as the
// renderer builds it.
TileSelection::View selectionViewOf(const SurfaceCamera& camera, float height = 600.0f, double lowest = 0.0,
    double highest = 0.0)
{
    const SurfaceCameraPose pose = surfaceCameraPose(camera);
    const FrameClipPlanes clip = frameClipPlanes(camera.distance, camera.pitch, lowest != highest);
    TileSelection::View view;
    view.eye = pose.eye;
    view.planes = frustumPlanes(pose, 4.0 / 3.0, std::tan(kSelectionPi / 8.0), clip.nearPlane, clip.farPlane);
    view.viewportHeight = height;
    view.tanHalfFov = float(std::tan(kSelectionPi / 8.0));
    view.lowestMetres = lowest;
    view.highestMetres = highest;
    return view;
}

SurfaceCamera selectionCamera(double longitude, double latitude, double distance, double pitch = 0.0)
{
    SurfaceCamera camera;
    camera.target = unitVector(longitude, latitude);
    camera.distance = distance;
    camera.pitch = pitch;
    return camera;
}

double screenError(const GpuTile& tile, const TileSelection::View& view)
{
    const double dx = view.eye.x - tile.center.x;
    const double dy = view.eye.y - tile.center.y;
    const double dz = view.eye.z - tile.center.z;
    const double d = std::max(0.0001, std::sqrt(dx * dx + dy * dy + dz * dz) - double(tile.radius));
    return double(view.viewportHeight) / (2.0 * d * double(view.tanHalfFov)) * tile.geometricError;
}

// A cache, substitute map and limit with a selection over them.
struct Walk {
    TileSelection::Tiles tiles;
    TileSelection::Substitutes substitutes;
    double limit = TileSelection::kMaxSSE;
    TileSelection selection{tiles, substitutes, limit};

    explicit Walk(const TileSelection::View& view, std::uint64_t frame = 5, bool blank = false)
    {
        selection.view = view;
        selection.settings.frameCount = frame;
        selection.settings.blankBasemap = blank;
    }
    std::vector<Key> select()
    {
        std::vector<Key> keys{Key{9, 9, 9}}; // replaced, never appended to
        selection.selectWithinBudget(keys);
        return keys;
    }
    std::size_t reached() const
    {
        std::size_t count = 0;
        for (const auto& [key, tile] : tiles) {
            count += tile.lastUsed == selection.settings.frameCount ? 1 : 0;
        }
        return count;
    }
};

// ---- Tile records ----

TEST(TileSelectionTest, TileBoundsEdgesAndError)
{
    const GpuTile root = TileSelection::makeTile(Key{0, 0, 0}, 11);
    EXPECT_DOUBLE_EQ(root.west, -kSelectionPi);
    EXPECT_DOUBLE_EQ(root.east, kSelectionPi);
    EXPECT_NEAR(root.north, 1.4844222297453324, 1e-12); // the Web-Mercator limit, 85.05 degrees
    EXPECT_NEAR(root.south, -1.4844222297453324, 1e-12);
    EXPECT_DOUBLE_EQ(root.northEdge, kSelectionPi / 2.0);
    EXPECT_DOUBLE_EQ(root.southEdge, -kSelectionPi / 2.0);
    EXPECT_NEAR(root.center.x, 1.0, 1e-12);
    EXPECT_NEAR(root.center.y, 0.0, 1e-12);
    EXPECT_NEAR(root.center.z, 0.0, 1e-12);
    EXPECT_FLOAT_EQ(root.radius, 2.4f); // 1.2 × the antimeridian's distance of 2
    EXPECT_DOUBLE_EQ(root.geometricError, 0.39269908169872414);
    EXPECT_EQ(root.state, 0);
    EXPECT_FALSE(root.refined);

    struct Case {
        Key key;
        bool polarNorth;
        bool polarSouth;
    };
    for (const Case& c : {Case{{1, 0, 0}, true, false}, Case{{1, 1, 1}, false, true}, Case{{2, 3, 1}, false, false},
             Case{{3, 5, 7}, false, true}}) {
        const GpuTile tile = TileSelection::makeTile(c.key, 11);
        EXPECT_EQ(tile.northEdge, c.polarNorth ? kSelectionPi / 2.0 : tile.north) << c.key.z << "/" << c.key.y;
        EXPECT_EQ(tile.southEdge, c.polarSouth ? -kSelectionPi / 2.0 : tile.south) << c.key.z << "/" << c.key.y;
        EXPECT_DOUBLE_EQ(tile.geometricError, 0.39269908169872414 / std::ldexp(1.0, c.key.z));
        EXPECT_NEAR(tile.east - tile.west, 2.0 * kSelectionPi / std::ldexp(1.0, c.key.z), 1e-12);
        // The centre lies on the unit sphere, inside the tile's bounds.
        const double length = std::sqrt(
            tile.center.x * tile.center.x + tile.center.y * tile.center.y + tile.center.z * tile.center.z);
        EXPECT_NEAR(length, 1.0, 1e-12);
        const double latitude = std::asin(tile.center.z);
        EXPECT_GT(latitude, tile.southEdge);
        EXPECT_LT(latitude, tile.northEdge);
    }
}

TEST(TileSelectionTest, ElevationTileOfAColourTile)
{
    struct Case {
        int cap;
        Key key;
        Key elevation;
        float offsetX;
        float offsetY;
        float scale;
    };
    const Case cases[] = {
        {14, {14, 9000, 6000}, {14, 9000, 6000}, 0.0f, 0.0f, 1.0f}, // a local reader: zoom 14 onto itself
        {14, {16, 36001, 24003}, {14, 9000, 6000}, 0.25f, 0.75f, 0.25f},
        {14, {16, 36000, 24000}, {14, 9000, 6000}, 0.0f, 0.0f, 0.25f},
        {11, {13, 4001, 3002}, {11, 1000, 750}, 0.25f, 0.5f, 0.25f},
        {11, {5, 3, 4}, {5, 3, 4}, 0.0f, 0.0f, 1.0f},
        {0, {2, 3, 1}, {0, 0, 0}, 0.75f, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        const GpuTile tile = TileSelection::makeTile(c.key, c.cap);
        EXPECT_EQ(tile.elevKey, c.elevation) << c.key.z << "/" << c.key.x << "/" << c.key.y;
        EXPECT_FLOAT_EQ(tile.elevOffset[0], c.offsetX);
        EXPECT_FLOAT_EQ(tile.elevOffset[1], c.offsetY);
        EXPECT_FLOAT_EQ(tile.elevScale, c.scale);
    }
}

TEST(TileSelectionTest, RendererMapsTilesOntoItsElevationZoom)
{
    QStringList lines;
    setRuntimeLogSink([&lines](const QString& line) { lines.append(line); });
    QVulkanWindow window;
    RuntimeOptions local;
    local.localElevation = [](Key key, const std::atomic<bool>&) { return Vantrel3D::GlobeRuntime::DecodedTile{key, {}}; };
    RuntimeOptions web;
    web.terrainMaxZoom = 12;
    VulkanRuntimeRenderer withReader(&window, local);
    VulkanRuntimeRenderer withoutReader(&window, web);
    const GpuTile& z14 = withReader.ensureTileForTesting(Key{14, 9000, 6000});
    EXPECT_EQ(z14.elevKey, (Key{14, 9000, 6000}));
    EXPECT_EQ(z14.elevScale, 1.0f);
    const GpuTile& z16 = withReader.ensureTileForTesting(Key{16, 36001, 24003});
    EXPECT_EQ(z16.elevKey, (Key{14, 9000, 6000}));
    EXPECT_EQ(withoutReader.ensureTileForTesting(Key{14, 9000, 6000}).elevKey, (Key{12, 2250, 1500}));
    // Made once: a second call finds the cached tile and writes no line.
    withReader.ensureTileForTesting(Key{16, 36001, 24003});
    setRuntimeLogSink({});
    EXPECT_EQ(lines.filter(QStringLiteral("[TILE] ")).size(), 3);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("[TILE] key=z16x36001y24003 elevKey=z14x9000y6000 elevOff=(0.2500,0.7500) elevScale=0.2500")))
        << lines.join(u'\n').toStdString();
}

// ---- Culling ----

TEST(TileSelectionTest, EyeInsideTheSphereIsNeverCulled)
{
    const GpuTile tile = TileSelection::makeTile(Key{4, 3, 5}, 11);
    TileSelection::View view;
    // Every plane rejects every point, and the eye sits behind the globe's
    // horizon of the tile: only the sphere test keeps it.
    for (FrustumPlane& plane : view.planes) {
        plane.normal = {1.0, 0.0, 0.0};
        plane.offset = -100.0;
    }
    view.eye = {tile.center.x * 1.01, tile.center.y * 1.01, tile.center.z * 1.01};
    EXPECT_FALSE(TileSelection::culled(tile, view));
    view.eye = {tile.center.x * -2.0, tile.center.y * -2.0, tile.center.z * -2.0};
    EXPECT_TRUE(TileSelection::culled(tile, view));
}

TEST(TileSelectionTest, FrustumAndHorizonCull)
{
    // From 1.5 radii above (0, 0) looking down: the facing tile is seen; the
    // far side, a tile beside the view and one behind the horizon are not.
    const TileSelection::View view = selectionViewOf(selectionCamera(0.0, 0.0, 0.5));
    struct Case {
        Key key;
        bool culled;
    };
    for (const Case& c : {Case{{3, 4, 3}, false}, Case{{3, 0, 3}, true}, Case{{5, 20, 15}, true},
             Case{{4, 13, 7}, true}}) {
        EXPECT_EQ(TileSelection::culled(TileSelection::makeTile(c.key, 11), view), c.culled)
            << c.key.z << "/" << c.key.x << "/" << c.key.y;
    }
}

TEST(TileSelectionTest, TerrainHeightsOnlyKeepMoreTiles)
{
    // Planes that pass everything leave the horizon to decide, from 0.1
    // radii above (0, 0); raised terrain can show over it.
    TileSelection::View bare;
    for (FrustumPlane& plane : bare.planes) {
        plane.normal = {0.0, 0.0, 0.0};
        plane.offset = 1.0;
    }
    bare.eye = {1.1, 0.0, 0.0};
    TileSelection::View raised = bare;
    raised.lowestMetres = -300.0 * 4.0;
    raised.highestMetres = 8849.0 * 4.0;
    int keptBare = 0;
    int keptRaised = 0;
    for (int x = 0; x < 256; ++x) {
        for (int y = 64; y < 192; ++y) {
            const GpuTile tile = TileSelection::makeTile(Key{8, x, y}, 11);
            const bool bareCulled = TileSelection::culled(tile, bare);
            const bool raisedCulled = TileSelection::culled(tile, raised);
            EXPECT_TRUE(!raisedCulled || bareCulled) << x << "/" << y;
            keptBare += bareCulled ? 0 : 1;
            keptRaised += raisedCulled ? 0 : 1;
        }
    }
    EXPECT_GT(keptBare, 0);
    EXPECT_GT(keptRaised, keptBare);
    EXPECT_LT(keptRaised, 256 * 128);
}

// ---- Selection ----

TEST(TileSelectionTest, NothingReadySelectsOnlyTheRoot)
{
    Walk walk(selectionViewOf(selectionCamera(10.0, 45.0, 0.01)));
    const std::vector<Key> keys = walk.select();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.front(), (Key{0, 0, 0}));
    EXPECT_TRUE(walk.substitutes.empty());
    EXPECT_EQ(walk.tiles.size(), 1u);
    EXPECT_EQ(walk.tiles.at(Key{0, 0, 0}).lastUsed, 5u);
    EXPECT_EQ(walk.limit, TileSelection::kMaxSSE);
}

TEST(TileSelectionTest, BlankBasemapRefinesByErrorAlone)
{
    const TileSelection::View view = selectionViewOf(selectionCamera(10.0, 45.0, 0.02));
    Walk walk(view, 5, true);
    std::vector<Key> created;
    walk.selection.created = [&](const Key& key, const GpuTile&) { created.push_back(key); };
    const std::vector<Key> keys = walk.select();
    ASSERT_GT(keys.size(), 4u);
    EXPECT_EQ(created.size(), walk.tiles.size());
    std::set<std::tuple<int, int, int>> seen;
    for (const Key& key : keys) {
        EXPECT_TRUE(seen.insert({key.z, key.x, key.y}).second) << "each key once";
        // Every tile stands for itself, and its error is within the limit.
        ASSERT_EQ(walk.substitutes.count(key), 1u);
        EXPECT_EQ(walk.substitutes.at(key), key);
        const GpuTile& tile = walk.tiles.at(key);
        EXPECT_FALSE(tile.refined);
        EXPECT_LE(screenError(tile, view), walk.limit);
    }
    for (const auto& [key, tile] : walk.tiles) {
        if (tile.refined) {
            EXPECT_GT(screenError(tile, view), walk.limit);
            // The four children of a split tile are cached, culled or not.
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(walk.tiles.count(Key{key.z + 1, 2 * key.x + (i & 1), 2 * key.y + (i >> 1)}), 1u);
            }
        }
    }
    // The deepest zoom caps the split.
    Walk capped(view, 5, true);
    capped.selection.settings.maxZoom = 3;
    for (const Key& key : capped.select()) {
        EXPECT_LE(key.z, 3);
    }
}

TEST(TileSelectionTest, ParentStandsInForTilesNotReady)
{
    Walk walk(selectionViewOf(selectionCamera(10.0, 45.0, 1.0)));
    walk.tiles.emplace(Key{0, 0, 0}, TileSelection::makeTile(Key{0, 0, 0}, 11)).first->second.state = 2;
    const std::vector<Key> keys = walk.select();
    ASSERT_FALSE(keys.empty());
    for (const Key& key : keys) {
        EXPECT_EQ(key.z, 1);
        EXPECT_EQ(walk.substitutes.at(key), (Key{0, 0, 0}));
    }
    // The root and its four children: the children of tiles not ready are not visited.
    EXPECT_EQ(walk.tiles.size(), 5u);
    EXPECT_TRUE(walk.tiles.at(Key{0, 0, 0}).refined);
}

TEST(TileSelectionTest, SplitTilesStayUntilTheirErrorFallsBelowFourFifths)
{
    const TileSelection::View view = selectionViewOf(selectionCamera(10.0, 45.0, 1.5));
    const double rootError = screenError(TileSelection::makeTile(Key{0, 0, 0}, 11), view);
    struct Case {
        bool refined;
        double errorOverLimit;
        bool split;
    };
    for (const Case& c : {Case{true, 0.9, true}, Case{false, 0.9, false}, Case{true, 0.79, false},
             Case{false, 1.01, true}, Case{true, 1.01, true}}) {
        Walk walk(view, 5, true);
        walk.tiles.emplace(Key{0, 0, 0}, TileSelection::makeTile(Key{0, 0, 0}, 11))
            .first->second.refined = c.refined;
        walk.limit = rootError / c.errorOverLimit;
        const double limit = walk.limit;
        std::vector<Key> keys;
        walk.selection.selectTiles(Key{0, 0, 0}, Key{0, 0, 0}, false, keys);
        EXPECT_EQ(walk.tiles.at(Key{0, 0, 0}).refined, c.split) << c.refined << " " << c.errorOverLimit;
        EXPECT_EQ(walk.tiles.size(), c.split ? 5u : 1u);
        EXPECT_EQ(walk.limit, limit);
    }
}

TEST(TileSelectionTest, WorkingSetBudgetRaisesTheLimit)
{
    // Low over the ground looking at the horizon: the first pass reaches far
    // more than 600 tiles.
    const TileSelection::View view = selectionViewOf(selectionCamera(10.0, 45.0, 0.0005, 1.35), 1000.0f);
    Walk walk(view, 9, true);
    // A tile far from the view keeps its record; one the final pass reaches
    // takes the frame's.
    GpuTile& far = walk.tiles.emplace(Key{12, 3000, 100}, TileSelection::makeTile(Key{12, 3000, 100}, 11))
                       .first->second;
    far.lastUsed = 7;
    far.refined = true;
    const std::vector<Key> keys = walk.select();
    ASSERT_GT(walk.limit, TileSelection::kMaxSSE);
    const double steps = std::log(walk.limit / TileSelection::kMaxSSE) / std::log(1.25);
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    EXPECT_LE(walk.reached(), TileSelection::kWorkingSetBudget);
    EXPECT_FALSE(keys.empty());
    EXPECT_EQ(walk.tiles.at(Key{12, 3000, 100}).lastUsed, 7u);
    EXPECT_TRUE(walk.tiles.at(Key{12, 3000, 100}).refined);
    // Tiles made by the failed passes stay cached as never reached.
    std::size_t untouched = 0;
    for (const auto& [key, tile] : walk.tiles) {
        if (tile.lastUsed == 0) {
            ++untouched;
            EXPECT_FALSE(tile.refined);
        }
    }
    EXPECT_GT(untouched, 0u);

    // One step lower, the pass would have been over the budget.
    Walk lower(view, 9, true);
    lower.limit = walk.limit / 1.25;
    std::vector<Key> ignored;
    lower.selection.selectTiles(Key{0, 0, 0}, Key{0, 0, 0}, false, ignored);
    EXPECT_GT(lower.reached(), TileSelection::kWorkingSetBudget);

    // The raised limit serves the next frame unchanged.
    const double raised = walk.limit;
    walk.selection.settings.frameCount = 10;
    walk.select();
    EXPECT_EQ(walk.limit, raised);
    EXPECT_LE(walk.reached(), TileSelection::kWorkingSetBudget);
}

} // namespace
