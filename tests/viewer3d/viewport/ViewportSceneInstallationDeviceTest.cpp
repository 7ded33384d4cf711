#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainVectorSource.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QVulkanDeviceFunctions>

#include <memory>
#include <vector>

namespace {

using Vantrel3D::TerrainMesh;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

// Counts the update requests a window receives.
class InstallationDeviceUpdates : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

class SceneInstallationDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    VulkanViewport& shownViewport()
    {
        VulkanViewport& viewport = makeWindow<VulkanViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        return viewport;
    }

    // Runs `action` and waits for the update request it makes.
    static bool asksForUpdate(VulkanViewport& viewport, const std::function<void()>& action)
    {
        InstallationDeviceUpdates counter;
        viewport.installEventFilter(&counter);
        action();
        const bool asked = waitFor([&counter] { return counter.count > 0; });
        viewport.removeEventFilter(&counter);
        return asked;
    }

    // Update requests while events run for 300 ms after `action`: a check
    // that none comes.
    static int updatesDuring(VulkanViewport& viewport, const std::function<void()>& action)
    {
        InstallationDeviceUpdates counter;
        viewport.installEventFilter(&counter);
        action();
        Vantrel::Support::pumpEventsFor(300);
        viewport.removeEventFilter(&counter);
        return counter.count;
    }
};

// A mesh whose terrain is `planVertices` independent fallback vertices.
TerrainMesh compactEstimateMesh(std::uint64_t planVertices, std::uint32_t roads)
{
    TerrainMesh mesh;
    mesh.revision = 8;
    mesh.firstVectorVertex = std::uint32_t(planVertices);
    auto plan = std::make_shared<Vantrel3D::TerrainFallbackPlan>();
    plan->revision = 8;
    plan->vertexCount = planVertices;
    plan->coveredVertices = planVertices;
    mesh.fallbackPlan = plan;
    mesh.fallbackVerticesPlan = plan;
    mesh.fallbackVertices = std::make_shared<const std::vector<Vantrel3D::TerrainVertex>>(planVertices);
    if (roads != 0) {
        mesh.roadVertexCount = roads;
        auto source = std::make_shared<Vantrel3D::TerrainVectorSource>();
        source->revision = 8;
        source->firstVectorVertex = mesh.firstVectorVertex;
        source->roadVertexCount = roads;
        source->vertices.resize(roads);
        mesh.vectorSource = source;
    }
    return mesh;
}

TEST_F(SceneInstallationDeviceTest, CompactEstimateProbesEveryChunk)
{
    VulkanViewport& viewport = shownViewport();
    ASSERT_NE(viewport.device(), VK_NULL_HANDLE);
    ASSERT_EQ(viewport.memory.uploadBufferVertexCount, 58254u);

    // 100,000 triangles: five chunks of 19,418 triangles and one of 2,910.
    std::uint64_t bytes = 1;
    ASSERT_TRUE(viewport.estimateCompactGeometryBytes(compactEstimateMesh(300000, 0), bytes));
    EXPECT_EQ(bytes,
        5 * Vantrel3D::Testing::probedBufferBytes(viewport, 4194288, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) +
            Vantrel3D::Testing::probedBufferBytes(viewport, 628560, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));

    // Roads and buildings are sized as a payload of their own.
    ASSERT_TRUE(viewport.estimateCompactGeometryBytes(compactEstimateMesh(300000, 600), bytes));
    EXPECT_EQ(bytes,
        5 * Vantrel3D::Testing::probedBufferBytes(viewport, 4194288, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) +
            Vantrel3D::Testing::probedBufferBytes(viewport, 628560, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) +
            Vantrel3D::Testing::probedBufferBytes(viewport, 43200, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));

    // One vertex per chunk still means whole triangles.
    viewport.memory.uploadBufferVertexCount = 1;
    ASSERT_TRUE(viewport.estimateCompactGeometryBytes(compactEstimateMesh(6, 0), bytes));
    EXPECT_EQ(bytes, 2 * Vantrel3D::Testing::probedBufferBytes(viewport, 216, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    viewport.memory.uploadBufferVertexCount = 58254;

    struct Case {
        const char* name;
        std::function<void(TerrainMesh&, VulkanViewport&)> spoil;
    };
    const Case cases[] = {
        {"model preview switches", [](TerrainMesh&, VulkanViewport& v) { v.streaming.compactTerrain = false; }},
        {"no vector upload", [](TerrainMesh&, VulkanViewport& v) { v.streaming.vectorUpload = false; }},
        {"plan of another mesh", [](TerrainMesh& m, VulkanViewport&) { m.revision = 9; }},
        {"no plan", [](TerrainMesh& m, VulkanViewport&) { m.fallbackPlan.reset(); }},
        {"vectors nowhere", [](TerrainMesh& m, VulkanViewport&) { m.vectorSource.reset(); }},
        {"plan uncovered", [](TerrainMesh& m, VulkanViewport&) { m.fallbackVertices.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainMesh mesh = compactEstimateMesh(3000, 6);
        const Vantrel3D::ViewportStreamingSwitches switches = viewport.streaming;
        c.spoil(mesh, viewport);
        bytes = 1;
        EXPECT_FALSE(viewport.estimateCompactGeometryBytes(mesh, bytes));
        EXPECT_EQ(bytes, 0u);
        viewport.streaming = switches;
    }
}

TEST_F(SceneInstallationDeviceTest, LoadedSceneIsInstalledWithoutItsDemandableCopies)
{
    Vantrel3D::Testing::SceneInstallationProject project;
    ASSERT_TRUE(project.isValid());
    ASSERT_TRUE(project.write(41, 33));
    QString error;
    auto loaded = project.load(error);
    ASSERT_NE(loaded, nullptr) << error.toStdString();
    const TerrainMesh& prepared = Vantrel3D::LoadedSceneAccess::mutableMesh(*loaded);
    const std::size_t vertexCount = prepared.vertices.size();
    const std::size_t lodCount = prepared.lodVertices.size();
    const std::uint64_t meshRevision = prepared.revision;
    ASSERT_GT(lodCount, 0u);

    VulkanViewport& viewport = shownViewport();
    ASSERT_NE(viewport.device(), VK_NULL_HANDLE);
    int changes = 0;
    viewport.notifications.sceneChanged = [&changes] { ++changes; };
    ASSERT_TRUE(viewport.setLoadedScene(std::move(loaded))) << viewport.memory.memoryMessage.toStdString();
    EXPECT_TRUE(viewport.memory.memoryMessage.isEmpty());
    EXPECT_EQ(viewport.scene.revision, 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(viewport.scene.pendingCpuCopyRelease);
    const TerrainMesh& shown = viewport.scene.mesh;
    EXPECT_EQ(shown.revision, meshRevision);
    EXPECT_TRUE(shown.vertices.empty());
    EXPECT_TRUE(shown.lodVertices.empty());
    ASSERT_TRUE(shown.residentCount);
    EXPECT_EQ(*shown.residentCount, vertexCount);
    ASSERT_TRUE(shown.lodResidentCount);
    EXPECT_EQ(*shown.lodResidentCount, lodCount);
    ASSERT_TRUE(shown.scene);
    EXPECT_EQ(shown.scene->layers.size(), 4u);

    // The released mesh passes admission again through its compact estimate.
    std::uint64_t compact = 0;
    EXPECT_TRUE(viewport.estimateCompactGeometryBytes(shown, compact));
    EXPECT_GT(compact, 0u);
    EXPECT_TRUE(viewport.admitGeometry(shown));

    // clearScene empties it and a later installation clears the pending release.
    viewport.clearScene();
    EXPECT_FALSE(viewport.scene.pendingCpuCopyRelease);
    EXPECT_EQ(viewport.scene.revision, 2u);
    EXPECT_EQ(viewport.scene.mesh.revision, 0u);
}

TEST_F(SceneInstallationDeviceTest, RefusedLoadedSceneLeavesTheShownScene)
{
    Vantrel3D::Testing::SceneInstallationProject project;
    ASSERT_TRUE(project.isValid());
    ASSERT_TRUE(project.write(41, 33));
    QString error;
    auto first = project.load(error);
    ASSERT_NE(first, nullptr) << error.toStdString();
    auto second = project.load(error);
    ASSERT_NE(second, nullptr) << error.toStdString();

    VulkanViewport& viewport = shownViewport();
    ASSERT_TRUE(viewport.setLoadedScene(std::move(first)));
    const std::uint64_t shownRevision = viewport.scene.mesh.revision;
    viewport.selection.ranges = {0};

    // Too little geometry memory: nothing is released and nothing installed.
    viewport.memory.geometryLimit = 1024;
    EXPECT_FALSE(viewport.setLoadedScene(std::move(second)));
    EXPECT_TRUE(viewport.memory.memoryMessage.startsWith(QStringLiteral("Scene requires ")))
        << viewport.memory.memoryMessage.toStdString();
    EXPECT_TRUE(viewport.memory.memoryMessage.endsWith(QStringLiteral("Current scene retained.")));
    EXPECT_EQ(viewport.scene.revision, 1u);
    EXPECT_EQ(viewport.scene.mesh.revision, shownRevision);
    EXPECT_EQ(viewport.selection.ranges.size(), 1u);
    EXPECT_TRUE(viewport.scene.pendingCpuCopyRelease);
}

TEST_F(SceneInstallationDeviceTest, OnlyAnInstallationRequestsARedraw)
{
    VulkanViewport& viewport = shownViewport();
    ASSERT_TRUE(framesStop(viewport));
    EXPECT_EQ(updatesDuring(viewport, [&viewport] { viewport.clearScene(); }), 0);
    EXPECT_EQ(viewport.scene.revision, 0u);

    TerrainMesh mesh;
    mesh.scene = std::make_shared<Vantrel3D::Scene>();
    EXPECT_TRUE(asksForUpdate(viewport, [&viewport, &mesh] { EXPECT_TRUE(viewport.setTerrain(std::move(mesh))); }));
    EXPECT_TRUE(asksForUpdate(viewport, [&viewport] { viewport.clearScene(); }));
    EXPECT_EQ(viewport.scene.revision, 2u);
}

} // namespace
