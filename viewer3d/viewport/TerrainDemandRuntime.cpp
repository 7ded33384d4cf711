#include "viewer3d/viewport/TerrainDemandRuntime.h"

#include "viewer3d/scene/TerrainDemandSource.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TerrainLocalPayload.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kRuntimeVertexBytes = sizeof(TerrainVertex);
constexpr std::uint64_t kTicketBudgetBytes = 8388608;
constexpr std::size_t kReadyLimit = 64;

bool sameTicket(const TerrainDemandTicket& a, const TerrainDemandTicket& b)
{
    return a.sequence == b.sequence && a.cancelled == b.cancelled;
}

bool ticketCancelled(const TerrainDemandTicket& ticket)
{
    return !ticket.cancelled || ticket.cancelled->load(std::memory_order_acquire);
}

// What a source must reserve for a demand: its own estimate, never less than
// the vertices the payload must hold.
std::uint64_t demandReservation(const TerrainDemandSource* source, const TerrainPacketDemand& d)
{
    const std::uint64_t output = std::uint64_t(d.count) * kRuntimeVertexBytes;
    if (!source)
        return output;
    const std::uint64_t bytes = source->estimatedBytes(d);
    if (bytes < output)
        throw std::runtime_error("Terrain source reservation excludes output");
    return bytes;
}

// The worker's read of one job; everything it writes is published by done.
void runTerrainDemandJob(TerrainDemandRuntime::Job& job, std::shared_ptr<TerrainDemandPayload> prepared,
                         const TerrainDemandSource* source)
{
    const TerrainDemandTicket& ticket = job.ticket;
    try {
        if (ticketCancelled(ticket))
            throw std::runtime_error("Terrain demand cancelled");
        if (!source && !prepared)
            throw std::runtime_error("Unexpected terrain source failure.");
        TerrainDemandPayload payload = source ? source->read(ticket, job.reservedBytes) : std::move(*prepared);
        if (std::uint64_t(payload.vertices.capacity()) * kRuntimeVertexBytes > job.reservedBytes)
            throw std::runtime_error("Terrain source exceeded reservation");
        if (ticketCancelled(ticket))
            throw std::runtime_error("Terrain demand cancelled");
        if (payload.identity != ticket.identity || payload.nodeIndex != ticket.nodeIndex || payload.rect != ticket.rect
            || payload.kind != ticket.kind || ticket.count == 0 || payload.vertices.size() != ticket.count)
            throw std::runtime_error("Terrain packet identity mismatch");
        ticket.throwIfCancelled();
        job.vertices = std::move(payload.vertices);
        job.succeeded = true;
    } catch (const std::exception& error) {
        job.error = QString::fromUtf8(error.what());
    } catch (...) {
        job.error = QStringLiteral("Unexpected terrain source failure.");
    }
    prepared.reset();
    job.done.store(true, std::memory_order_release);
}

} // namespace

TerrainDemandRuntime::TerrainDemandRuntime()
{
    pool.setMaxThreadCount(1);
}

TerrainDemandRuntime::~TerrainDemandRuntime()
{
    stop();
}

void TerrainDemandRuntime::tick(const TerrainMesh& mesh, std::uint32_t sceneRevision, const TerrainDemandView& view,
                                std::uint64_t budgetBytes)
{
    if (mesh.revision == 0 || mesh.lodNodes.empty()) {
        if (meshRevision != 0 || job)
            reset();
        return;
    }
    const std::uint64_t budget = std::min(budgetBytes, kTicketBudgetBytes);

    const std::uint64_t running = job ? job->reservedBytes : 0;
    const bool current = this->sceneRevision == sceneRevision && meshRevision == mesh.revision && this->view == view
        && running <= budget && reserved <= budget - running;
    if (!current) {
        if (this->sceneRevision != sceneRevision || meshRevision != mesh.revision)
            resident.clear();
        queue.reset();
        ready.clear();
        reserved = 0;
        this->sceneRevision = sceneRevision;
        meshRevision = mesh.revision;
        this->view = view;
        failureMessage.clear();
    }
    if (meshRevision == 0)
        throw std::runtime_error("Terrain queue requires revision");

    if (queue.revision != meshRevision || queue.view != view) {
        queue.cancelInFlight();
        if (queue.revision != meshRevision)
            queue.known.clear();
        queue.revision = meshRevision;
        queue.view = view;
        queue.plan.candidates.clear();
    }
    // What is on the GPU is never demanded again.
    for (const TerrainPacketDemand& packet : resident) {
        if (packet.identity == queue.revision)
            queue.insertKnown(packet);
    }

    collect();

    if (job || ready.size() >= kReadyLimit || !failureMessage.isEmpty() || budget <= reserved)
        return;
    if (queue.inFlight)
        throw std::runtime_error("Terrain queue is busy");

    const std::uint64_t available = budget - reserved;
    queue.budget = available;
    capacity = capacityHook ? capacityHook() : std::nullopt;
    const TerrainDemandSource* planSource = source.get();
    const TerrainDemandPredicate accepted = [planSource](const TerrainPacketDemand& d) {
        return planSource && planSource->accepts(d);
    };
    const TerrainDemandPredicate fits = [this, planSource, available](const TerrainPacketDemand& d) {
        const std::uint64_t bytes = demandReservation(planSource && planSource->accepts(d) ? planSource : nullptr, d);
        if (bytes > available)
            return false;
        return !capacity || bytes <= *capacity;
    };
    const std::optional<TerrainDemandTicket> ticket = queue.next(mesh, accepted, fits);
    if (!ticket)
        return;
    start(mesh, *ticket);
}

void TerrainDemandRuntime::collect()
{
    if (!job || !job->done.load(std::memory_order_acquire))
        return;
    const std::shared_ptr<Job> finished = std::move(job);
    job.reset();
    if (queue.complete(finished->ticket, finished->succeeded)) {
        reserved += std::uint64_t(finished->vertices.capacity()) * kRuntimeVertexBytes;
        ready.push_back(
            Ready{finished->ticket, std::move(finished->vertices), std::chrono::steady_clock::now()});
        ++readyCounter;
    } else if (!ticketCancelled(finished->ticket)) {
        failureMessage = finished->error;
    }
}

void TerrainDemandRuntime::start(const TerrainMesh& mesh, const TerrainDemandTicket& ticket)
{
    std::shared_ptr<TerrainDemandSource> reader = source && source->accepts(ticket) ? source : nullptr;
    const std::uint64_t bytes = demandReservation(reader.get(), ticket);
    std::shared_ptr<void> reservation = reservationHook ? reservationHook(bytes) : nullptr;

    std::shared_ptr<TerrainDemandPayload> prepared;
    if (!reader)
        prepared = std::make_shared<TerrainDemandPayload>(buildLocalTerrainPayload(mesh, ticket, bytes));

    auto next = std::make_shared<Job>();
    next->reservation = std::move(reservation);
    next->ticket = ticket;
    next->reservedBytes = bytes;
    std::weak_ptr<Job> report = next;
    TerrainDemandRuntime* runtime = this;
    pool.start(
        [owned = next, prepared, reader, runtime, report]() mutable {
            runTerrainDemandJob(*owned, std::move(prepared), reader.get());
            reader.reset();
            // The runtime outlives every task (its destructor waits for the
            // pool), and Qt drops the call when the runtime is gone before
            // it runs; a report for a job dropped meanwhile does nothing.
            QMetaObject::invokeMethod(
                runtime,
                [runtime, report] {
                    const std::shared_ptr<Job> finished = report.lock();
                    if (finished && finished == runtime->job && finished->done.load(std::memory_order_acquire)
                        && runtime->completionCallback)
                        runtime->completionCallback();
                },
                Qt::QueuedConnection);
            owned.reset();
        },
        0);
    job = std::move(next);
}

void TerrainDemandRuntime::reset()
{
    queue.reset();
    source.reset();
    ready.clear();
    resident.clear();
    reserved = 0;
    meshRevision = 0;
    failureMessage.clear();
    if (job) {
        // The running read must stop soon; the queue's ticket shares the
        // flag, but a job may outlive the ticket it was started with.
        if (job->ticket.cancelled)
            job->ticket.cancelled->store(true, std::memory_order_release);
        if (!job->done.load(std::memory_order_acquire))
            return;
        if (queue.inFlight && sameTicket(*queue.inFlight, job->ticket))
            queue.inFlight.reset();
        job.reset();
        return;
    }
    queue.inFlight.reset();
}

void TerrainDemandRuntime::stop()
{
    reset();
    pool.waitForDone(-1);
    job.reset();
    ready.clear();
    resident.clear();
    reserved = 0;
    failureMessage.clear();
}

std::uint64_t TerrainDemandRuntime::heldBytes() const
{
    const std::uint64_t running = job ? job->reservedBytes : 0;
    // Both terms are bounded by the demand budgets; saturate all the same.
    return running > UINT64_MAX - reserved ? UINT64_MAX : reserved + running;
}

void TerrainDemandRuntime::packetUploaded(const TerrainPacketDemand& demand)
{
    // Reported every frame for every complete packet: only the first report
    // of the current mesh counts.
    if (demand.identity != meshRevision)
        return;
    const TerrainDemandKey key = terrainDemandKey(demand);
    const auto same = [&](const TerrainPacketDemand& d) {
        return d.identity == demand.identity && terrainDemandKey(d) == key;
    };
    if (std::none_of(resident.begin(), resident.end(), same))
        resident.push_back(demand);
    queue.insertKnown(demand);
    const auto now = std::chrono::steady_clock::now();
    for (auto r = ready.begin(); r != ready.end();) {
        if (!same(r->demand)) {
            ++r;
            continue;
        }
        const std::uint64_t bytes = std::uint64_t(r->vertices.capacity()) * kRuntimeVertexBytes;
        reserved -= std::min(reserved, bytes);
        deliveredBytes += bytes;
        ++deliveredPackets;
        deliveryTime += now - r->collected;
        r = ready.erase(r);
    }
}

void TerrainDemandRuntime::packetEvicted(const TerrainPacketDemand& demand)
{
    const TerrainDemandKey key = terrainDemandKey(demand);
    resident.erase(std::remove_if(resident.begin(), resident.end(),
                                  [&](const TerrainPacketDemand& r) { return terrainDemandKey(r) == key; }),
                   resident.end());
    // The known set belongs to the current mesh; another mesh's key there
    // is a different piece of terrain.
    if (demand.identity == meshRevision)
        queue.eraseKnown(demand);
}

} // namespace Vantrel3D
