#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::ChunkedGeometryUpload;
using Vantrel3D::FrameUploadBudget;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainRenderer;
using Vantrel3D::TerrainVertex;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

class SceneUploadProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = static_cast<TerrainRenderer*>(VulkanViewport::createRenderer());
        return renderer;
    }
    TerrainRenderer* renderer = nullptr;
};

// Vertices whose bytes differ from one vertex to the next.
std::vector<TerrainVertex> sceneUploadVertices(std::size_t count, float seed = 0.0f)
{
    std::vector<TerrainVertex> vertices(count);
    for (std::size_t i = 0; i < count; ++i) {
        vertices[i].texcoord[0] = float(i) + seed;
        vertices[i].material = float(i % 7);
        vertices[i].baseColor[1] = seed;
    }
    return vertices;
}

// A resident terrain-only mesh.
TerrainMesh sceneUploadMesh(std::size_t vertices, float seed = 0.0f)
{
    TerrainMesh mesh;
    mesh.revision = 40 + std::uint64_t(seed);
    mesh.vertices = sceneUploadVertices(vertices, seed);
    mesh.firstVectorVertex = std::uint32_t(vertices);
    return mesh;
}

std::vector<unsigned char> sceneUploadBytes(const std::vector<TerrainVertex>& vertices)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(vertices.data());
    return {bytes, bytes + vertices.size() * sizeof(TerrainVertex)};
}

// Reads `size` bytes of host-coherent memory by mapping it.
std::vector<unsigned char> sceneUploadReadBack(QVulkanWindow& window, VkDeviceMemory memory, std::uint64_t size)
{
    QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
    std::vector<unsigned char> bytes(size);
    void* mapped = nullptr;
    EXPECT_EQ(f->vkMapMemory(window.device(), memory, 0, size, 0, &mapped), VK_SUCCESS);
    if (mapped) {
        std::memcpy(bytes.data(), mapped, size);
        f->vkUnmapMemory(window.device(), memory);
    }
    return bytes;
}

std::vector<unsigned char> sceneUploadChunkBytes(QVulkanWindow& window, const ChunkedGeometryUpload& state)
{
    std::vector<unsigned char> bytes;
    for (const Vantrel3D::GeometryChunk& chunk : state.chunks) {
        const std::vector<unsigned char> part = sceneUploadReadBack(window, chunk.memory, chunk.sizeBytes);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

Vantrel3D::GeometryUploadSource sceneUploadSource(const std::vector<unsigned char>& payload)
{
    return [&payload](std::uint64_t offset, std::uint64_t length, unsigned char* destination) {
        std::memcpy(destination, payload.data() + offset, length);
    };
}

std::string sceneUploadInvalidArgument(ChunkedGeometryUpload& state, QVulkanWindow& window, std::uint64_t total,
                                       const std::vector<unsigned char>& payload)
{
    try {
        Vantrel3D::uploadChunked(state, window, total, UINT64_MAX, 58254, sceneUploadSource(payload), nullptr, true);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return {};
}

// Asks for the most frames in flight where Qt lets the window choose them;
// older Qt versions keep their fixed count.
template <typename W>
auto sceneUploadMaximumFrames(W& window, int) -> decltype(window.setPreferredConcurrentFrameCount(3), void())
{
    window.setPreferredConcurrentFrameCount(QVulkanWindow::MAX_CONCURRENT_FRAME_COUNT);
}

template <typename W>
void sceneUploadMaximumFrames(W&, long)
{
}

class SceneGeometryUploadDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    static void SetUpTestSuite()
    {
        s_project = std::make_unique<Vantrel3D::Testing::SceneInstallationProject>();
        if (!s_project->isValid() || !s_project->write(41, 33))
            return;
        QString error;
        auto loaded = s_project->load(error);
        if (loaded)
            s_loaded = std::make_unique<TerrainMesh>(Vantrel3D::LoadedSceneAccess::take(std::move(loaded)));
    }

    static void TearDownTestSuite()
    {
        s_loaded.reset();
        s_project.reset();
    }

    SceneUploadProbeViewport& shownViewport(bool maximumFrames = false)
    {
        SceneUploadProbeViewport& viewport = makeWindow<SceneUploadProbeViewport>();
        if (maximumFrames)
            sceneUploadMaximumFrames(viewport, 0);
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        EXPECT_TRUE(waitFor([&viewport] { return viewport.diagnostics.completedFrames > 0; }))
            << "the first frame never came";
        return viewport;
    }

    // Asks for frames until the installed scene is on the GPU.
    static bool waitForUpload(SceneUploadProbeViewport& viewport)
    {
        return waitFor(
            [&viewport] {
                viewport.requestUpdate();
                const auto& upload = viewport.renderer->sceneUpload;
                return upload.uploadedRevision == viewport.scene.revision && !upload.mapped && !upload.compactUpload;
            });
    }

    // Asks for frames until the retired geometry has been freed.
    static bool waitForRetiredRelease(VulkanViewport& viewport)
    {
        return waitFor([&viewport] {
            viewport.requestUpdate();
            return viewport.geometryUpload.retiredBufferBytes == 0;
        });
    }

    static std::unique_ptr<Vantrel3D::Testing::SceneInstallationProject> s_project;
    static std::unique_ptr<TerrainMesh> s_loaded;
};

std::unique_ptr<Vantrel3D::Testing::SceneInstallationProject> SceneGeometryUploadDeviceTest::s_project;
std::unique_ptr<TerrainMesh> SceneGeometryUploadDeviceTest::s_loaded;

} // namespace

TEST_F(SceneGeometryUploadDeviceTest, ChunkedPayloadsMustBeWholeTrianglesOfAnUnchangedSize)
{
    VulkanViewport& viewport = shownViewport();
    const std::vector<unsigned char> payload = sceneUploadBytes(sceneUploadVertices(3 * 1000 + 1));

    ChunkedGeometryUpload accepted;
    EXPECT_EQ(sceneUploadInvalidArgument(accepted, viewport, 216 * 1000, payload), "");
    EXPECT_EQ(accepted.totalBytes, 216u * 1000);
    EXPECT_EQ(accepted.copiedBytes, 216u * 1000);
    EXPECT_EQ(sceneUploadInvalidArgument(accepted, viewport, 216 * 999, payload),
              "Geometry size changed during upload; clear before replacing the source.");
    EXPECT_TRUE(accepted.complete());

    ChunkedGeometryUpload broken;
    EXPECT_EQ(sceneUploadInvalidArgument(broken, viewport, 216 * 1000 + 72, payload),
              "Geometry payload must contain complete triangles.");
    EXPECT_TRUE(broken.chunks.empty());

    // A zero payload finishes at once without a chunk.
    ChunkedGeometryUpload empty;
    EXPECT_EQ(sceneUploadInvalidArgument(empty, viewport, 0, payload), "");
    EXPECT_TRUE(empty.chunks.empty());

    Vantrel3D::releaseChunks(accepted, viewport);
    EXPECT_TRUE(accepted.chunks.empty());
    EXPECT_EQ(accepted.allocatedBytes, 0u);
}

TEST_F(SceneGeometryUploadDeviceTest, ChunkStepsFollowTheFrameBudgetAndTheAvailableBytes)
{
    VulkanViewport& viewport = shownViewport();
    const std::vector<unsigned char> payload = sceneUploadBytes(sceneUploadVertices(3 * 40));
    const auto source = sceneUploadSource(payload);
    ChunkedGeometryUpload state;

    // Too little memory left for the first chunk: it waits, nothing is made.
    FrameUploadBudget budget{8 * 1024 * 1024, 0, 0};
    EXPECT_EQ(Vantrel3D::uploadChunked(state, viewport, payload.size(), 100, 58254, source, &budget, true), 0u);
    EXPECT_EQ(budget.deferrals, 1u);
    EXPECT_TRUE(state.chunks.empty());
    EXPECT_FALSE(state.failed);

    // 100 bytes of budget left: the chunk is made and 100 bytes are copied.
    budget = FrameUploadBudget{1000, 900, 0};
    const std::uint64_t allocated =
        Vantrel3D::uploadChunked(state, viewport, payload.size(), UINT64_MAX, 58254, source, &budget, true);
    EXPECT_GE(allocated, payload.size());
    EXPECT_EQ(state.allocatedBytes, allocated);
    EXPECT_EQ(state.copiedBytes, 100u);
    EXPECT_EQ(budget.usedBytes, 1000u);
    EXPECT_EQ(budget.deferrals, 1u);
    ASSERT_EQ(state.chunks.size(), 1u);
    EXPECT_EQ(state.firstBuffer, state.chunks.front().buffer);

    // An exhausted budget copies nothing and counts one more deferral.
    EXPECT_EQ(Vantrel3D::uploadChunked(state, viewport, payload.size(), UINT64_MAX, 58254, source, &budget, true), 0u);
    EXPECT_EQ(state.copiedBytes, 100u);
    EXPECT_EQ(budget.deferrals, 2u);

    // Without a budget the rest goes in one step.
    EXPECT_EQ(Vantrel3D::uploadChunked(state, viewport, payload.size(), UINT64_MAX, 58254, source, nullptr, true), 0u);
    EXPECT_TRUE(state.complete());
    EXPECT_EQ(state.mapped, nullptr);
    EXPECT_EQ(sceneUploadChunkBytes(viewport, state), payload);
    Vantrel3D::releaseChunks(state, viewport);
}

TEST_F(SceneGeometryUploadDeviceTest, ModelChunksHoldTheVerticesByteForByte)
{
    VulkanViewport& viewport = shownViewport();
    const std::vector<TerrainVertex> vertices = sceneUploadVertices(100);
    // Four triangles per chunk: 90 vertices need eight chunks.
    ChunkedGeometryUpload state;
    std::uint64_t allocated = 0;
    for (int step = 0; step < 100 && !state.complete(); ++step)
        allocated += Vantrel3D::uploadModelChunks(state, viewport, vertices, 4, 90, UINT64_MAX, 12, nullptr);
    ASSERT_TRUE(state.complete());
    EXPECT_FALSE(state.failed);
    EXPECT_EQ(state.chunks.size(), 8u);
    EXPECT_EQ(state.chunkBytes, 4u * 216);
    EXPECT_EQ(state.allocatedBytes, allocated);
    const std::vector<TerrainVertex> expected(vertices.begin() + 4, vertices.begin() + 94);
    EXPECT_EQ(sceneUploadChunkBytes(viewport, state), sceneUploadBytes(expected));

    // A range outside the array fails the state with its text.
    ChunkedGeometryUpload outside;
    EXPECT_EQ(Vantrel3D::uploadModelChunks(outside, viewport, vertices, 60, 60, UINT64_MAX, 12, nullptr), 0u);
    EXPECT_TRUE(outside.failed);
    EXPECT_EQ(outside.errorText, QStringLiteral("Invalid model upload source range"));
    Vantrel3D::releaseChunks(state, viewport);
}

TEST_F(SceneGeometryUploadDeviceTest, FailingSourceUndoesItsChunk)
{
    VulkanViewport& viewport = shownViewport();
    ChunkedGeometryUpload state;
    const Vantrel3D::GeometryUploadSource failing = [](std::uint64_t, std::uint64_t, unsigned char*) {
        throw std::runtime_error("source gone");
    };
    EXPECT_THROW(Vantrel3D::uploadChunked(state, viewport, 216 * 4, UINT64_MAX, 58254, failing, nullptr, true),
                 std::runtime_error);
    EXPECT_TRUE(state.failed);
    EXPECT_TRUE(state.chunks.empty());
    EXPECT_EQ(state.allocatedBytes, 0u);
    EXPECT_EQ(state.firstBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(state.mapped, nullptr);

    // The terrain wrapper catches a fallback plan whose last range ends early.
    TerrainMesh mesh = sceneUploadMesh(12);
    auto plan = std::make_shared<Vantrel3D::TerrainFallbackPlan>();
    plan->revision = mesh.revision;
    plan->vertexCount = 12;
    plan->coveredVertices = 9;
    plan->entries = {{-1, 0, 6, 0}};
    mesh.fallbackPlan = plan;
    ChunkedGeometryUpload terrain;
    EXPECT_EQ(Vantrel3D::uploadTerrainChunks(terrain, viewport, mesh, UINT64_MAX, 58254, nullptr), 0u);
    EXPECT_TRUE(terrain.failed);
    EXPECT_EQ(terrain.errorText, QStringLiteral("Incomplete fallback upload source"));
    EXPECT_TRUE(terrain.chunks.empty());
    // A failed state stays failed without trying again.
    EXPECT_EQ(Vantrel3D::uploadTerrainChunks(terrain, viewport, mesh, UINT64_MAX, 58254, nullptr), 0u);
    EXPECT_TRUE(terrain.failed);
}

TEST_F(SceneGeometryUploadDeviceTest, ResidentMeshGoesUpInStepsOfAtMostEightMebibytes)
{
    SceneUploadProbeViewport& viewport = shownViewport();
    ASSERT_NE(viewport.renderer, nullptr);
    // 21.6 MB: at least three steps.
    constexpr std::size_t vertexCount = 300000;
    ASSERT_TRUE(viewport.setTerrain(sceneUploadMesh(vertexCount, 3.0f)));
    ASSERT_TRUE(waitForUpload(viewport));
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();

    const auto& upload = viewport.geometryUpload;
    const std::uint64_t bytes = vertexCount * sizeof(TerrainVertex);
    EXPECT_GE(upload.uploadSteps, 3u);
    EXPECT_EQ(upload.largestStepBytes, 8u * 1024 * 1024);
    EXPECT_EQ(upload.uploadedBytes, bytes);
    EXPECT_EQ(upload.hostAllocations, 1u);
    EXPECT_GE(upload.meshBufferBytes, bytes);
    EXPECT_EQ(viewport.memory.geometryBytes, upload.meshBufferBytes);
    EXPECT_EQ(viewport.memory.geometryPeakBytes, upload.meshBufferBytes);
    EXPECT_EQ(upload.uploadedRevision, viewport.scene.revision);
    EXPECT_FALSE(viewport.imagery.sceneUploadInProgress);

    const TerrainRenderer& renderer = *viewport.renderer;
    ASSERT_NE(renderer.sceneUpload.meshMemory, VK_NULL_HANDLE);
    EXPECT_EQ(sceneUploadReadBack(viewport, renderer.sceneUpload.meshMemory, bytes),
              sceneUploadBytes(viewport.scene.mesh.vertices));

    // A mesh with an empty vertex array finishes at once; the old buffer is
    // freed once the frames that may use it are done.
    const std::uint64_t steps = upload.uploadSteps;
    ASSERT_TRUE(viewport.setTerrain(TerrainMesh{}));
    ASSERT_TRUE(waitForUpload(viewport));
    EXPECT_EQ(upload.uploadSteps, steps);
    EXPECT_EQ(renderer.sceneUpload.meshBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(upload.uploadedRevision, viewport.scene.revision);
    ASSERT_TRUE(waitForRetiredRelease(viewport));
    EXPECT_EQ(viewport.memory.geometryBytes, 0u);
    EXPECT_EQ(upload.meshBufferBytes, 0u);
}

TEST_F(SceneGeometryUploadDeviceTest, LoadedSceneGoesUpInCompactChunks)
{
    ASSERT_TRUE(s_loaded) << "the project did not load";
    SceneUploadProbeViewport& viewport = shownViewport();
    // Only the scene's own chunks are counted here, no demanded packets.
    viewport.streaming.terrainPackets = false;
    TerrainMesh mesh = *s_loaded;
    std::uint64_t estimate = 0;
    ASSERT_TRUE(viewport.estimateCompactGeometryBytes(mesh, estimate));
    ASSERT_TRUE(viewport.setLoadedTerrain(std::move(mesh)));
    ASSERT_TRUE(waitForUpload(viewport));
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();

    const TerrainRenderer& renderer = *viewport.renderer;
    const TerrainMesh& shown = viewport.scene.mesh;
    EXPECT_TRUE(renderer.sceneUpload.geometryReady);
    EXPECT_TRUE(renderer.sceneUpload.chunked);
    EXPECT_EQ(renderer.sceneUpload.meshBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(viewport.geometryUpload.completedCompactUploads, 1u);
    EXPECT_FALSE(viewport.scene.pendingCpuCopyRelease);
    EXPECT_TRUE(shown.vertices.empty());

    const auto& terrain = renderer.sceneUpload.terrainChunks;
    const auto& vectors = renderer.sceneUpload.vectorChunks;
    EXPECT_TRUE(terrain.complete());
    const std::uint64_t vectorVertices = std::uint64_t(shown.roadVertexCount) + shown.buildingVertexCount;
    ASSERT_GT(vectorVertices, 0u);
    EXPECT_TRUE(vectors.complete());
    EXPECT_EQ(viewport.memory.geometryBytes, terrain.allocatedBytes + vectors.allocatedBytes);
    EXPECT_EQ(viewport.memory.geometryBytes, estimate);
    EXPECT_EQ(viewport.geometryUpload.terrainChunkBytes, terrain.allocatedBytes);
    EXPECT_EQ(viewport.geometryUpload.vectorChunkBytes, vectors.allocatedBytes);
    EXPECT_EQ(viewport.geometryUpload.uploadedBytes, terrain.totalBytes + vectors.totalBytes);

    // The chunks hold the fallback plan's vertices, then the road and
    // building vertices.
    std::vector<unsigned char> expected(terrain.totalBytes);
    Vantrel3D::copyFallbackRange(shown, expected.data(), 0, expected.size());
    ASSERT_TRUE(shown.vectorSource);
    const std::vector<unsigned char> vectorBytes = sceneUploadBytes(shown.vectorSource->vertices);
    expected.insert(expected.end(), vectorBytes.begin(), vectorBytes.end());
    std::vector<unsigned char> uploaded = sceneUploadChunkBytes(viewport, terrain);
    const std::vector<unsigned char> vectorChunkBytes = sceneUploadChunkBytes(viewport, vectors);
    uploaded.insert(uploaded.end(), vectorChunkBytes.begin(), vectorChunkBytes.end());
    EXPECT_EQ(uploaded.size(), expected.size());
    EXPECT_TRUE(uploaded == expected);
}

TEST_F(SceneGeometryUploadDeviceTest, BudgetRefusalsStopTheUpload)
{
    ASSERT_TRUE(s_loaded) << "the project did not load";
    SceneUploadProbeViewport& viewport = shownViewport();
    struct Case {
        const char* name;
        bool loaded;
        bool dropResident;
        const char* error;
        bool counted;
    };
    const Case cases[] = {
        {"compact estimate over the budget", true, false, "Compact geometry allocation exceeds memory budget.", true},
        {"mesh buffer over the budget", false, false, "Geometry allocation exceeds memory budget.", true},
        {"resident vertices missing", false, true, "Resident geometry unavailable; compact upload source required.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewport.diagnostics.renderError.clear();
        viewport.memory.geometryLimit = 512ull * 1024 * 1024;
        if (c.loaded) {
            TerrainMesh mesh = *s_loaded;
            ASSERT_TRUE(viewport.setLoadedTerrain(std::move(mesh)));
        } else {
            ASSERT_TRUE(viewport.setTerrain(sceneUploadMesh(3000)));
        }
        // Before the next frame begins the upload.
        if (c.dropResident)
            viewport.scene.mesh.residentCount = 3003;
        else
            viewport.memory.geometryLimit = 1024;
        const std::uint64_t refusals = viewport.memory.geometryRefusals;
        ASSERT_TRUE(waitFor([&viewport] {
            viewport.requestUpdate();
            return !viewport.diagnostics.renderError.isEmpty();
        }));
        EXPECT_EQ(viewport.diagnostics.renderError, QString::fromLatin1(c.error));
        EXPECT_EQ(viewport.memory.geometryRefusals, refusals + (c.counted ? 1 : 0));
        EXPECT_FALSE(viewport.renderer->sceneUpload.mapped);
        EXPECT_FALSE(viewport.renderer->sceneUpload.compactUpload);
        EXPECT_NE(viewport.renderer->sceneUpload.uploadedRevision, viewport.scene.revision);
    }
    viewport.memory.geometryLimit = 512ull * 1024 * 1024;
}

TEST_F(SceneGeometryUploadDeviceTest, FailingCompactStepReportsAndResets)
{
    ASSERT_TRUE(s_loaded) << "the project did not load";
    SceneUploadProbeViewport& viewport = shownViewport();
    // A few hundred bytes a frame: the upload runs over many frames.
    viewport.memory.frameTransferLimit = 512;
    TerrainMesh mesh = *s_loaded;
    ASSERT_TRUE(viewport.setLoadedTerrain(std::move(mesh)));
    ASSERT_TRUE(waitFor([&viewport] {
        viewport.requestUpdate();
        return viewport.renderer->sceneUpload.terrainChunks.copiedBytes > 0;
    }));
    ASSERT_TRUE(viewport.renderer->sceneUpload.compactUpload);
    // The plan loses its ranges and its own retained copy mid-upload.
    auto broken = std::make_shared<Vantrel3D::TerrainFallbackPlan>(*viewport.scene.mesh.fallbackPlan);
    broken->entries.clear();
    viewport.scene.mesh.fallbackPlan = broken;
    ASSERT_TRUE(waitFor([&viewport] {
        viewport.requestUpdate();
        return !viewport.diagnostics.renderError.isEmpty();
    }));
    EXPECT_EQ(viewport.diagnostics.renderError,
              QStringLiteral("Geometry upload failed: Incomplete fallback upload source"));
    EXPECT_EQ(viewport.diagnostics.sceneUploadError, viewport.diagnostics.renderError);
    EXPECT_FALSE(viewport.renderer->sceneUpload.compactUpload);
    EXPECT_TRUE(viewport.renderer->sceneUpload.terrainChunks.chunks.empty());
    ASSERT_TRUE(waitForRetiredRelease(viewport));
    EXPECT_EQ(viewport.memory.geometryBytes, 0u);
}

TEST_F(SceneGeometryUploadDeviceTest, ReplacedScenesAbortAndFreeTheirGeometryOnlyWhenTheirSlotsComeBack)
{
    ASSERT_TRUE(s_loaded) << "the project did not load";
    SceneUploadProbeViewport& viewport = shownViewport(true);
    // Earlier frames are still in flight when a scene is replaced.
    EXPECT_GE(viewport.concurrentFrameCount(), 2);
    viewport.memory.frameTransferLimit = 16 * 1024;
    const TerrainRenderer& renderer = *viewport.renderer;
    auto& upload = viewport.geometryUpload;

    // A resident upload replaced while it runs.
    ASSERT_TRUE(viewport.setTerrain(sceneUploadMesh(30000, 1.0f)));
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return upload.uploadSteps >= 2 && renderer.sceneUpload.mapped;
    }));
    TerrainMesh loaded = *s_loaded;
    ASSERT_TRUE(viewport.setLoadedTerrain(std::move(loaded)));
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return renderer.sceneUpload.compactUpload && renderer.sceneUpload.terrainChunks.copiedBytes > 0;
    }));
    EXPECT_EQ(upload.staleAborts, 1u);

    // A compact upload replaced while it runs.
    ASSERT_TRUE(viewport.setTerrain(sceneUploadMesh(6000, 2.0f)));
    ASSERT_TRUE(waitForUpload(viewport));
    EXPECT_EQ(upload.staleAborts, 2u);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    ASSERT_TRUE(waitForRetiredRelease(viewport));
    EXPECT_EQ(viewport.memory.geometryBytes, upload.meshBufferBytes);
    EXPECT_GE(upload.meshBufferBytes, 6000u * sizeof(TerrainVertex));

    // Replaced right after it completed: the finished buffer is retired with
    // the frames in flight, and the new scene's figure remains.
    ASSERT_TRUE(viewport.setTerrain(sceneUploadMesh(3000, 4.0f)));
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_EQ(upload.staleAborts, 2u);
    ASSERT_TRUE(waitForUpload(viewport));
    ASSERT_TRUE(waitForRetiredRelease(viewport));
    EXPECT_EQ(viewport.memory.geometryBytes, upload.meshBufferBytes);
    EXPECT_GE(upload.meshBufferBytes, 3000u * sizeof(TerrainVertex));
    EXPECT_LT(upload.meshBufferBytes, 6000u * sizeof(TerrainVertex));
    EXPECT_EQ(sceneUploadReadBack(viewport, renderer.sceneUpload.meshMemory, 3000u * sizeof(TerrainVertex)),
              sceneUploadBytes(viewport.scene.mesh.vertices));
}

TEST_F(SceneGeometryUploadDeviceTest, ChannelsFillTheChunksOfAResidentScene)
{
    ASSERT_TRUE(s_loaded) << "the project did not load";
    SceneUploadProbeViewport& viewport = shownViewport();
    // Without the compact switches the loaded scene goes up resident; the
    // channels then fill the terrain and road/building chunks.
    viewport.streaming.compactTerrain = false;
    TerrainMesh mesh = *s_loaded;
    ASSERT_TRUE(viewport.setTerrain(std::move(mesh)));
    ASSERT_TRUE(waitForUpload(viewport));
    const auto& state = viewport.renderer->sceneUpload;
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return state.terrainChunks.complete() && state.vectorChunks.complete();
    }));
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    // Complete chunks take over: the resident buffer is retired and freed
    // once its frame slot comes back.
    EXPECT_TRUE(viewport.geometryUpload.meshBufferRetired);
    EXPECT_EQ(state.meshBuffer, VK_NULL_HANDLE);
    EXPECT_TRUE(state.chunked);
    ASSERT_TRUE(waitForRetiredRelease(viewport));
    EXPECT_EQ(viewport.geometryUpload.meshBufferBytes, 0u);
    // Terrain packets the demand runtime delivered meanwhile count as scene
    // geometry too.
    EXPECT_EQ(viewport.memory.geometryBytes, state.terrainChunks.allocatedBytes + state.vectorChunks.allocatedBytes
                                                 + viewport.renderer->packets.residentBytes);
    std::vector<unsigned char> expected(state.terrainChunks.totalBytes);
    Vantrel3D::copyFallbackRange(viewport.scene.mesh, expected.data(), 0, expected.size());
    EXPECT_TRUE(sceneUploadChunkBytes(viewport, state.terrainChunks) == expected);

    // The terrain pass now draws the hierarchy's patches from the chunks.
    ASSERT_TRUE(renderFrames(viewport, 2));
    const std::size_t patches = viewport.scene.mesh.fallbackPlan->entries.size();
    EXPECT_EQ(viewport.diagnostics.terrainPatches, patches);
    EXPECT_GT(viewport.diagnostics.chunkedPatchDraws, 0u);
    EXPECT_LE(viewport.diagnostics.chunkedPatchDraws, patches);
    EXPECT_GT(viewport.diagnostics.frameDrawnVertices, 0u);
    EXPECT_EQ(validationErrors(), 0);
}
