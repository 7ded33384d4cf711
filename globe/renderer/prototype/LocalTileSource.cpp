#include "globe/renderer/prototype/LocalTileSource.h"

#include <exception>
#include <system_error>
#include <utility>

std::atomic<std::uint32_t> LocalTileSource::activeWorkers{0};

namespace {

// An empty reader is reported like any non-standard failure, not as the
// std::bad_function_call calling it would throw.
struct EmptyReader {};

} // namespace

LocalTileSource::LocalTileSource(const TileReader& reader)
    : reader(reader)
{
}

LocalTileSource::~LocalTileSource()
{
    if (job)
        job->cancel = true;
    if (worker.joinable())
        worker.join();
}

bool LocalTileSource::request(TileKey key)
{
    if (!errorText.isEmpty() || queue.size() >= QueueLimit)
        return false;
    queue.push_back(key);
    startNext();
    return true;
}

std::vector<DecodedTile> LocalTileSource::drain()
{
    std::vector<DecodedTile> tiles;
    if (job && job->done.load()) {
        if (!job->errorText.isEmpty()) {
            errorText = job->errorText;
        } else if (!job->cancel.load()) {
            if (job->result.bytes.size() == Vantrel3D::GlobeRuntime::kTileBytes && job->result.key == job->key) {
                tiles.push_back(std::move(job->result));
                ++completedCount;
            } else {
                errorText = QStringLiteral("Local tile reader returned an incomplete or mismatched tile");
            }
        }
        job.reset();
        if (!errorText.isEmpty())
            queue.clear();
    }
    startNext();
    return tiles;
}

void LocalTileSource::startNext()
{
    if (job || queue.empty())
        return;
    auto next = std::make_shared<Job>();
    next->key = queue.front();
    queue.pop_front();
    job = next;
    // The previous read has finished (its job was collected): this returns at once.
    if (worker.joinable())
        worker.join();
    ++activeWorkers;
    try {
        worker = std::thread(&LocalTileSource::read, reader, std::move(next));
    } catch (...) {
        --activeWorkers;
        job.reset();
        queue.clear();
        throw;
    }
}

void LocalTileSource::read(TileReader reader, std::shared_ptr<Job> job)
{
    try {
        if (!reader)
            throw EmptyReader{};
        DecodedTile tile = reader(job->key, job->cancel);
        job->result.key = tile.key;
        job->result.bytes = std::move(tile.bytes);
    } catch (const std::exception& error) {
        job->errorText = QString::fromUtf8(error.what());
    } catch (...) {
        job->errorText = QStringLiteral("Local imagery read failed");
    }
    job->done.exchange(true);
    --activeWorkers;
}
