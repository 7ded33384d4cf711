#include "globe/cells/SceneMeshInstances.h"
#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Vantrel3D::GlobeRuntime::Testing::LogCapture;
using Vantrel3D::Testing::probedBufferBytes;
using Vantrel3D::Testing::waitFor;
using Buffer = VulkanRuntimeRenderer::Buffer;
using SceneVertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeSceneVertexTag>;

constexpr std::uint64_t kMiB = 1048576;

class RuntimeRendererResourcesTest : public Vantrel3D::GlobeRuntime::Testing::RuntimeFrameTest {
protected:
    void TearDown() override
    {
        VulkanRuntimeRenderer::setDeviceFeaturesHookForTesting({});
        RuntimeFrameTest::TearDown();
    }

    static void expectThrows(const std::function<void()>& call, const char* message)
    {
        try {
            call();
            ADD_FAILURE() << "no exception, expected " << message;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
};

constexpr std::uint32_t kVertexUsage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;

TEST_F(RuntimeRendererResourcesTest, PooledBuffersShareBlocksAndFreeThem)
{
    const Shown s = show(offline());
    ASSERT_NE(s.renderer, nullptr);
    VulkanRuntimeRenderer& r = *s.renderer;
    ASSERT_TRUE(r.resourcesReady()) << r.setupError().toStdString();

    // The range of a small buffer: the device's requirement rounded to the flush unit.
    const std::uint64_t atom = r.poolAlignment();
    Buffer small = r.createBuffer(16, kVertexUsage, true, true, false);
    ASSERT_NE(small.block, nullptr);
    const std::uint64_t required = probedBufferBytes(*s.window, 16, kVertexUsage);
    EXPECT_GE(small.rangeSize, required);
    EXPECT_EQ(small.rangeSize % atom, 0u);
    EXPECT_EQ(small.rangeOffset % atom, 0u);
    EXPECT_LT(small.rangeSize, required + std::max<std::uint64_t>(atom, 256));
    EXPECT_EQ(small.mapped, static_cast<char*>(small.block->mapped) + small.rangeOffset);
    EXPECT_EQ(small.vectorBytes, 0u);

    Buffer second = r.createBuffer(4096, kVertexUsage, true, true, false);
    EXPECT_EQ(second.block, small.block) << "both fit one block";
    EXPECT_EQ(r.vectorBlockCount(), 1u);
    EXPECT_EQ(r.vectorAllocatedBytes(), 2097152u);
    std::memset(second.mapped, 0x5a, 4096);

    r.destroyBuffer(small);
    EXPECT_EQ(small.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(r.vectorBlockCount(), 1u);
    r.destroyBuffer(second);
    EXPECT_EQ(r.vectorBlockCount(), 0u);
    EXPECT_EQ(r.vectorAllocatedBytes(), 0u);
    EXPECT_EQ(r.vectorPeakAllocatedBytes(), 2097152u);
    EXPECT_EQ(r.vectorGpuUsage().count, 0u);
    r.destroyBuffer(small); // an empty record is safe

    // A buffer larger than a block gets a block of its rounded size.
    Buffer large = r.createBuffer(3 * kMiB + 10, kVertexUsage, true, true, false);
    ASSERT_NE(large.block, nullptr);
    EXPECT_EQ(large.block->size, large.rangeSize);
    EXPECT_EQ(r.vectorAllocatedBytes(), large.rangeSize);
    EXPECT_GE(large.rangeSize, probedBufferBytes(*s.window, 3 * kMiB + 10, kVertexUsage));

    // A released copy's range cannot be released twice.
    Buffer copy = large;
    Buffer keep = r.createBuffer(64, kVertexUsage, true, true, false); // keeps the block alive
    r.destroyBuffer(large);
    copy.buffer = VK_NULL_HANDLE; // its handle went with the first release
    expectThrows([&] { r.destroyBuffer(copy); }, "Unknown or already released buffer range");
    r.destroyBuffer(keep);
    EXPECT_EQ(r.vectorAllocatedBytes(), 0u);

    // Pooled buffers must be host-visible.
    expectThrows([&] { r.createBuffer(64, kVertexUsage, false, true, false); }, "Unsupported vector memory type");
    EXPECT_EQ(r.vectorGpuUsage().count, 0u);
}

TEST_F(RuntimeRendererResourcesTest, PoolBudgetsReturnEmptyBuffers)
{
    RuntimeOptions options = offline();
    options.vectorGpuBudgetBytes = 3 * kMiB;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    VulkanRuntimeRenderer& r = *s.renderer;

    Buffer full = r.createBuffer(2 * kMiB, kVertexUsage, true, true, false);
    ASSERT_NE(full.block, nullptr);
    ASSERT_EQ(full.block->size, 2 * kMiB) << "requirement of exactly 2 MiB fills a block";
    // 1 MiB of budget left: the next block is 1 MiB.
    Buffer rest = r.createBuffer(16, kVertexUsage, true, true, false);
    ASSERT_NE(rest.block, nullptr);
    EXPECT_EQ(rest.block->size, kMiB);
    EXPECT_EQ(r.vectorAllocatedBytes(), 3 * kMiB);
    // Nothing left: an empty record, nothing charged.
    const Buffer refused = r.createBuffer(kMiB + kMiB / 2, kVertexUsage, true, true, false);
    EXPECT_EQ(refused.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(refused.block, nullptr);
    EXPECT_EQ(refused.mapped, nullptr);
    EXPECT_EQ(r.vectorAllocatedBytes(), 3 * kMiB);
    EXPECT_EQ(r.vectorGpuUsage().count, 2u);
    r.destroyBuffer(full);
    r.destroyBuffer(rest);
}

TEST_F(RuntimeRendererResourcesTest, PoolAllocationLimitReturnsEmptyBuffers)
{
    RuntimeOptions options = offline();
    options.vectorGpuAllocationLimit = 1;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    VulkanRuntimeRenderer& r = *s.renderer;
    Buffer first = r.createBuffer(kMiB + kMiB / 2, kVertexUsage, true, true, false);
    ASSERT_NE(first.block, nullptr);
    const Buffer refused = r.createBuffer(kMiB, kVertexUsage, true, true, false);
    EXPECT_EQ(refused.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(r.vectorGpuUsage().count, 1u);
    Buffer fits = r.createBuffer(1024, kVertexUsage, true, true, false);
    EXPECT_EQ(fits.block, first.block) << "room in the block needs no new allocation";
    r.destroyBuffer(fits);
    r.destroyBuffer(first);
}

TEST_F(RuntimeRendererResourcesTest, SceneBudgetCountsAllocations)
{
    const Shown s = show(offline());
    ASSERT_NE(s.renderer, nullptr);
    VulkanRuntimeRenderer& r = *s.renderer;
    std::vector<Buffer> scene;
    for (int i = 0; i < 256; ++i) {
        scene.push_back(r.createBuffer(40 * 3, kVertexUsage, true, false, true));
        ASSERT_NE(scene.back().buffer, VK_NULL_HANDLE);
    }
    EXPECT_EQ(scene.front().sceneBytes, probedBufferBytes(*s.window, 120, kVertexUsage));
    const std::uint64_t charged = r.sceneAllocatedBytes();
    EXPECT_EQ(charged, 256 * scene.front().sceneBytes);
    EXPECT_LT(charged, RuntimeOptions{}.sceneGpuBudgetBytes) << "bytes remain";
    expectThrows([&] { r.createBuffer(40 * 3, kVertexUsage, true, false, true); }, "3D GPU memory budget exceeded.");
    EXPECT_EQ(r.sceneAllocatedBytes(), charged);
    EXPECT_EQ(r.sceneGpuUsage().count, 256u);
    for (Buffer& buffer : scene) {
        r.destroyBuffer(buffer);
    }
    EXPECT_EQ(r.sceneAllocatedBytes(), 0u);
    EXPECT_EQ(r.scenePeakBytes(), charged);
    // A dedicated buffer without the flag charges nothing.
    Buffer plain = r.createBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, false, false);
    EXPECT_NE(plain.mapped, nullptr);
    EXPECT_EQ(r.sceneAllocatedBytes(), 0u);
    r.destroyBuffer(plain);
}

TEST_F(RuntimeRendererResourcesTest, ResourcesAreRebuiltOnTheNextInit)
{
    LogCapture log;
    const Shown s = show(offline());
    ASSERT_NE(s.renderer, nullptr);
    VulkanRuntimeRenderer& r = *s.renderer;
    EXPECT_EQ(r.resourceGeneration(), 1u);
    EXPECT_EQ(log.count(QStringLiteral("[INIT] Vantrel.Globe.Prototype started")), 1);
    EXPECT_EQ(r.freeColourSets(), 800u);
    EXPECT_EQ(r.freeElevationSets(), 760u);
    EXPECT_EQ(r.queryPool(), VK_NULL_HANDLE) << "frame profiling is off";
    EXPECT_FALSE(r.frameProfile().gpuTimestamps);
    EXPECT_FALSE(r.hasTerrainMeshPipeline());
    // Neither HTTP source starts without the network and a custom URL.
    EXPECT_FALSE(r.colourSourceStarted());
    EXPECT_FALSE(r.elevationSourceStarted());
    EXPECT_EQ(log.count(QStringLiteral("[color] start")) + log.count(QStringLiteral("[elev] start")), 0);

    r.releaseResources();
    EXPECT_EQ(r.frameCount(), 0u);
    EXPECT_EQ(r.freeColourSets(), 0u);
    r.initResources();
    EXPECT_EQ(r.resourceGeneration(), 2u);
    EXPECT_TRUE(r.resourcesReady());
    EXPECT_EQ(r.frameCount(), 0u);
    EXPECT_EQ(log.count(QStringLiteral("[INIT] Vantrel.Globe.Prototype started")), 2);
    ASSERT_TRUE(drawFrames(*s.window, 2));
}

TEST_F(RuntimeRendererResourcesTest, ProfilingTerrainMeshAndCustomSource)
{
    LogCapture log;
    QTemporaryDir cache;
    RuntimeOptions options = offline();
    options.frameProfiling = true;
    options.terrainMeshProvider = [](const SurfaceCamera&) { return std::shared_ptr<const GlobeSceneMesh>(); };
    options.customTileUrl = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    options.customTileCacheDirectory = cache.path();
    options.customTileOffline = true;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    VulkanRuntimeRenderer& r = *s.renderer;
    ASSERT_TRUE(r.resourcesReady()) << r.setupError().toStdString();
    EXPECT_TRUE(r.hasTerrainMeshPipeline());
    EXPECT_EQ(r.queryPool() != VK_NULL_HANDLE, r.frameProfile().gpuTimestamps);
    // The custom source starts even without the network; elevation does not.
    EXPECT_TRUE(r.colourSourceStarted());
    EXPECT_FALSE(r.elevationSourceStarted());
    EXPECT_EQ(log.count(QStringLiteral("[xyz] start")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[elev] start")), 0);
}

TEST_F(RuntimeRendererResourcesTest, WireframeNeedsNonSolidFill)
{
    LogCapture log;
    VulkanRuntimeRenderer::setDeviceFeaturesHookForTesting(
        [](VkPhysicalDeviceFeatures& features) { features.fillModeNonSolid = VK_FALSE; });
    const Shown without = show(offline());
    ASSERT_NE(without.renderer, nullptr);
    EXPECT_FALSE(without.renderer->fillModeNonSolid());
    EXPECT_FALSE(without.renderer->hasWireframePipelines());
    without.renderer->toggleWireframe();
    EXPECT_EQ(log.count(QStringLiteral("[WIREFRAME]")), 1);
    EXPECT_TRUE(without.renderer->statusText().contains(QStringLiteral("wire off")));

    VulkanRuntimeRenderer::setDeviceFeaturesHookForTesting({});
    const Shown with = show(offline());
    ASSERT_NE(with.renderer, nullptr);
    if (!with.renderer->fillModeNonSolid()) {
        GTEST_SKIP() << "the device has no non-solid fill";
    }
    EXPECT_TRUE(with.renderer->hasWireframePipelines());
    with.renderer->toggleWireframe();
    EXPECT_TRUE(with.renderer->statusText().contains(QStringLiteral("wire on")));
    ASSERT_TRUE(drawFrames(*with.window, with.window->frameCount() + 2));
}

TEST_F(RuntimeRendererResourcesTest, BasemapIndexIsClampedWhenResourcesAreMade)
{
    const struct {
        int basemap;
        QString name;
    } cases[] = {{9, QStringLiteral("[Esri Streets (Raster)]")}, {-5, QStringLiteral("[No basemap]")},
        {2, QStringLiteral("[Carto Light]")}};
    for (const auto& c : cases) {
        RuntimeOptions options = offline();
        options.basemap = c.basemap;
        const Shown s = show(options);
        ASSERT_NE(s.renderer, nullptr);
        EXPECT_TRUE(s.renderer->statusText().contains(c.name)) << s.renderer->statusText().toStdString();
        EXPECT_EQ(s.renderer->tileSource(), std::clamp(c.basemap, -1, 6));
    }
}

TEST_F(RuntimeRendererResourcesTest, ShaderFolderWithoutTrailingSeparator)
{
    QTemporaryDir folder;
    const QDir builtIn(QStringLiteral(":/vantrel/globe/runtime"));
    const QStringList modules = builtIn.entryList(QDir::Files);
    ASSERT_EQ(modules.size(), 14);
    for (const QString& name : modules) {
        ASSERT_TRUE(QFile::copy(builtIn.filePath(name), folder.filePath(name)));
    }
    RuntimeOptions options = offline();
    options.shaderDirectory = folder.path();
    ASSERT_FALSE(options.shaderDirectory.endsWith(u'/'));
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    EXPECT_TRUE(s.renderer->resourcesReady()) << s.renderer->setupError().toStdString();
}

TEST_F(RuntimeRendererResourcesTest, MissingModulesLeaveAWindowThatOnlyClears)
{
    QTemporaryDir empty;
    RuntimeOptions options = offline();
    options.shaderDirectory = empty.path();
    const Shown failed = show(options);
    ASSERT_NE(failed.renderer, nullptr) << "the window keeps drawing cleared frames";
    EXPECT_FALSE(failed.renderer->resourcesReady());
    EXPECT_EQ(failed.renderer->setupError(),
        QStringLiteral("Cannot open SPIR-V module: ") + empty.path() + QStringLiteral("/tile.vert.spv"));
    EXPECT_EQ(failed.renderer->freeColourSets(), 0u) << "what was made is released";
    EXPECT_EQ(failed.renderer->vectorAllocatedBytes(), 0u);
    ASSERT_TRUE(drawFrames(*failed.window, failed.window->frameCount() + 2));

    const Shown good = show(offline());
    ASSERT_NE(good.renderer, nullptr);
    EXPECT_TRUE(good.renderer->resourcesReady()) << good.renderer->setupError().toStdString();
    EXPECT_TRUE(good.renderer->setupError().isEmpty());
}

TEST_F(RuntimeRendererResourcesTest, GlobeVectorsLandByteForByte)
{
    // Three blocks of scene vertices, the last one partly filled.
    auto mesh = std::make_shared<GlobeSceneMesh>();
    const std::uint64_t count = 2 * 3072 + 100;
    for (std::uint64_t i = 0; i < count; ++i) {
        SceneVertex v;
        v.position = {float(i), float(i) * 0.5f, -float(i)};
        v.color = {std::uint8_t(i), std::uint8_t(i >> 8), 7, 255};
        v.normal = {0.0f, 0.0f, 1.0f};
        v.alpha = float(i % 3);
        v.uv = {float(i) / 10.0f, 1.0f};
        mesh->vertices.appendVertex(v);
    }
    ASSERT_GE(mesh->vertices.chunks.size(), 3);
    mesh->primaryVertexCount = std::uint32_t(count);
    RuntimeOptions options = offline();
    options.globeVectors = mesh;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    const Buffer& buffer = s.renderer->globeVectorBuffer();
    ASSERT_NE(buffer.mapped, nullptr);
    const auto* uploaded = static_cast<const unsigned char*>(buffer.mapped);
    for (std::uint64_t i = 0; i < count; ++i) {
        const SceneVertex expected = mesh->vertices.vertexAt(i);
        ASSERT_EQ(std::memcmp(uploaded + i * sizeof(SceneVertex), &expected, sizeof(SceneVertex)), 0) << i;
    }
}

} // namespace
