#include "globe/tiles/LocalTileSource.h"

#include <QNetworkAccessManager>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <unordered_map>
#include <unordered_set>

namespace Vantrel3D::GlobeRuntime {

struct LocalTileSource::Job {
    std::atomic<bool> cancelled{false}; // also the reader's cancel flag
    TileKey key;
    DecodedTile tile;
    QString error;
};

struct LocalTileSource::State {
    explicit State(TileReader reader)
        : reader(std::move(reader))
    {
        inFlight.max_load_factor(1.0f);
    }

    TileReader reader; // called without the mutex
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::deque<std::shared_ptr<Job>> queue;
    std::deque<std::shared_ptr<Job>> done;
    std::unordered_map<TileKey, std::shared_ptr<Job>> inFlight{8};
};

const int LocalTileSource::RasterWorkers;
std::atomic<std::uint32_t> LocalTileSource::activeWorkers{0};

namespace {

// Removes key from inFlight only while it still maps to this job.
template <typename Map, typename JobPtr>
void eraseJob(Map& inFlight, const JobPtr& job)
{
    if (const auto it = inFlight.find(job->key); it != inFlight.end() && it->second == job)
        inFlight.erase(it);
}

} // namespace

LocalTileSource::LocalTileSource(TileReader reader, int workerCount)
    : state(std::make_shared<State>(std::move(reader)))
{
    const int count = std::clamp(workerCount, 1, RasterWorkers);
    workers.reserve(RasterWorkers);
    try {
        for (int i = 0; i < count; ++i) {
            auto exited = std::make_shared<std::atomic<bool>>(false);
            ++activeWorkers;
            try {
                std::thread thread([shared = state, exited]() mutable {
                    work(shared);
                    // The flag goes up only once this thread no longer holds the state.
                    shared.reset();
                    exited->store(true);
                });
                workers.push_back(Worker{std::move(thread), std::move(exited)}); // reserved: cannot throw
            } catch (...) {
                --activeWorkers;
                throw;
            }
        }
    } catch (...) {
        stop();
        std::vector<Worker> started;
        started.swap(workers);
        retireWorkers(std::move(started));
        throw;
    }
}

LocalTileSource::~LocalTileSource()
{
    stop();
    std::vector<Worker> mine;
    mine.swap(workers);
    retireWorkers(std::move(mine));
}

bool LocalTileSource::request(TileKey key)
{
    std::lock_guard lock(state->mutex);
    if (state->stopping || !error.isEmpty())
        return false;
    if (const auto it = state->inFlight.find(key); it != state->inFlight.end())
        return !it->second->cancelled.load();
    if (state->inFlight.size() >= QueueLimit)
        return false;
    auto job = std::make_shared<Job>();
    job->key = key;
    state->inFlight.emplace(key, job);
    state->queue.push_back(std::move(job));
    state->wake.notify_one();
    return true;
}

std::vector<TileKey> LocalTileSource::prioritize(const std::vector<TileKey>& wanted)
{
    std::vector<TileKey> cancelled;
    std::lock_guard lock(state->mutex);
    const std::unordered_set<TileKey> wantedSet(wanted.begin(), wanted.end());
    for (const auto& [key, job] : state->inFlight) {
        if (wantedSet.count(key) == 0 && !job->cancelled.exchange(true))
            cancelled.push_back(key);
    }
    std::unordered_map<TileKey, std::shared_ptr<Job>> aside;
    for (auto& job : state->queue) {
        if (job->cancelled.load())
            eraseJob(state->inFlight, job);
        else
            aside.emplace(job->key, std::move(job));
    }
    state->queue.clear();
    for (const TileKey& key : wanted) {
        if (const auto it = aside.find(key); it != aside.end()) {
            state->queue.push_back(std::move(it->second));
            aside.erase(it);
        }
    }
    return cancelled;
}

std::vector<DecodedTile> LocalTileSource::drain()
{
    std::vector<DecodedTile> tiles;
    {
        std::lock_guard lock(state->mutex);
        for (auto& job : state->done) {
            eraseJob(state->inFlight, job);
            if (job->cancelled.load())
                continue;
            if (job->error.isEmpty()) {
                tiles.push_back(std::move(job->tile));
                ++completed;
            } else {
                error = job->error;
            }
        }
        state->done.clear();
    }
    if (!error.isEmpty())
        stop();
    return tiles;
}

bool LocalTileSource::busy() const
{
    std::lock_guard lock(state->mutex);
    return !state->inFlight.empty();
}

void LocalTileSource::stop()
{
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
        for (const auto& [key, job] : state->inFlight)
            job->cancelled.store(true);
        state->queue.clear();
        state->done.clear();
        state->inFlight.clear();
    }
    state->wake.notify_all();
}

QNetworkAccessManager* LocalTileSource::networkManager()
{
    return workerNetworkSlot();
}

void LocalTileSource::waitForStoppedWorkers()
{
    std::vector<Worker> all;
    {
        std::lock_guard lock(retiredMutex());
        all.swap(retiredWorkers());
    }
    for (Worker& worker : all) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

void LocalTileSource::retireWorkers(std::vector<Worker> workers)
{
    std::vector<Worker> ended;
    {
        std::lock_guard lock(retiredMutex());
        std::vector<Worker>& retired = retiredWorkers();
        for (Worker& worker : workers)
            retired.push_back(std::move(worker));
        for (auto it = retired.begin(); it != retired.end();) {
            if (it->exited->load()) {
                ended.push_back(std::move(*it));
                it = retired.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::size_t i = 0; i < ended.size(); ++i) {
        if (!ended[i].thread.joinable())
            continue;
        try {
            ended[i].thread.join(); // from the worker's own thread: resource_deadlock_would_occur
        } catch (...) {
            // Whatever is still unjoined goes back to the list rather than
            // ending the process in a joinable thread's destructor.
            std::lock_guard lock(retiredMutex());
            for (std::size_t j = i; j < ended.size(); ++j)
                retiredWorkers().push_back(std::move(ended[j]));
            throw;
        }
    }
}

void LocalTileSource::work(const std::shared_ptr<State>& state)
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    workerNetworkSlot() = manager.get();
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->stopping)
                break;
            job = std::move(state->queue.front());
            state->queue.pop_front();
        }

        // Only this worker touches the job's tile and error until it is in done.
        if (!job->cancelled.load()) {
            bool returned = false;
            try {
                job->tile = state->reader(job->key, job->cancelled);
                returned = true;
            } catch (const std::exception& e) {
                job->error = QString::fromUtf8(e.what());
            } catch (...) {
                job->error = QStringLiteral("Local imagery read failed");
            }
            if (returned && !job->cancelled.load()
                && (job->tile.bytes.size() != kTileBytes || !(job->tile.key == job->key)))
                job->error = QStringLiteral("Local tile reader returned an incomplete or mismatched tile");
        }

        std::lock_guard lock(state->mutex);
        if (state->stopping)
            break;
        state->done.push_back(std::move(job));
    }
    manager.reset();
    workerNetworkSlot() = nullptr;
    --activeWorkers;
}

std::mutex& LocalTileSource::retiredMutex()
{
    static auto* mutex = new std::mutex; // never destroyed: usable during process teardown
    return *mutex;
}

std::vector<LocalTileSource::Worker>& LocalTileSource::retiredWorkers()
{
    static auto* workers = new std::vector<Worker>; // never destroyed, like its mutex
    return *workers;
}

QNetworkAccessManager*& LocalTileSource::workerNetworkSlot()
{
    thread_local QNetworkAccessManager* slot = nullptr;
    return slot;
}

} // namespace Vantrel3D::GlobeRuntime
