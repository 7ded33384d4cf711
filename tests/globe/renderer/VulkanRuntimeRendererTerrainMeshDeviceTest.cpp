// The host's terrain mesh on a lavapipe device: checks before anything is
// made, failures that keep the installed mesh, swaps over the frames in
// flight, and a page texture read back from the window.

#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include "globe/cells/SceneMeshInstances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using SceneVertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeSceneVertexTag>;
using MeshPtr = std::shared_ptr<const GlobeSceneMesh>;

// A page's vertex range, and whether its texture holds the right bytes.
struct Page {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    QColor colour = QColor(255, 0, 255);
    bool whole = true;
};

// `count` vertices: degenerate triangles, ending with a quad that fills the
// view of the default camera when `quadAtEnd` is set.
MeshPtr terrainMesh(std::uint64_t count, const std::vector<Page>& pages = {}, bool quadAtEnd = false)
{
    auto mesh = std::make_shared<GlobeSceneMesh>();
    mesh->origin = Vec3{1.0, 0.0, 0.0};
    const std::uint64_t quadFrom = quadAtEnd ? count - 6 : count;
    const std::array<std::array<float, 2>, 6> corners{
        {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}};
    for (std::uint64_t i = 0; i < count; ++i) {
        SceneVertex v;
        v.normal = {1.0f, 0.0f, 0.0f};
        v.alpha = 0.0f;
        if (i >= quadFrom) {
            const auto& c = corners[std::size_t(i - quadFrom)];
            v.position = {0.001f, c[0], c[1]};
            v.uv = {c[0] + 0.5f, c[1] + 0.5f};
        }
        mesh->vertices.appendVertex(v);
    }
    for (const Page& page : pages) {
        std::vector<std::uint8_t> pixels
            = page.whole ? colourTexture([&page](int, int) { return page.colour; }) : std::vector<std::uint8_t>(100);
        mesh->labelImages.push_back({page.first, page.count, std::move(pixels)});
    }
    return mesh;
}

// Pages of three vertices each over as many vertices.
std::vector<Page> smallPages(std::uint32_t pages)
{
    std::vector<Page> result;
    for (std::uint32_t i = 0; i < pages; ++i) {
        result.push_back({i * 3, 3});
    }
    return result;
}

struct ColourUploadFailure {
    ColourUploadFailure() { Renderer::setColourUploadFailureForTesting(true); }
    ~ColourUploadFailure() { Renderer::setColourUploadFailureForTesting(false); }
};

struct StagingLimit {
    explicit StagingLimit(std::uint64_t bytes) { Renderer::setStagingLimitForTesting(bytes); }
    ~StagingLimit() { Renderer::setStagingLimitForTesting(~std::uint64_t(0)); }
};

class TerrainMeshTest : public RuntimeFrameTest {
protected:
    Shown showWithProvider()
    {
        RuntimeOptions options = offline();
        options.atmosphereEnabled = false;
        options.spaceBackgroundEnabled = false;
        options.sunlightEnabled = false;
        options.terrainMeshProvider = [this](const SurfaceCamera&) {
            ++providerCalls;
            return mesh;
        };
        return show(options);
    }
    // Hands `next` to the provider and draws two frames.
    bool provide(const Shown& s, MeshPtr next)
    {
        mesh = std::move(next);
        return drawMore(*s.window, 2);
    }
    MeshPtr mesh;
    int providerCalls = 0;
};

TEST_F(TerrainMeshTest, RefusedMeshesKeepTheInstalledOneOnScreen)
{
    const Shown s = showWithProvider();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const MeshPtr installed = terrainMesh(600, {{0, 300}, {300, 300}});
    ASSERT_TRUE(provide(s, installed));
    ASSERT_EQ(renderer.currentTerrainMesh(), installed);
    ASSERT_EQ(renderer.terrainMeshError(), QString());
    EXPECT_EQ(renderer.terrainTextureCount(), 2u);
    EXPECT_EQ(renderer.terrainVerticesDrawn(), 600u);
    const VkBuffer buffer = renderer.terrainVertexBuffer();
    const std::size_t freeSets = renderer.freeColourSets();

    const struct {
        const char* name;
        MeshPtr mesh;
        const char* error;
    } refused[] = {
        {"300,003 vertices", terrainMesh(300003), "Invalid native terrain batch size"},
        {"299,999 vertices", terrainMesh(299999), "Invalid native terrain batch size"},
        {"33 pages", terrainMesh(99, smallPages(33)), "Terrain texture budget exhausted"},
        {"a gap between pages", terrainMesh(600, {{0, 300}, {301, 299}}), "Invalid terrain texture range"},
        {"an empty page", terrainMesh(600, {{0, 0}, {0, 600}}), "Invalid terrain texture range"},
        {"a page of 200 vertices", terrainMesh(600, {{0, 200}, {200, 400}}), "Invalid terrain texture range"},
        {"page bytes of another size", terrainMesh(600, {{0, 600, QColor(), false}}), "Invalid terrain texture range"},
        {"a page short of the vertices", terrainMesh(600, {{0, 300}}), "Incomplete terrain texture coverage"},
    };
    for (const auto& c : refused) {
        ASSERT_TRUE(provide(s, c.mesh)) << c.name;
        EXPECT_EQ(renderer.terrainMeshError(), QString::fromLatin1(c.error)) << c.name;
        EXPECT_EQ(renderer.currentTerrainMesh(), installed) << c.name;
        EXPECT_EQ(renderer.terrainVertexBuffer(), buffer) << c.name;
        EXPECT_EQ(renderer.terrainVerticesDrawn(), 600u) << c.name;
        EXPECT_EQ(renderer.freeColourSets(), freeSets) << c.name << ": nothing was made";
    }
    {
        const ColourUploadFailure failure;
        ASSERT_TRUE(provide(s, terrainMesh(6, {{0, 6}})));
        EXPECT_EQ(renderer.terrainMeshError(), QStringLiteral("Terrain texture upload failed"));
        EXPECT_EQ(renderer.currentTerrainMesh(), installed);
        EXPECT_EQ(renderer.terrainVerticesDrawn(), 600u);
    }
    {
        // Any other failure of the upload leaves its own text.
        const StagingLimit limit(0);
        ASSERT_TRUE(provide(s, terrainMesh(6, {{0, 6}})));
        EXPECT_EQ(renderer.terrainMeshError(), QStringLiteral("Vulkan buffer allocation failed."));
        EXPECT_EQ(renderer.currentTerrainMesh(), installed);
        EXPECT_EQ(renderer.terrainVertexBuffer(), buffer);
    }
    // The next mesh that passes empties the text.
    const MeshPtr next = terrainMesh(900, {{0, 900}});
    ASSERT_TRUE(provide(s, next));
    EXPECT_EQ(renderer.terrainMeshError(), QString());
    EXPECT_EQ(renderer.currentTerrainMesh(), next);
    EXPECT_EQ(renderer.terrainTextureCount(), 1u);
    EXPECT_EQ(renderer.terrainVerticesDrawn(), 900u);
    settle(*s.window);
    EXPECT_EQ(renderer.freeColourSets(), freeSets + 1) << "the two old pages went back, one is in use";
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainMeshTest, TheLargestBatchPassesUntextured)
{
    const Shown s = showWithProvider();
    ASSERT_NE(s.renderer, nullptr);
    const MeshPtr largest = terrainMesh(300000);
    ASSERT_TRUE(provide(s, largest));
    EXPECT_EQ(s.renderer->terrainMeshError(), QString());
    EXPECT_EQ(s.renderer->currentTerrainMesh(), largest);
    EXPECT_EQ(s.renderer->terrainTextureCount(), 0u);
    EXPECT_EQ(s.renderer->terrainVerticesDrawn(), 300000u);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainMeshTest, AnEmptyMeshRetiresTheInstalledOne)
{
    const Shown s = showWithProvider();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    ASSERT_TRUE(provide(s, terrainMesh(6, {{0, 6}})));
    const VkBuffer old = renderer.terrainVertexBuffer();
    ASSERT_NE(old, VK_NULL_HANDLE);
    const MeshPtr empty = terrainMesh(0);
    mesh = empty;
    ASSERT_TRUE(drawMore(*s.window, 1));
    EXPECT_EQ(renderer.currentTerrainMesh(), empty);
    EXPECT_EQ(renderer.terrainVertexBuffer(), VK_NULL_HANDLE);
    EXPECT_EQ(renderer.terrainTextureCount(), 0u);
    EXPECT_EQ(renderer.terrainVerticesDrawn(), 0u);
    const auto& retired = renderer.retiredForTesting();
    EXPECT_TRUE(std::any_of(retired.begin(), retired.end(),
        [old](const Renderer::RetiredResource& r) { return r.buffer.buffer == old; }))
        << "frames in flight may still draw the old buffer";
    settle(*s.window);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainMeshTest, TheSameMeshIsUploadedOnce)
{
    const Shown s = showWithProvider();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    ASSERT_TRUE(provide(s, terrainMesh(6, {{0, 6}})));
    settle(*s.window);
    const VkBuffer buffer = renderer.terrainVertexBuffer();
    const std::size_t freeSets = renderer.freeColourSets();
    const int calls = providerCalls;
    ASSERT_TRUE(drawMore(*s.window, 5));
    EXPECT_GE(providerCalls, calls + 5) << "asked once a frame";
    EXPECT_EQ(renderer.terrainVertexBuffer(), buffer);
    EXPECT_EQ(renderer.freeColourSets(), freeSets);
    EXPECT_TRUE(renderer.retiredForTesting().empty());
}

TEST_F(TerrainMeshTest, MeshesSwapEveryFrameWhileOldOnesAreInFlight)
{
    const Shown s = showWithProvider();
    ASSERT_NE(s.renderer, nullptr);
    const std::vector<MeshPtr> meshes{terrainMesh(6, {{0, 6, QColor(255, 0, 0)}}, true),
        terrainMesh(12, {{0, 6, QColor(0, 255, 0)}, {6, 6, QColor(0, 0, 255)}}, true), terrainMesh(6, {}, true)};
    const int frames = 3 * std::max(s.window->concurrentFrameCount(), 1) + 3;
    for (int i = 0; i < frames; ++i) {
        mesh = meshes[std::size_t(i) % meshes.size()];
        ASSERT_TRUE(drawMore(*s.window, 1));
        EXPECT_EQ(s.renderer->currentTerrainMesh(), mesh) << i;
    }
    settle(*s.window);
    EXPECT_TRUE(s.renderer->retiredForTesting().empty()) << "everything retired has been released";
    EXPECT_EQ(validationErrors(), 0);
}

// The quad at the end of a mesh of several vertex blocks is drawn with its
// own page, whose texture shows at the centre of the window.
TEST_F(TerrainMeshTest, APageTextureOfTheLastBlockShowsOnScreen)
{
    const Shown s = showWithProvider();
    ASSERT_NE(s.renderer, nullptr);
    const QColor page(255, 0, 255);
    const MeshPtr blocks = terrainMesh(7002, {{0, 6996, QColor(0, 255, 0)}, {6996, 6, page}}, true);
    ASSERT_GE(blocks->vertices.chunks.size(), 3);
    ASSERT_TRUE(provide(s, blocks));
    ASSERT_EQ(s.renderer->terrainMeshError(), QString());
    EXPECT_EQ(s.renderer->terrainVerticesDrawn(), 7002u);
    const QImage image = grab(*s.window);
    EXPECT_TRUE(nearColour(at(image, 80, 60), displayed(*s.window, 1.0, 0.0, 1.0), 2))
        << at(image, 80, 60).name().toStdString();
    EXPECT_TRUE(nearColour(at(image, 65, 48), displayed(*s.window, 1.0, 0.0, 1.0), 2))
        << at(image, 65, 48).name().toStdString();
    EXPECT_TRUE(nearColour(at(image, 5, 5), clearColour(*s.window), 2)) << "beyond the quad";
    EXPECT_EQ(validationErrors(), 0);
}

} // namespace
