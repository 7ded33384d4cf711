#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/VectorCpuBudget.h"
#include "globe/renderer/VectorDrawChunks.h"
#include "tests/globe/renderer/TerrariumTestTile.h"

#include <gtest/gtest.h>

#include <QVulkanWindow>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Vantrel3D::GlobeRuntime {

// Reaches the vector cache of a renderer without a device: buffers carry
// made-up handles and are only moved, never destroyed.
struct VulkanRuntimeRendererVectorAccess {
    using Renderer = VulkanRuntimeRenderer;
    using Storage = Renderer::OverlayStorage;

    static Renderer::Buffer buffer(std::uintptr_t handle, std::uint64_t lastUsed)
    {
        Renderer::Buffer b;
        b.buffer = reinterpret_cast<VkBuffer>(handle);
        b.lastUsedFrame = lastUsed;
        return b;
    }
    static void addOverlay(Renderer& r, std::shared_ptr<const GlobeVectorMesh> mesh,
        std::shared_ptr<VectorDrawChunks> chunks, std::vector<Renderer::Buffer> buffers)
    {
        Storage storage;
        storage.buffers = std::move(buffers);
        r.m_overlays.push_back(std::move(storage));
        r.m_overlayMeshes.push_back(std::move(mesh));
        r.m_overlayChunks.push_back(std::move(chunks));
    }
    static void pin(Renderer& r, std::uint64_t overlay, std::uint64_t buffer)
    {
        r.m_pinnedOverlayBuffers.insert({overlay, buffer});
    }
    static bool evict(Renderer& r) { return r.evictVectorCache(); }
    static std::vector<Renderer::Buffer>& buffers(Renderer& r, std::size_t overlay)
    {
        return r.m_overlays[overlay].buffers;
    }
    static const std::deque<Renderer::RetiredResource>& retired(const Renderer& r) { return r.m_retired; }
    static void setFrame(Renderer& r, std::uint64_t frame) { r.m_frameCount = frame; }
    static const VectorCpuBudget& cpuBudget(const Renderer& r) { return *r.m_vectorCpuBudget; }
    static void updateLayers(Renderer& r, const std::vector<TileKey>& tiles) { r.updateVectorLayers(tiles); }
    static VectorDrape::Terrain drapeTerrain(
        const Renderer& r, const std::vector<TileKey>& tiles, std::unordered_map<TileKey, VectorDrapeTile>& map)
    {
        return r.vectorDrapeTerrain(tiles, map);
    }
};

} // namespace Vantrel3D::GlobeRuntime

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Access = VulkanRuntimeRendererVectorAccess;
using Vantrel3D::SegmentRecord;
using TileKey = Vantrel3D::GlobeRuntime::TileKey;

std::shared_ptr<const GlobeVectorMesh> meshWithAlpha(float alpha)
{
    auto mesh = std::make_shared<GlobeVectorMesh>();
    mesh->meshKey = QStringLiteral("layer");
    mesh->style.opacity = alpha;
    return mesh;
}

std::shared_ptr<VectorDrawChunks> someChunks()
{
    auto chunks = std::make_shared<VectorDrawChunks>();
    chunks->addVertex({}, Vec3{1.0, 0.0, 0.0}, false);
    return chunks;
}

TEST(VulkanRuntimeRendererVectorCacheTest, CapsuleCornersFollowTheCornerTable)
{
    SegmentRecord segment;
    segment.start.position = {1.0f, 2.0f, 3.0f};
    segment.end.position = {4.0f, 5.0f, 6.0f};
    const std::int8_t kinds[6] = {5, -5, 6, 6, -5, -6};
    for (std::uint64_t j = 0; j < 6; ++j) {
        const auto corner = VulkanRuntimeRenderer::capsuleCorner(segment, j);
        EXPECT_EQ(corner.kind, kinds[j]) << j;
        EXPECT_EQ(corner.position[0], (j == 2 || j == 3 || j == 5) ? 4.0f : 1.0f) << j;
    }
    for (std::uint64_t j : {std::uint64_t(6), std::uint64_t(12), ~std::uint64_t(0)}) {
        try {
            VulkanRuntimeRenderer::capsuleCorner(segment, j);
            ADD_FAILURE() << j;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "Capsule corner");
        }
    }
}

TEST(VulkanRuntimeRendererVectorCacheTest, ProtectedOrPinnedBuffersAreNeverEvicted)
{
    QVulkanWindow window;
    struct Case {
        const char* name;
        float alpha;
        bool chunks;
        bool visibilityTest;
        bool pinned;
    };
    const Case cases[] = {
        {"drawn without chunks", 1.0f, false, true, false},
        {"drawn with the view test off", 1.0f, true, false, false},
        {"hidden but pinned", 0.0f, false, true, true},
    };
    for (const Case& c : cases) {
        RuntimeOptions options;
        options.overlayVisibilityTest = c.visibilityTest;
        VulkanRuntimeRenderer renderer(&window, options);
        Access::addOverlay(renderer, meshWithAlpha(c.alpha), c.chunks ? someChunks() : nullptr,
            {Access::buffer(0x10, 5), Access::buffer(0x20, 1)});
        if (c.pinned) {
            Access::pin(renderer, 0, 0);
            Access::pin(renderer, 0, 1);
        }
        EXPECT_FALSE(Access::evict(renderer)) << c.name;
        EXPECT_EQ(renderer.vectorEvictions(), 0u) << c.name;
        EXPECT_TRUE(Access::retired(renderer).empty()) << c.name;
        EXPECT_EQ(Access::buffers(renderer, 0)[1].buffer, reinterpret_cast<VkBuffer>(std::uintptr_t(0x20))) << c.name;
    }
}

TEST(VulkanRuntimeRendererVectorCacheTest, LeastRecentlyUsedResidentBufferIsRetired)
{
    QVulkanWindow window;
    VulkanRuntimeRenderer renderer(&window);
    Access::setFrame(renderer, 40);
    // Hidden layers protect nothing; empty slots and meshless records are skipped.
    Access::addOverlay(renderer, nullptr, nullptr, {Access::buffer(0x08, 0)});
    Access::addOverlay(renderer, meshWithAlpha(0.0f), nullptr,
        {Access::buffer(0x10, 7), Access::buffer(0, 0), Access::buffer(0x20, 3), Access::buffer(0x30, 3)});
    Access::addOverlay(renderer, meshWithAlpha(0.0f), nullptr, {Access::buffer(0x40, 3), Access::buffer(0x50, 9)});
    Access::pin(renderer, 1, 0);

    ASSERT_TRUE(Access::evict(renderer));
    EXPECT_EQ(renderer.vectorEvictions(), 1u);
    ASSERT_EQ(Access::retired(renderer).size(), 1u);
    EXPECT_EQ(Access::retired(renderer).front().buffer.buffer, reinterpret_cast<VkBuffer>(std::uintptr_t(0x20)))
        << "the first of the oldest";
    EXPECT_EQ(Access::retired(renderer).front().retiredFrame, 40u);
    EXPECT_EQ(Access::buffers(renderer, 1)[2].buffer, VK_NULL_HANDLE);

    ASSERT_TRUE(Access::evict(renderer));
    ASSERT_TRUE(Access::evict(renderer));
    ASSERT_TRUE(Access::evict(renderer)); // 0x30, 0x40, then 0x50; 0x10 is pinned
    EXPECT_FALSE(Access::evict(renderer));
    EXPECT_EQ(renderer.vectorEvictions(), 4u);
    ASSERT_EQ(Access::retired(renderer).size(), 4u);
    EXPECT_EQ(Access::retired(renderer)[3].buffer.buffer, reinterpret_cast<VkBuffer>(std::uintptr_t(0x50)));
    EXPECT_EQ(Access::buffers(renderer, 1)[0].buffer, reinterpret_cast<VkBuffer>(std::uintptr_t(0x10)));
    EXPECT_EQ(Access::buffers(renderer, 0)[0].buffer, reinterpret_cast<VkBuffer>(std::uintptr_t(0x08)));
}

TEST(VulkanRuntimeRendererVectorCacheTest, CpuBudgetIsLeasedFromTheSharedRoot)
{
    QVulkanWindow window;
    const VulkanRuntimeRenderer renderer(&window);
    EXPECT_NE(Access::cpuBudget(renderer).root, nullptr);
    EXPECT_EQ(renderer.vectorCpuBytes(), 0u);
    EXPECT_EQ(renderer.vectorCpuPeakBytes(), 0u);
}

TEST(VulkanRuntimeRendererVectorCacheTest, UpdateWithoutLayersOrOverlaysOnlyClearsTheDirtyFlag)
{
    QVulkanWindow window;
    VulkanRuntimeRenderer renderer(&window);
    renderer.setVectorLayers({});
    ASSERT_TRUE(renderer.vectorDirty());
    const QString before = renderer.vectorPreparationStatus();
    Access::updateLayers(renderer, {{2, 1, 1}});
    EXPECT_FALSE(renderer.vectorDirty());
    EXPECT_FALSE(renderer.vectorUploadPending());
    EXPECT_EQ(renderer.vectorPreparationStatus(), before) << "no restart is counted";
    EXPECT_EQ(Access::cpuBudget(renderer).usedBytes, 0u);
}

// A point at 0.3 rad east, 0.7 rad north, and the zoom-10 tile under it.
struct PlateauPoint {
    static constexpr double lon = 0.3;
    static constexpr double lat = 0.7;
    static Vec3 world() { return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)}; }
    static TileKey key(int z)
    {
        double u = 0.0;
        double v = 0.0;
        VectorDrape::mercator(lon, lat, u, v);
        const double n = std::ldexp(1.0, z);
        return {z, std::int32_t(u * n), std::int32_t(v * n)};
    }
};

void addPlateau(VulkanRuntimeRenderer& renderer, TileKey key, std::uint64_t revision)
{
    ElevTile& elevation = renderer.elevTilesForTesting()[key];
    elevation.state = 2;
    elevation.revision = revision;
    elevation.pixels = Testing::terrariumTestTile([](int, int) { return 500.0; });
}

Vec3 drapeOnce(const VectorDrape::Terrain& terrain, VectorDrapeJournal* journal)
{
    VectorDrape drape(terrain);
    const Vec3 p = PlateauPoint::world();
    return drape.drape({}, {float(p.x), float(p.y), float(p.z)}, journal);
}

double metresAbove(const Vec3& p) { return (std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 1.0) * 6378137.0; }

TEST(VulkanRuntimeRendererVectorCacheTest, DrapedVertexOverAPlateauMeetsTheDisplayedGround)
{
    QVulkanWindow window;
    VulkanRuntimeRenderer renderer(&window);
    const TileKey key = PlateauPoint::key(10);
    renderer.ensureTileForTesting(key);
    addPlateau(renderer, key, 4);
    const std::optional<double> ground = renderer.displayedGroundHeightAt(PlateauPoint::world());
    ASSERT_TRUE(ground);
    EXPECT_NEAR(*ground, 500.0 * renderer.terrainExaggeration(), 1.0);

    std::unordered_map<TileKey, VectorDrapeTile> map;
    const VectorDrape::Terrain terrain = Access::drapeTerrain(renderer, {key, PlateauPoint::key(9)}, map);
    EXPECT_EQ(terrain.maxZoom, 10);
    EXPECT_EQ(map.size(), 1u) << "only cached keys are drape tiles";
    auto journal = VectorDrapeJournal::create([](std::uint64_t) { return std::make_shared<int>(0); });
    EXPECT_NEAR(metresAbove(drapeOnce(terrain, journal.get())), *ground, 0.5);
    ASSERT_EQ(journal->entryCount(), 1u);
    EXPECT_EQ(journal->entries()[0].tile.revision, 4u);
    EXPECT_FALSE(journal->entries()[0].direct);
}

TEST(VulkanRuntimeRendererVectorCacheTest, UncachedPointsUseADirectTileOrStayPut)
{
    QVulkanWindow window;
    VulkanRuntimeRenderer renderer(&window);
    std::unordered_map<TileKey, VectorDrapeTile> map;
    const Vec3 p = PlateauPoint::world();

    // No cached tile and no elevation: the point keeps its position.
    auto journal = VectorDrapeJournal::create([](std::uint64_t) { return std::make_shared<int>(0); });
    Vec3 draped = drapeOnce(Access::drapeTerrain(renderer, {}, map), journal.get());
    EXPECT_EQ(draped.x, double(float(p.x)));
    EXPECT_EQ(draped.z, double(float(p.z)));
    EXPECT_FALSE(journal->usable());

    // A far cached tile sets the drape zoom; the elevation tile at zoom 0
    // serves a tile built from the point's key at that zoom.
    const TileKey far{10, 0, 0};
    renderer.ensureTileForTesting(far);
    addPlateau(renderer, {0, 0, 0}, 2);
    journal = VectorDrapeJournal::create([](std::uint64_t) { return std::make_shared<int>(0); });
    draped = drapeOnce(Access::drapeTerrain(renderer, {far}, map), journal.get());
    EXPECT_NEAR(metresAbove(draped), 500.0 * renderer.terrainExaggeration(), 0.5);
    ASSERT_EQ(journal->entryCount(), 1u);
    EXPECT_TRUE(journal->entries()[0].direct);
    EXPECT_EQ(journal->entries()[0].key, PlateauPoint::key(10));
    EXPECT_EQ(journal->entries()[0].tile.elevKey, (TileKey{0, 0, 0}));
    EXPECT_DOUBLE_EQ(journal->entries()[0].tile.elevScale, 1.0 / 1024.0);
    EXPECT_EQ(journal->entries()[0].tile.revision, 2u);

    // Terrain off: a point outside every cached tile keeps its position.
    renderer.toggleTerrain();
    ASSERT_FALSE(renderer.terrainEnabled());
    draped = drapeOnce(Access::drapeTerrain(renderer, {}, map), nullptr);
    EXPECT_EQ(draped.y, double(float(p.y)));
}

} // namespace
