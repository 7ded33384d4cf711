#pragma once

// Runs a blocking TileReader on 1 to 6 worker threads of its own, with at
// most 32 keys outstanding. The owner requests keys, reorders the queue by
// what it sees (prioritize) and drains finished tiles once per frame; none of
// these wait for a read. Stopping and destroying return at once: workers
// still inside a read are parked in a process-wide retired list and joined
// later (by a later source's destruction once they have ended, or by
// waitForStoppedWorkers). All members are called on the owner's thread; the
// reader runs on the workers.

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/TileKey.h"
#include "globe/tiles/TileReader.h"
#include "vantrel.globe_export.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QNetworkAccessManager;

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT LocalTileSource {
public:
    static const int RasterWorkers = 6;
    // Workers of all sources that have started and not yet left their loop.
    static std::atomic<std::uint32_t> activeWorkers;

    // Starts workerCount workers, clamped to 1 .. RasterWorkers. If a thread
    // cannot be made the source is stopped, its started workers retired and
    // the exception propagates.
    LocalTileSource(TileReader reader, int workerCount);
    ~LocalTileSource();
    LocalTileSource(const LocalTileSource&) = delete;
    LocalTileSource& operator=(const LocalTileSource&) = delete;

    // True when the key is (or now is) outstanding; false when the source is
    // stopped or failed, the key was cancelled and not yet drained, or 32 keys
    // are outstanding. A refusal changes nothing.
    bool request(TileKey key);
    // Cancels every outstanding job whose key is not wanted (queued or being
    // read) and reorders the queue to follow `wanted`. Returns the keys it
    // cancelled; never creates jobs.
    std::vector<TileKey> prioritize(const std::vector<TileKey>& wanted);
    // Finished tiles in order of completion. A failed job sets `error` and
    // stops the source.
    std::vector<DecodedTile> drain();
    bool busy() const;
    // Cancels and forgets every job; the source refuses requests from now on.
    void stop();

    // The calling worker's own manager, for readers that fetch over the
    // network with a local event loop; null off the workers.
    static QNetworkAccessManager* networkManager();
    // Joins every retired worker, waiting for their current reads.
    static void waitForStoppedWorkers();

private:
    struct State;
    struct Job;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> exited; // set as the thread's last act
    };

    static constexpr std::uint64_t QueueLimit = 32;

    static void retireWorkers(std::vector<Worker> workers);
    static void work(const std::shared_ptr<State>& state);
    static std::mutex& retiredMutex();
    static std::vector<Worker>& retiredWorkers();
    static QNetworkAccessManager*& workerNetworkSlot();

    std::vector<Worker> workers;
    std::shared_ptr<State> state;

public:
    // Read and written on the owner's thread only (drain is their writer).
    QString error;           // the last failed tile's text; empty while healthy
    std::uint32_t completed = 0; // tiles drain has delivered
};

} // namespace Vantrel3D::GlobeRuntime
