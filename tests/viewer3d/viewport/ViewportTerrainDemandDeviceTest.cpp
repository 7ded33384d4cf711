#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/TerrainDemandSource.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using Vantrel3D::TerrainDemandPayload;
using Vantrel3D::TerrainDemandSource;
using Vantrel3D::TerrainDemandTicket;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainPacketDemand;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

// Holds every read until its ticket is cancelled (or a bound passes), then
// lets the wrapped source answer the cancelled ticket.
class DemandDeviceSlowSource : public TerrainDemandSource {
public:
    explicit DemandDeviceSlowSource(std::shared_ptr<TerrainDemandSource> inner)
        : m_inner(std::move(inner))
    {
    }
    bool accepts(const TerrainPacketDemand& d) const override { return m_inner->accepts(d); }
    std::uint64_t estimatedBytes(const TerrainPacketDemand& d) const override { return m_inner->estimatedBytes(d); }
    TerrainDemandPayload read(const TerrainDemandTicket& ticket, std::uint64_t budget) const override
    {
        started = true;
        // Until the job is cancelled: destroying the window (at the latest
        // in the fixture's TearDown) does that.
        while (!ticket.cancelled->load())
            QThread::msleep(2);
        sawCancel = ticket.cancelled->load();
        try {
            TerrainDemandPayload payload = m_inner->read(ticket, budget);
            finished = true;
            return payload;
        } catch (...) {
            finished = true;
            throw;
        }
    }

    mutable std::atomic<bool> started{false};
    mutable std::atomic<bool> sawCancel{false};
    mutable std::atomic<bool> finished{false};

private:
    std::shared_ptr<TerrainDemandSource> m_inner;
};

class TerrainDemandDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    // A shown window with a loaded scene of a columns x rows DEM; the
    // prepared mesh's vertex arrays are kept before installation releases
    // them.
    VulkanViewport* showScene(int columns, int rows, int resolution = 512)
    {
        EXPECT_TRUE(m_project.isValid());
        EXPECT_TRUE(m_project.write(columns, rows));
        QString error;
        auto loaded = m_project.load(error, resolution);
        EXPECT_NE(loaded, nullptr) << error.toStdString();
        if (!loaded)
            return nullptr;
        const TerrainMesh& prepared = Vantrel3D::LoadedSceneAccess::mutableMesh(*loaded);
        m_vertices = prepared.vertices;
        m_lodVertices = prepared.lodVertices;
        VulkanViewport& viewport = makeWindow<VulkanViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport, 320, 240)) << "no Vulkan device for the window";
        EXPECT_TRUE(viewport.setLoadedScene(std::move(loaded))) << viewport.memory.memoryMessage.toStdString();
        return &viewport;
    }

    // Above the terrain near its south-west corner, looking north-east.
    static void lookAtCorner(VulkanViewport& viewport, float distance = 0.4f)
    {
        const float height = viewport.profileHeightAt(-0.8f, 0.5f).value_or(0.0f);
        viewport.restoreCamera({35.0f, 50.0f, distance, -0.8f, height, 0.5f});
    }

    void checkDemandedPayloads(int columns, int rows, int resolution, float distance,
                               std::set<std::uint32_t>& kinds);

    Vantrel3D::Testing::SceneInstallationProject m_project;
    std::vector<Vantrel3D::TerrainVertex> m_vertices;
    std::vector<Vantrel3D::TerrainVertex> m_lodVertices;
};

TEST_F(TerrainDemandDeviceTest, DemandedPayloadsEqualTheSourcesRangesWithTheCameraOnACorner)
{
    // A DEM the lattice divides (DEM source) and one it does not (canonical
    // samples), each behind the LOD snapshot source; near and far cameras
    // (from far the coarse ranges are wanted unless the compact fallback
    // geometry already draws them).
    struct Case {
        int columns;
        int rows;
        int resolution;
        float distance;
    };
    const Case cases[] = {{41, 33, 512, 0.4f}, {41, 33, 512, 3.0f}, {100, 80, 64, 0.4f}, {100, 80, 64, 3.0f}};
    std::set<std::uint32_t> kinds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns * 1000 + c.resolution + int(c.distance * 10));
        checkDemandedPayloads(c.columns, c.rows, c.resolution, c.distance, kinds);
        destroyWindows();
    }
    // Fine packets and level-of-detail ranges both came through.
    EXPECT_TRUE(kinds.count(0));
    EXPECT_TRUE(kinds.count(1) || kinds.count(2));
}

void TerrainDemandDeviceTest::checkDemandedPayloads(int columns, int rows, int resolution, float distance,
                                                    std::set<std::uint32_t>& kinds)
{
    VulkanViewport* viewport = showScene(columns, rows, resolution);
    ASSERT_NE(viewport, nullptr);
    const TerrainMesh& mesh = viewport->scene.mesh;
    ASSERT_TRUE(mesh.demandSource);
    ASSERT_TRUE(mesh.vertices.empty());
    ASSERT_FALSE(mesh.lodNodes.empty());
    viewport->streaming.compactFallback = distance < 1.0f;
    // Nothing uploads the ready list here, so demand stops once everything
    // in view is delivered or 64 records wait.
    viewport->streaming.terrainPackets = false;
    lookAtCorner(*viewport, distance);
    std::size_t before = 0;
    QElapsedTimer settled;
    settled.start();
    ASSERT_TRUE(waitFor(
        [&] {
            const std::size_t now = viewport->terrainDemand.ready.size();
            if (now != before || viewport->terrainDemand.job) {
                before = now;
                settled.restart();
            }
            return now > 0 && settled.elapsed() > 500;
        }))
        << viewport->terrainDemand.failureMessage.toStdString();
    EXPECT_TRUE(viewport->terrainDemand.failureMessage.isEmpty())
        << viewport->terrainDemand.failureMessage.toStdString();

    std::size_t compared = 0;
    for (const Vantrel3D::TerrainDemandRuntime::Ready& ready : viewport->terrainDemand.ready) {
        TerrainDemandTicket ticket;
        static_cast<TerrainPacketDemand&>(ticket) = ready.demand;
        ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
        const TerrainDemandPayload direct = mesh.demandSource->read(ticket, 64ull << 20);
        ASSERT_EQ(direct.vertices.size(), ready.vertices.size());
        EXPECT_EQ(std::memcmp(direct.vertices.data(), ready.vertices.data(), direct.vertices.size() * 72), 0);
        // The same range of the mesh as it was loaded.
        const auto& original = ready.demand.kind == 0 ? m_vertices : m_lodVertices;
        ASSERT_LE(std::size_t(ready.demand.first) + ready.demand.count, original.size());
        EXPECT_EQ(std::memcmp(original.data() + ready.demand.first, ready.vertices.data(),
                                  ready.vertices.size() * 72),
                      0);
        EXPECT_EQ(ready.demand.identity, mesh.revision);
        ++compared;
        kinds.insert(ready.demand.kind);
    }
    EXPECT_GT(compared, 0u);
}

TEST_F(TerrainDemandDeviceTest, HiddenWindowResetsEveryTickAndShowingResumes)
{
    VulkanViewport* viewport = showScene(41, 33);
    ASSERT_NE(viewport, nullptr);
    // The ready list is what this test watches: no packet upload takes it.
    viewport->streaming.terrainPackets = false;
    lookAtCorner(*viewport);
    ASSERT_TRUE(waitFor([&] { return !viewport->terrainDemand.ready.empty(); }))
        << viewport->terrainDemand.failureMessage.toStdString();

    viewport->hide();
    ASSERT_TRUE(waitFor([&] { return !viewport->isExposed(); }));
    viewport->tickTerrainDemand();
    EXPECT_TRUE(viewport->terrainDemand.ready.empty());
    EXPECT_EQ(viewport->terrainDemand.meshRevision, 0u);
    // Timer ticks keep it idle.
    Vantrel::Support::pumpEventsFor(300);
    EXPECT_TRUE(viewport->terrainDemand.ready.empty());
    EXPECT_EQ(viewport->terrainDemand.meshRevision, 0u);

    viewport->show();
    EXPECT_TRUE(waitFor([&] { return !viewport->terrainDemand.ready.empty(); }));
}

TEST_F(TerrainDemandDeviceTest, PauseTokensHoldDemandUntilTheLastIsReleased)
{
    VulkanViewport* viewport = showScene(41, 33);
    ASSERT_NE(viewport, nullptr);
    lookAtCorner(*viewport);
    std::shared_ptr<void> first = viewport->holdTerrainDemand();
    std::shared_ptr<void> second = viewport->holdTerrainDemand();
    EXPECT_TRUE(viewport->terrainDemandPaused());
    Vantrel::Support::pumpEventsFor(300);
    EXPECT_FALSE(viewport->terrainDemand.job);
    EXPECT_TRUE(viewport->terrainDemand.ready.empty());

    first.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewport->terrainDemandPaused());
    // The resume of the last token runs a tick at once, which starts a job.
    viewport->demandTimer.stop();
    second.reset();
    EXPECT_TRUE(viewport->terrainDemandPaused());
    EXPECT_TRUE(waitFor([&] { return !viewport->terrainDemandPaused(); }));
    EXPECT_TRUE(viewport->terrainDemand.job || !viewport->terrainDemand.ready.empty());
    viewport->demandTimer.start();
}

TEST_F(TerrainDemandDeviceTest, DestroyingTheWindowDuringASlowReadWaitsForIt)
{
    VulkanViewport* viewport = showScene(41, 33);
    ASSERT_NE(viewport, nullptr);
    lookAtCorner(*viewport);
    auto slow = std::make_shared<DemandDeviceSlowSource>(viewport->scene.mesh.demandSource);
    viewport->scene.mesh.demandSource = slow;
    ASSERT_TRUE(waitFor([&] { return slow->started.load(); }))
        << viewport->terrainDemand.failureMessage.toStdString();
    destroyWindows();
    EXPECT_TRUE(slow->sawCancel.load());
    EXPECT_TRUE(slow->finished.load());
    // The source is no longer shared with a job.
    EXPECT_EQ(slow.use_count(), 1);
}

} // namespace
