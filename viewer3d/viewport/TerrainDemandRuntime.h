#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainDemandTicket.h"
#include "viewer3d/scene/TerrainPacketDemand.h"
#include "viewer3d/scene/TerrainVertex.h"
#include "viewer3d/viewport/TerrainDemandQueue.h"
#include "viewer3d/viewport/TerrainDemandView.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

class TerrainDemandSource;
struct TerrainMesh;

// Brings finer terrain back while the camera rests: one job at a time on a
// private pool of one thread, collected on the GUI thread into a bounded list
// of ready payloads. Lives on the GUI thread; the worker touches only its job.
class VANTREL_VIEWER3D_EXPORT TerrainDemandRuntime : public QObject {
public:
    // One read in flight. The worker writes the payload fields and then sets
    // done with release order; the GUI thread reads them after done.
    struct Job {
        // Token of the host's reservation hook; released with the job.
        std::shared_ptr<void> reservation;
        TerrainDemandTicket ticket;
        std::vector<TerrainVertex> vertices;
        std::atomic<bool> done{false};
        bool succeeded = false;
        QString error;
        std::uint64_t reservedBytes = 0;
    };

    // A collected payload waiting for the geometry upload.
    struct Ready {
        TerrainPacketDemand demand;
        std::vector<TerrainVertex> vertices;
        std::chrono::steady_clock::time_point collected;
    };

    TerrainDemandRuntime();
    ~TerrainDemandRuntime() override;

    // One demand tick: rebases on any change of scene, mesh, view or budget,
    // collects a finished job and starts the next one when nothing blocks.
    // Throws std::runtime_error; the caller resets and keeps the text.
    void tick(const TerrainMesh& mesh, std::uint32_t sceneRevision, const TerrainDemandView& view,
              std::uint64_t budgetBytes);
    // Cancels and forgets planned and collected work. A job still running
    // keeps its place (its ticket is cancelled) until a tick collects it.
    void reset();
    // Cancels everything and waits, without a time limit, for the worker; used
    // by the viewport's destructor.
    void stop();
    // CPU bytes held: the ready payloads plus the reservation of the job.
    std::uint64_t heldBytes() const;

    // Reports of the packet buffers: a packet of the current mesh is on the
    // GPU (its ready records go, it becomes resident once and known), or left
    // it again (no longer resident; known no more, so it may be demanded
    // again).
    void packetUploaded(const TerrainPacketDemand& demand);
    void packetEvicted(const TerrainPacketDemand& demand);

    // Declared first, destroyed last: a task still queued is joined by the
    // pool's destructor before anything it may touch is gone.
    QThreadPool pool;
    TerrainDemandQueue queue;
    std::shared_ptr<Job> job;
    std::vector<Ready> ready;
    // Packets the renderer holds on the GPU.
    std::vector<TerrainPacketDemand> resident;
    // Vertex storage (capacity x 72) held by the ready list.
    std::uint64_t reserved = 0;
    std::uint32_t sceneRevision = 0;
    // 0 while idle.
    std::uint64_t meshRevision = 0;
    TerrainDemandView view;
    // Runs on the GUI thread when a job has finished.
    std::function<void()> completionCallback;
    std::shared_ptr<TerrainDemandSource> source;
    // The host's preparation memory hooks.
    std::function<std::optional<std::uint64_t>()> capacityHook;
    std::function<std::shared_ptr<void>(std::uint64_t)> reservationHook;
    std::optional<std::uint64_t> capacity;
    std::uint64_t readyCounter = 0;
    // Payloads handed to the GPU: their vertex storage, their number and the
    // sum of their waits in the ready list.
    std::uint64_t deliveredBytes = 0;
    std::uint64_t deliveredPackets = 0;
    std::chrono::steady_clock::duration deliveryTime{};
    // While set, no new job starts.
    QString failureMessage;

private:
    void collect();
    void start(const TerrainMesh& mesh, const TerrainDemandTicket& ticket);
};

} // namespace Vantrel3D
