#include "viewer3d/viewport/TerrainPacketBuffers.h"

#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "TerrainDemandTestMesh.h"
#include "ViewportTestSupport.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/TerrainDemandSource.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TerrainDemandPlan.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Vantrel3D::FrameUploadBudget;
using Vantrel3D::TerrainDemandRuntime;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainPacketBuffer;
using Vantrel3D::TerrainPacketBuffers;
using Vantrel3D::TerrainPacketDemand;
using Vantrel3D::TerrainVertex;
using Vantrel3D::TerrainRenderer;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

// The packet table driven directly on a window's device; the window shows an
// empty scene, so its own packet channel stays idle.
class PacketBufferDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    void SetUp() override
    {
        VulkanWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_window = &makeWindow<VulkanViewport>();
        ASSERT_TRUE(showAndWaitForDevice(*m_window, 160, 120)) << "no Vulkan device for the window";
        m_mesh = Vantrel3D::Testing::terrainDemandLeafMesh(4);
        m_runtime.meshRevision = m_mesh.revision;
        m_runtime.queue.revision = m_mesh.revision;
        m_budget.limitBytes = UINT64_MAX;
    }

    void TearDown() override
    {
        if (m_window && m_window->device() != VK_NULL_HANDLE) {
            QVulkanDeviceFunctions* f = m_window->vulkanInstance()->deviceFunctions(m_window->device());
            f->vkDeviceWaitIdle(m_window->device());
            for (TerrainPacketBuffer& record : m_buffers.resident) {
                record.frameSlot = -7;
                m_buffers.retiring.push_back(record);
            }
            m_buffers.resident.clear();
            for (TerrainPacketBuffer& record : m_buffers.retiring)
                record.frameSlot = -7;
            m_buffers.releaseRetiring(*m_window, -7);
            EXPECT_EQ(m_buffers.residentBytes, 0u);
        }
        VulkanWindowTest::TearDown();
    }

    // A demand of the test mesh with a payload in the ready list whose bytes
    // tell its vertices apart.
    TerrainPacketDemand addPayload(std::int32_t index, double priority, std::uint32_t count,
                                   std::uint32_t kind = 0, std::uint32_t first = 0)
    {
        TerrainPacketDemand d;
        d.identity = m_mesh.revision;
        d.nodeIndex = index;
        d.rect = QRect(8 * index, 0, 8, 8);
        d.kind = kind;
        d.first = first;
        d.count = count;
        d.screenDistance = priority;
        TerrainDemandRuntime::Ready ready;
        ready.demand = d;
        for (std::uint32_t i = 0; i < count; ++i)
            ready.vertices.push_back(Vantrel3D::Testing::terrainDemandVertex(std::uint32_t(index) * 100000u + i));
        ready.collected = std::chrono::steady_clock::now();
        m_runtime.reserved += std::uint64_t(ready.vertices.capacity()) * sizeof(TerrainVertex);
        m_runtime.ready.push_back(std::move(ready));
        return d;
    }

    std::uint64_t upload(std::uint64_t available = 1ull << 30, std::uint64_t cap = 32ull << 20,
                         std::uint64_t maxCount = 256)
    {
        return Vantrel3D::uploadNextPacket(m_buffers, *m_window, m_mesh, m_runtime.ready, available, cap, maxCount,
                                           0, m_runtime, m_budget);
    }

    // The GPU buffer of a complete packet holds exactly its payload.
    void expectPacketBytes(const TerrainPacketBuffer& record)
    {
        const auto ready = std::find_if(m_runtime.ready.begin(), m_runtime.ready.end(), [&](const auto& r) {
            return r.demand.nodeIndex == record.demand.nodeIndex && r.demand.first == record.demand.first;
        });
        ASSERT_NE(ready, m_runtime.ready.end());
        ASSERT_TRUE(record.complete());
        ASSERT_EQ(record.mapped, nullptr);
        QVulkanDeviceFunctions* f = m_window->vulkanInstance()->deviceFunctions(m_window->device());
        void* mapped = nullptr;
        ASSERT_EQ(f->vkMapMemory(m_window->device(), record.memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
        EXPECT_EQ(std::memcmp(mapped, ready->vertices.data(), record.payloadBytes()), 0);
        f->vkUnmapMemory(m_window->device(), record.memory);
    }

    VulkanViewport* m_window = nullptr;
    TerrainMesh m_mesh;
    TerrainDemandRuntime m_runtime;
    TerrainPacketBuffers m_buffers;
    FrameUploadBudget m_budget;
};

TEST_F(PacketBufferDeviceTest, DesiredPayloadsUploadMostImportantFirstWithTheirBaseVertex)
{
    // Demand 1 (kind 2, a coarse range) is more important than demand 0;
    // demand 2 has no payload yet.
    const TerrainPacketDemand fine = addPayload(0, 5.0, 6);
    const TerrainPacketDemand coarse = addPayload(1, 1.0, 3, 2, 9);
    m_buffers.acceptDemand(fine);
    m_buffers.acceptDemand(coarse);
    TerrainPacketDemand waiting = fine;
    waiting.nodeIndex = 2;
    waiting.screenDistance = 0.5;
    m_buffers.acceptDemand(waiting);

    const std::uint64_t first = upload();
    EXPECT_EQ(first, Vantrel3D::Testing::probedBufferBytes(*m_window, 3 * 72, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    ASSERT_EQ(m_buffers.resident.size(), 1u);
    EXPECT_EQ(m_buffers.resident[0].demand.nodeIndex, 1);
    EXPECT_EQ(m_buffers.resident[0].baseVertex, 9u + Vantrel3D::terrainVertexCount(m_mesh));
    EXPECT_EQ(m_buffers.residentBytes, first);
    expectPacketBytes(m_buffers.resident[0]);

    EXPECT_GT(upload(), 0u);
    ASSERT_EQ(m_buffers.resident.size(), 2u);
    EXPECT_EQ(m_buffers.resident[1].baseVertex, 0u);
    expectPacketBytes(m_buffers.resident[1]);
    // Both complete: nothing more to do.
    EXPECT_EQ(upload(), 0u);
    EXPECT_EQ(m_buffers.packetsCompleted, 2u);
    EXPECT_EQ(m_buffers.buffersMapped, 2u);

    for (const TerrainPacketBuffer& record : m_buffers.resident)
        Vantrel3D::markPacketResident(m_runtime, record.demand, record.priority);
    EXPECT_TRUE(m_runtime.ready.empty());
    EXPECT_EQ(m_runtime.reserved, 0u);
    EXPECT_EQ(m_runtime.resident.size(), 2u);
}

TEST_F(PacketBufferDeviceTest, PayloadsThatCannotBeUsedAreSkipped)
{
    struct Case {
        const char* name;
        std::uint64_t identity;
        std::uint32_t payloadCount;
        std::uint64_t cap;
        std::uint64_t maxCount;
    };
    const Case cases[] = {
        {"another mesh revision", 6, 6, 32ull << 20, 256},
        {"payload count differs", 7, 5, 32ull << 20, 256},
        {"over the byte cap", 7, 6, 6 * 72 - 1, 256},
        {"no byte cap", 7, 6, 0, 256},
        {"no packets allowed", 7, 6, 32ull << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_runtime.ready.clear();
        m_buffers.desired.clear();
        TerrainPacketDemand d = addPayload(0, 1.0, 6);
        m_runtime.ready.back().demand.identity = c.identity;
        m_runtime.ready.back().vertices.resize(c.payloadCount);
        d.identity = c.identity;
        m_buffers.acceptDemand(d);
        EXPECT_EQ(upload(1ull << 30, c.cap, c.maxCount), 0u);
        EXPECT_TRUE(m_buffers.resident.empty());
    }
}

TEST_F(PacketBufferDeviceTest, ACopyCutByTheFrameBudgetContinuesAtItsOffset)
{
    const TerrainPacketDemand d = addPayload(3, 1.0, 64);
    m_buffers.acceptDemand(d);
    m_budget = FrameUploadBudget{1000, 0, 0};
    EXPECT_GT(upload(), 0u);
    ASSERT_EQ(m_buffers.resident.size(), 1u);
    EXPECT_EQ(m_buffers.resident[0].copiedBytes, 1000u);
    EXPECT_NE(m_buffers.resident[0].mapped, nullptr);
    EXPECT_EQ(m_budget.deferrals, 1u);
    // The budget is spent: the next step only counts a deferral.
    EXPECT_EQ(upload(), 0u);
    EXPECT_EQ(m_budget.deferrals, 2u);

    // Later frames continue where the copy stopped; no second buffer.
    int frames = 0;
    while (!m_buffers.resident[0].complete() && frames < 10) {
        m_budget = FrameUploadBudget{1000, 0, 0};
        EXPECT_EQ(upload(), 0u);
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    ASSERT_EQ(m_buffers.resident.size(), 1u);
    EXPECT_EQ(m_buffers.buffersMapped, 1u);
    expectPacketBytes(m_buffers.resident[0]);
}

TEST_F(PacketBufferDeviceTest, WithAFullTableOnlyAClearMarginEvicts)
{
    // 256 resident packets of priority 1 .. 19, and one at 28.
    for (int i = 0; i < 256; ++i) {
        const TerrainPacketDemand d = addPayload(i, i == 200 ? 28.0 : 1.0 + double(i % 19), 3, 0, 3 * i);
        m_buffers.acceptDemand(d);
    }
    for (int i = 0; i < 256; ++i)
        upload();
    ASSERT_EQ(m_buffers.resident.size(), 256u);
    for (const TerrainPacketBuffer& record : m_buffers.resident)
        Vantrel3D::markPacketResident(m_runtime, record.demand, record.priority);
    const std::size_t least = m_buffers.leastImportantPacket();
    ASSERT_EQ(m_buffers.resident[least].demand.nodeIndex, 200);

    // 1.25 x 16 + 8 = 28: not beyond the margin.
    m_buffers.desired.clear();
    TerrainPacketDemand near = addPayload(300, 16.0, 3, 0, 900);
    m_buffers.acceptDemand(near);
    EXPECT_EQ(upload(), 0u);
    EXPECT_EQ(m_buffers.roomEvictions, 0u);
    EXPECT_EQ(m_buffers.resident.size(), 256u);

    // 1.25 x 15.5 + 8 = 27.375: the packet of priority 28 goes.
    m_buffers.desired.clear();
    near.screenDistance = 15.5;
    m_runtime.ready.back().demand.screenDistance = 15.5;
    m_buffers.acceptDemand(near);
    const TerrainPacketDemand evicted = m_buffers.resident[least].demand;
    EXPECT_EQ(upload(), 0u);
    EXPECT_EQ(m_buffers.roomEvictions, 1u);
    ASSERT_EQ(m_buffers.retiring.size(), 1u);
    EXPECT_EQ(m_buffers.retiring[0].demand.nodeIndex, 200);
    EXPECT_FALSE(m_runtime.queue.isKnown(evicted));
    EXPECT_EQ(m_runtime.resident.size(), 255u);

    // The retiring buffer still counts: wait for it rather than evict more.
    EXPECT_EQ(upload(), 0u);
    EXPECT_EQ(m_buffers.roomEvictions, 1u);
    // Its slot came back: room for the new packet.
    const std::uint64_t residentBefore = m_buffers.residentBytes;
    const std::uint64_t freed = m_buffers.releaseRetiring(*m_window, 0);
    EXPECT_GT(freed, 0u);
    EXPECT_EQ(m_buffers.residentBytes, residentBefore - freed);
    EXPECT_GT(upload(), 0u);
    EXPECT_EQ(m_buffers.resident.back().demand.nodeIndex, 300);
    EXPECT_EQ(m_buffers.resident.size(), 256u);
}

TEST_F(PacketBufferDeviceTest, RetiringBuffersAreFreedWhenTheirSlotComesBackOrNeverFilled)
{
    for (int i = 0; i < 3; ++i)
        m_buffers.acceptDemand(addPayload(i, double(i), 64, 0, 64 * std::uint32_t(i)));
    m_budget = FrameUploadBudget{UINT64_MAX, 0, 0};
    upload();
    upload();
    m_budget = FrameUploadBudget{100, 0, 0};
    upload();
    ASSERT_EQ(m_buffers.resident.size(), 3u);
    EXPECT_FALSE(m_buffers.resident[2].complete());
    m_buffers.retirePacket(2, 1, m_runtime);
    m_buffers.retirePacket(1, 1, m_runtime);
    m_buffers.retirePacket(0, 2, m_runtime);
    const std::uint64_t each = m_buffers.retiring[0].bytes;

    // Slot 0: only the incomplete one, still mapped, goes.
    EXPECT_EQ(m_buffers.releaseRetiring(*m_window, 0), each);
    EXPECT_EQ(m_buffers.unmapsOnRelease, 1u);
    ASSERT_EQ(m_buffers.retiring.size(), 2u);
    EXPECT_EQ(m_buffers.releaseRetiring(*m_window, 1), each);
    ASSERT_EQ(m_buffers.retiring.size(), 1u);
    EXPECT_EQ(m_buffers.retiring[0].demand.nodeIndex, 0);
    EXPECT_EQ(m_buffers.releaseRetiring(*m_window, 2), each);
    EXPECT_EQ(m_buffers.residentBytes, 0u);
}

// The packet channel inside the frame loop of a window showing a loaded
// scene, with the terrain demand runtime feeding it.
class PacketChannelViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = static_cast<TerrainRenderer*>(VulkanViewport::createRenderer());
        return renderer;
    }
    TerrainRenderer* renderer = nullptr;
};

class PacketChannelDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    PacketChannelViewport* showScene(int columns, int rows)
    {
        EXPECT_TRUE(m_project.isValid());
        EXPECT_TRUE(m_project.write(columns, rows));
        QString error;
        auto loaded = m_project.load(error, 512);
        EXPECT_NE(loaded, nullptr) << error.toStdString();
        if (!loaded)
            return nullptr;
        auto& viewport = makeWindow<PacketChannelViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport, 320, 240)) << "no Vulkan device for the window";
        EXPECT_TRUE(viewport.setLoadedScene(std::move(loaded))) << viewport.memory.memoryMessage.toStdString();
        return &viewport;
    }

    // Above the terrain near its south-west corner, looking north-east.
    static void lookAtCorner(VulkanViewport& viewport, float distance = 0.4f)
    {
        const float height = viewport.profileHeightAt(-0.8f, 0.5f).value_or(0.0f);
        viewport.restoreCamera({35.0f, 50.0f, distance, -0.8f, height, 0.5f});
        viewport.requestUpdate();
    }

    // Waits until at least `count` complete packets are resident and reported.
    static bool waitForResidentPackets(PacketChannelViewport& viewport, std::size_t count)
    {
        return waitFor(
            [&] {
                const auto& resident = viewport.renderer->packets.resident;
                const auto complete = std::count_if(resident.begin(), resident.end(),
                                                    [](const TerrainPacketBuffer& r) { return r.complete(); });
                return std::size_t(complete) >= count && viewport.terrainDemand.resident.size() >= count;
            });
    }

    Vantrel3D::Testing::SceneInstallationProject m_project;
};

TEST_F(PacketChannelDeviceTest, DemandedPacketsBecomeResidentWithTheSourcesBytes)
{
    PacketChannelViewport* viewport = showScene(41, 33);
    ASSERT_NE(viewport, nullptr);
    ASSERT_NE(viewport->renderer, nullptr);
    lookAtCorner(*viewport);
    ASSERT_TRUE(waitForResidentPackets(*viewport, 3))
        << viewport->terrainDemand.failureMessage.toStdString() << " resident "
        << viewport->renderer->packets.resident.size() << " reported " << viewport->terrainDemand.resident.size()
        << " ready " << viewport->terrainDemand.ready.size() << " desired " << viewport->renderer->packets.desired.size()
        << " job " << bool(viewport->terrainDemand.job) << " incomplete "
        << viewport->renderer->packets.incompletePackets() << " frames " << viewport->diagnostics.completedFrames;

    const TerrainMesh& mesh = viewport->scene.mesh;
    const TerrainPacketBuffers& packets = viewport->renderer->packets;
    QVulkanDeviceFunctions* f = viewport->vulkanInstance()->deviceFunctions(viewport->device());
    std::size_t compared = 0;
    for (const TerrainPacketBuffer& record : packets.resident) {
        if (!record.complete())
            continue;
        Vantrel3D::TerrainDemandTicket ticket;
        static_cast<TerrainPacketDemand&>(ticket) = record.demand;
        ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
        const Vantrel3D::TerrainDemandPayload direct = mesh.demandSource->read(ticket, 64ull << 20);
        ASSERT_EQ(direct.vertices.size(), record.vertexCount);
        void* mapped = nullptr;
        ASSERT_EQ(f->vkMapMemory(viewport->device(), record.memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
        EXPECT_EQ(std::memcmp(mapped, direct.vertices.data(), record.payloadBytes()), 0);
        f->vkUnmapMemory(viewport->device(), record.memory);
        const std::uint64_t base = record.demand.first
            + (record.demand.kind != 0 ? Vantrel3D::terrainVertexCount(mesh) : 0);
        EXPECT_EQ(record.baseVertex, base);
        // Reported: resident in the runtime, never demanded again.
        EXPECT_TRUE(viewport->terrainDemand.queue.isKnown(record.demand));
        ++compared;
    }
    EXPECT_GE(compared, 3u);
    EXPECT_LE(packets.residentBytes, viewport->memory.geometryBytes);
    EXPECT_EQ(viewport->terrainPackets.completedPackets, packets.packetsCompleted);
    EXPECT_GT(viewport->terrainDemand.deliveredPackets, 0u);
}

TEST_F(PacketChannelDeviceTest, UnseenPacketsRetireTheSameFrameAndAreDemandedAgain)
{
    PacketChannelViewport* viewport = showScene(41, 33);
    ASSERT_NE(viewport, nullptr);
    lookAtCorner(*viewport);
    ASSERT_TRUE(waitForResidentPackets(*viewport, 2)) << viewport->terrainDemand.failureMessage.toStdString();
    TerrainRenderer& renderer = *viewport->renderer;
    std::vector<TerrainPacketDemand> before;
    for (const TerrainPacketBuffer& record : renderer.packets.resident)
        before.push_back(record.demand);

    // Close to the opposite corner, looking away: the packets of the first
    // corner are not seen any more, and one channel run retires them.
    const float height = viewport->profileHeightAt(0.8f, -0.5f).value_or(0.0f);
    viewport->restoreCamera({215.0f, 50.0f, 0.4f, 0.8f, height, -0.5f});
    const std::uint64_t dropsBefore = renderer.packets.unseenDrops;
    renderer.uploadChannel(2);
    std::size_t retired = 0;
    for (const TerrainPacketDemand& demand : before) {
        const bool stillResident =
            std::any_of(renderer.packets.resident.begin(), renderer.packets.resident.end(),
                        [&](const TerrainPacketBuffer& r) {
                            return Vantrel3D::terrainDemandKey(r.demand) == Vantrel3D::terrainDemandKey(demand);
                        });
        if (stillResident)
            continue;
        ++retired;
        EXPECT_FALSE(viewport->terrainDemand.queue.isKnown(demand));
        EXPECT_TRUE(std::none_of(viewport->terrainDemand.resident.begin(), viewport->terrainDemand.resident.end(),
                                 [&](const TerrainPacketDemand& r) {
                                     return Vantrel3D::terrainDemandKey(r) == Vantrel3D::terrainDemandKey(demand);
                                 }));
    }
    EXPECT_GT(retired, 0u);
    EXPECT_EQ(renderer.packets.unseenDrops, dropsBefore + retired);
    EXPECT_GE(renderer.packets.retiring.size(), retired);

    // Back at the corner, the same packets are demanded and resident again;
    // the retired buffers were freed on the way.
    lookAtCorner(*viewport);
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(before.begin(), before.end(), [&](const TerrainPacketDemand& demand) {
                return std::any_of(renderer.packets.resident.begin(), renderer.packets.resident.end(),
                                   [&](const TerrainPacketBuffer& r) {
                                       return r.complete()
                                           && Vantrel3D::terrainDemandKey(r.demand)
                                           == Vantrel3D::terrainDemandKey(demand);
                                   });
            });
        }))
        << viewport->terrainDemand.failureMessage.toStdString();
    EXPECT_TRUE(waitFor([&] { return renderer.packets.retiring.empty(); }));
}

TEST_F(PacketChannelDeviceTest, LoweredGeometryBudgetTrimsTheLeastImportantFirst)
{
    PacketChannelViewport* viewport = showScene(41, 33);
    ASSERT_NE(viewport, nullptr);
    lookAtCorner(*viewport);
    ASSERT_TRUE(waitForResidentPackets(*viewport, 3)) << viewport->terrainDemand.failureMessage.toStdString();
    TerrainRenderer& renderer = *viewport->renderer;

    // One byte less than what scene geometry holds now.
    viewport->memory.geometryLimit = viewport->memory.geometryBytes - 1;
    const std::size_t residentBefore = renderer.packets.resident.size();
    const std::size_t retiringBefore = renderer.packets.retiring.size();
    renderer.uploadChannel(2);
    EXPECT_GE(renderer.packets.trimEvictions, 1u);
    ASSERT_LT(renderer.packets.resident.size(), residentBefore);
    ASSERT_GT(renderer.packets.retiring.size(), retiringBefore);
    double kept = 0.0;
    for (const TerrainPacketBuffer& record : renderer.packets.resident)
        kept = std::max(kept, record.priority);
    for (std::size_t i = retiringBefore; i < renderer.packets.retiring.size(); ++i)
        EXPECT_GE(renderer.packets.retiring[i].priority, kept);
    EXPECT_EQ(viewport->terrainPackets.trimEvictions, renderer.packets.trimEvictions);
}

TEST_F(PacketChannelDeviceTest, SceneResetWithPacketsInFlightFreesThemWithTheirSlots)
{
    PacketChannelViewport* viewport = showScene(41, 33);
    ASSERT_NE(viewport, nullptr);
    lookAtCorner(*viewport);
    ASSERT_TRUE(waitForResidentPackets(*viewport, 2)) << viewport->terrainDemand.failureMessage.toStdString();
    TerrainRenderer& renderer = *viewport->renderer;
    const std::uint64_t completedFrames = viewport->diagnostics.completedFrames;
    // Frames keep coming while the new scene installs.
    ASSERT_TRUE(waitFor([&] {
        viewport->requestUpdate();
        return viewport->diagnostics.completedFrames >= completedFrames + 2;
    }));

    QString error;
    ASSERT_TRUE(m_project.write(30, 20));
    auto next = m_project.load(error, 512);
    ASSERT_NE(next, nullptr) << error.toStdString();
    ASSERT_TRUE(viewport->setLoadedScene(std::move(next)));
    viewport->requestUpdate();
    ASSERT_TRUE(waitFor([&] { return viewport->geometryUpload.uploadedRevision == viewport->scene.revision; }));
    // The old scene's packets left with the reset; the runtime forgot them.
    for (const TerrainPacketBuffer& record : renderer.packets.resident)
        EXPECT_EQ(record.demand.identity, viewport->scene.mesh.revision);
    for (const TerrainPacketDemand& demand : viewport->terrainDemand.resident)
        EXPECT_EQ(demand.identity, viewport->scene.mesh.revision);
    // Released geometry waits for its slots only for a few frames.
    lookAtCorner(*viewport);
    EXPECT_TRUE(waitFor([&] {
        viewport->requestUpdate();
        return viewport->geometryUpload.retiredBufferBytes == 0;
    }));
    EXPECT_EQ(validationErrors(), 0);

    // A reset outside any frame, after the device went idle, frees at once.
    ASSERT_TRUE(waitForResidentPackets(*viewport, 1)) << viewport->terrainDemand.failureMessage.toStdString();
    destroyWindows();
}

} // namespace
