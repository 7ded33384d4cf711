#pragma once

// The prototype globe's local tile source: runs a blocking TileReader off the
// GUI thread, one tile at a time on a fresh thread per read, with at most 16
// keys waiting. Finished tiles come back only through drain(). The first
// failed or malformed tile stops the source for good. Every member is called
// on the owner's (GUI) thread; the worker touches only its job record.

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/TileKey.h"
#include "globe/tiles/TileReader.h"
#include "vantrel.globe_export.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

class VANTREL_GLOBE_EXPORT LocalTileSource {
public:
    static constexpr std::size_t QueueLimit = 16;
    // Reads of all prototype sources whose worker thread is running.
    static std::atomic<std::uint32_t> activeWorkers;

    explicit LocalTileSource(const TileReader& reader);
    // Cancels the read in progress and waits for its thread; its tile is
    // never delivered.
    ~LocalTileSource();
    LocalTileSource(const LocalTileSource&) = delete;
    LocalTileSource& operator=(const LocalTileSource&) = delete;

    // False, changing nothing, once the source failed or with 16 keys
    // waiting. Duplicates are not checked. A thread that cannot be started
    // empties the queue and the std::system_error propagates.
    bool request(TileKey key);
    // The finished read's tile (zero or one), then starts the next key.
    std::vector<DecodedTile> drain();
    QString error() const { return errorText; }
    std::uint32_t completed() const { return completedCount; }
    // A read exists (running or not yet collected) or keys wait.
    bool pending() const { return job != nullptr || !queue.empty(); }

private:
    struct Job {
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false}; // the worker's last write to the job
        TileKey key;
        DecodedTile result;
        QString errorText;
    };

    void startNext();
    void collect();
    static void read(TileReader reader, std::shared_ptr<Job> job);

    std::thread worker;
    TileReader reader;
    std::deque<TileKey> queue;
    std::shared_ptr<Job> job;
    QString errorText;
    std::uint32_t completedCount = 0;
};
