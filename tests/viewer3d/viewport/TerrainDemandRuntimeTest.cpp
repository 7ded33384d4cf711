#include "viewer3d/viewport/TerrainDemandRuntime.h"

#include "TerrainDemandTestMesh.h"
#include "ViewportTestSupport.h"
#include "viewer3d/scene/TerrainDemandSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

using Vantrel3D::TerrainDemandPayload;
using Vantrel3D::TerrainDemandRuntime;
using Vantrel3D::TerrainDemandTicket;
using Vantrel3D::TerrainDemandView;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainPacketDemand;
using Vantrel3D::TerrainVertex;
using Vantrel3D::Testing::terrainDemandCamera;
using Vantrel3D::Testing::terrainDemandLeafMesh;
using Vantrel3D::Testing::waitFor;

// Serves fine packets from a copy of the full-detail vertices, with switches
// for the faults a real source may show.
class RuntimeTestSource : public Vantrel3D::TerrainDemandSource {
public:
    explicit RuntimeTestSource(std::vector<TerrainVertex> vertices)
        : m_vertices(std::move(vertices))
    {
    }

    bool accepts(const TerrainPacketDemand& demand) const override { return demand.kind == 0; }
    std::uint64_t estimatedBytes(const TerrainPacketDemand& demand) const override
    {
        return std::uint64_t(std::int64_t(demand.count) * 72 + estimateExtra.load());
    }
    TerrainDemandPayload read(const TerrainDemandTicket& ticket, std::uint64_t budgetBytes) const override
    {
        ++reads;
        lastBudget = budgetBytes;
        started = true;
        if (slow) {
            // Until the test lets go or the runtime cancels (its destructor does).
            while (!ticket.cancelled->load() && slow)
                QThread::msleep(1);
            sawCancel = ticket.cancelled->load();
            ticket.throwIfCancelled();
        }
        if (throwOdd)
            throw 42;
        TerrainDemandPayload payload;
        payload.identity = ticket.identity;
        payload.nodeIndex = ticket.nodeIndex;
        payload.rect = ticket.rect;
        payload.kind = wrongKind ? 1 : ticket.kind;
        payload.vertices.reserve(ticket.count + (overCapacity ? 1000 : 0));
        payload.vertices.insert(payload.vertices.end(), m_vertices.begin() + ticket.first,
                                m_vertices.begin() + ticket.first + ticket.count);
        return payload;
    }

    std::atomic<int> estimateExtra{0};
    std::atomic<bool> slow{false};
    std::atomic<bool> overCapacity{false};
    std::atomic<bool> wrongKind{false};
    std::atomic<bool> throwOdd{false};
    mutable std::atomic<int> reads{0};
    mutable std::atomic<std::uint64_t> lastBudget{0};
    mutable std::atomic<bool> started{false};
    mutable std::atomic<bool> sawCancel{false};

private:
    std::vector<TerrainVertex> m_vertices;
};

// A mesh whose full-detail vertices were given back to its source, and the
// runtime that demands them for a fixed camera at threshold 0.
struct RuntimeTestRig {
    explicit RuntimeTestRig(int leaves, bool released = true)
        : mesh(terrainDemandLeafMesh(leaves, 7, 0.04f))
    {
        source = std::make_shared<RuntimeTestSource>(mesh.vertices);
        if (released) {
            mesh.residentCount = mesh.vertices.size();
            mesh.vertices.clear();
        } else {
            source.reset();
        }
        view.viewProjection = terrainDemandCamera();
        view.viewportSize = QSize(800, 600);
        view.lodThreshold = 0.0f;
        runtime.completionCallback = [this] { ++completions; };
    }

    void tick()
    {
        runtime.source = source;
        runtime.tick(mesh, sceneRevision, view, budget);
    }
    bool waitForJob()
    {
        return waitFor([this] { return !runtime.job || runtime.job->done.load(); });
    }
    // Ticks until nothing is running after a tick, at most `rounds` times.
    void drain(int rounds = 200)
    {
        for (int i = 0; i < rounds; ++i) {
            tick();
            if (!runtime.job)
                return;
            ASSERT_TRUE(waitForJob());
        }
    }

    TerrainMesh mesh;
    std::shared_ptr<RuntimeTestSource> source;
    TerrainDemandView view;
    TerrainDemandRuntime runtime;
    std::uint32_t sceneRevision = 1;
    std::uint64_t budget = 8388608;
    int completions = 0;
};

TEST(TerrainDemandRuntime, CollectsPayloadsFromTheSourceOneJobAtATime)
{
    RuntimeTestRig rig(3);
    std::vector<std::uint64_t> reservations;
    std::weak_ptr<void> firstToken;
    rig.runtime.reservationHook = [&](std::uint64_t bytes) {
        reservations.push_back(bytes);
        auto token = std::make_shared<int>(0);
        if (firstToken.expired() && reservations.size() == 1)
            firstToken = token;
        return std::shared_ptr<void>(token);
    };
    rig.source->estimateExtra = 100;

    rig.tick();
    ASSERT_TRUE(rig.runtime.job);
    EXPECT_FALSE(firstToken.expired());
    ASSERT_TRUE(rig.waitForJob());
    EXPECT_TRUE(waitFor([&] { return rig.completions == 1; }));
    rig.tick();
    ASSERT_EQ(rig.runtime.ready.size(), 1u);
    EXPECT_EQ(rig.runtime.readyCounter, 1u);
    EXPECT_EQ(rig.runtime.reserved, 6u * 72u);
    // The collected job gave its reservation back once the worker task let
    // go of it too (just after posting its report).
    EXPECT_TRUE(waitFor([&] { return firstToken.expired(); }));
    EXPECT_EQ(rig.source->lastBudget.load(), 6u * 72u + 100u);

    rig.drain();
    ASSERT_EQ(rig.runtime.ready.size(), 3u);
    EXPECT_EQ(rig.source->reads.load(), 3);
    EXPECT_EQ(reservations, std::vector<std::uint64_t>(3, 6u * 72u + 100u));
    for (const TerrainDemandRuntime::Ready& ready : rig.runtime.ready) {
        EXPECT_EQ(ready.demand.kind, 0u);
        ASSERT_EQ(ready.vertices.size(), 6u);
        const TerrainVertex expected = Vantrel3D::Testing::terrainDemandVertex(ready.demand.first);
        EXPECT_EQ(std::memcmp(&ready.vertices[0], &expected, sizeof(TerrainVertex)), 0);
    }
    EXPECT_TRUE(rig.runtime.failureMessage.isEmpty());
    // Everything delivered: later ticks start nothing.
    rig.tick();
    EXPECT_FALSE(rig.runtime.job);
    EXPECT_EQ(rig.source->reads.load(), 3);
}

TEST(TerrainDemandRuntime, LocalRangesAreCutOnTheGuiThreadWithoutASource)
{
    RuntimeTestRig rig(2, false);
    rig.drain();
    ASSERT_EQ(rig.runtime.ready.size(), 2u);
    for (const TerrainDemandRuntime::Ready& ready : rig.runtime.ready)
        EXPECT_EQ(std::memcmp(ready.vertices.data(), rig.mesh.vertices.data() + ready.demand.first, 6 * 72), 0);
}

TEST(TerrainDemandRuntime, CapacityAndBudgetBoundWhatIsPlanned)
{
    RuntimeTestRig rig(2);
    rig.runtime.capacityHook = [] { return std::optional<std::uint64_t>(6 * 72 - 1); };
    rig.tick();
    EXPECT_FALSE(rig.runtime.job);
    rig.runtime.capacityHook = [] { return std::optional<std::uint64_t>(6 * 72); };
    rig.tick();
    EXPECT_TRUE(rig.runtime.job);
    ASSERT_TRUE(rig.waitForJob());
    rig.tick();
    ASSERT_TRUE(rig.waitForJob());

    // A source that would reserve less than the payload it must hold.
    RuntimeTestRig small(2);
    small.source->estimateExtra = -1;
    try {
        small.tick();
        ADD_FAILURE() << "expected a failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Terrain source reservation excludes output");
    }
}

TEST(TerrainDemandRuntime, CameraMoveCancelsTheRunningJobWithoutAFailure)
{
    RuntimeTestRig rig(2);
    rig.source->slow = true;
    rig.tick();
    ASSERT_TRUE(rig.runtime.job);
    const auto flag = rig.runtime.job->ticket.cancelled;
    ASSERT_TRUE(waitFor([&] { return rig.source->started.load(); }));

    rig.view.viewProjection.translate(0.01f, 0.0f, 0.0f);
    rig.tick();
    rig.source->slow = false;
    EXPECT_TRUE(flag->load());
    ASSERT_TRUE(rig.runtime.job);
    // The cancelled job holds its place until a tick collects it (unless it
    // already ended within that same tick).
    if (rig.runtime.job->ticket.cancelled == flag) {
        ASSERT_TRUE(rig.waitForJob());
        EXPECT_EQ(rig.runtime.job->error, QStringLiteral("Terrain demand cancelled"));
        rig.tick();
    }
    EXPECT_TRUE(rig.source->sawCancel.load());
    EXPECT_TRUE(rig.runtime.failureMessage.isEmpty());
    EXPECT_TRUE(rig.runtime.ready.empty());
    // The new view plans again at once.
    ASSERT_TRUE(rig.runtime.job);
    EXPECT_NE(rig.runtime.job->ticket.cancelled, flag);
    rig.drain();
    EXPECT_EQ(rig.runtime.ready.size(), 2u);
}

TEST(TerrainDemandRuntime, PayloadFaultsBlockFurtherJobsUntilARebase)
{
    struct Case {
        const char* name;
        std::function<void(RuntimeTestSource&)> fault;
        QString message;
    };
    const Case cases[] = {
        {"capacity", [](RuntimeTestSource& s) { s.overCapacity = true; },
         QStringLiteral("Terrain source exceeded reservation")},
        {"kind", [](RuntimeTestSource& s) { s.wrongKind = true; }, QStringLiteral("Terrain packet identity mismatch")},
        {"odd", [](RuntimeTestSource& s) { s.throwOdd = true; }, QStringLiteral("Unexpected terrain source failure.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeTestRig rig(3);
        c.fault(*rig.source);
        rig.tick();
        ASSERT_TRUE(rig.waitForJob());
        rig.tick();
        EXPECT_EQ(rig.runtime.failureMessage, c.message);
        EXPECT_FALSE(rig.runtime.job);
        EXPECT_TRUE(rig.runtime.ready.empty());
        for (int i = 0; i < 3; ++i)
            rig.tick();
        EXPECT_FALSE(rig.runtime.job);
        EXPECT_EQ(rig.source->reads.load(), 1);

        // Another budget alone is no rebase; another camera is: the message
        // goes and planning resumes.
        rig.budget -= 1;
        rig.tick();
        EXPECT_EQ(rig.runtime.failureMessage, c.message);
        rig.view.heightScale = 1.5f;
        rig.source = std::make_shared<RuntimeTestSource>(terrainDemandLeafMesh(3, 7, 0.04f).vertices);
        rig.tick();
        EXPECT_TRUE(rig.runtime.failureMessage.isEmpty());
        EXPECT_TRUE(rig.runtime.job);
        ASSERT_TRUE(rig.waitForJob());
    }
}

TEST(TerrainDemandRuntime, SixtyFourReadyRecordsStopPlanning)
{
    RuntimeTestRig rig(70, false);
    rig.drain(100);
    EXPECT_EQ(rig.runtime.ready.size(), 64u);
    EXPECT_EQ(rig.runtime.readyCounter, 64u);
    rig.tick();
    EXPECT_FALSE(rig.runtime.job);

    // Uploading one makes room for one more.
    const TerrainPacketDemand uploaded = rig.runtime.ready.front().demand;
    rig.runtime.packetUploaded(uploaded);
    EXPECT_EQ(rig.runtime.ready.size(), 63u);
    EXPECT_EQ(rig.runtime.reserved, 63u * 6u * 72u);
    ASSERT_EQ(rig.runtime.resident.size(), 1u);
    rig.drain();
    EXPECT_EQ(rig.runtime.ready.size(), 64u);

    // A budget below what the ready list holds drops it; what is resident
    // stays known.
    rig.budget = 1000;
    rig.tick();
    EXPECT_EQ(rig.runtime.resident.size(), 1u);
    EXPECT_LE(rig.runtime.reserved, 1000u);
    rig.drain();
    EXPECT_EQ(rig.runtime.ready.size(), 2u);
    for (const TerrainDemandRuntime::Ready& ready : rig.runtime.ready)
        EXPECT_NE(ready.demand.nodeIndex, uploaded.nodeIndex);

    // Evicted again: wanted again once the ready list makes room.
    rig.runtime.packetEvicted(uploaded);
    EXPECT_TRUE(rig.runtime.resident.empty());
    rig.runtime.packetUploaded(rig.runtime.ready.front().demand);
    rig.drain();
    bool demandedAgain = false;
    for (const TerrainDemandRuntime::Ready& ready : rig.runtime.ready)
        demandedAgain = demandedAgain || ready.demand.nodeIndex == uploaded.nodeIndex;
    EXPECT_TRUE(demandedAgain);
}

TEST(TerrainDemandRuntime, AnExceptionAfterTheTicketResetsAndTheNextPlanStarts)
{
    RuntimeTestRig rig(2);
    bool fail = true;
    rig.runtime.reservationHook = [&](std::uint64_t) -> std::shared_ptr<void> {
        if (fail)
            throw std::runtime_error("host refused");
        return std::make_shared<int>(1);
    };
    EXPECT_THROW(rig.tick(), std::runtime_error);
    EXPECT_TRUE(rig.runtime.queue.inFlight);
    // What the viewport does with a failed tick.
    rig.runtime.reset();
    rig.runtime.failureMessage = QStringLiteral("host refused");
    EXPECT_FALSE(rig.runtime.queue.inFlight);
    fail = false;
    rig.tick();
    EXPECT_TRUE(rig.runtime.failureMessage.isEmpty());
    EXPECT_TRUE(rig.runtime.job);
    rig.drain();
    EXPECT_EQ(rig.runtime.ready.size(), 2u);
}

TEST(TerrainDemandRuntime, MeshWithoutRevisionOrNodesStaysIdle)
{
    RuntimeTestRig rig(2);
    rig.drain();
    ASSERT_EQ(rig.runtime.ready.size(), 2u);
    TerrainMesh empty;
    rig.runtime.tick(empty, 1, rig.view, rig.budget);
    EXPECT_TRUE(rig.runtime.ready.empty());
    EXPECT_EQ(rig.runtime.meshRevision, 0u);
    EXPECT_FALSE(rig.runtime.job);
    TerrainMesh unnumbered = terrainDemandLeafMesh(2, 0);
    rig.runtime.tick(unnumbered, 1, rig.view, rig.budget);
    EXPECT_FALSE(rig.runtime.job);
}

TEST(TerrainDemandRuntime, DestructionDuringASlowReadCancelsAndWaits)
{
    RuntimeTestRig rig(2);
    rig.source->slow = true;
    auto runtime = std::make_unique<TerrainDemandRuntime>();
    runtime->source = rig.source;
    runtime->tick(rig.mesh, 1, rig.view, rig.budget);
    ASSERT_TRUE(runtime->job);
    std::weak_ptr<TerrainDemandRuntime::Job> job = runtime->job;
    ASSERT_TRUE(waitFor([&] { return rig.source->started.load(); }));
    runtime.reset();
    EXPECT_TRUE(rig.source->sawCancel.load());
    // The worker gave its job back before the pool finished.
    EXPECT_TRUE(job.expired());
    // The queued completion report of the destroyed runtime does nothing.
    QCoreApplication::processEvents();
}

} // namespace
