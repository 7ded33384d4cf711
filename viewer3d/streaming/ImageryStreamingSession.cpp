#include "viewer3d/streaming/ImageryStreamingSession.h"

#include "viewer3d/streaming/ImageryStream.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QGuiApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kGpuReadBudget = 100663296; // 96 MiB
constexpr std::uint64_t kCpuReadBudget = 33554432; // 32 MiB

void requireGuiThread()
{
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread())
        throw std::logic_error("Imagery session requires GUI thread");
}

std::uint64_t checkedAdd(std::uint64_t sum, std::uint64_t value)
{
    if (value > std::numeric_limits<std::uint64_t>::max() - sum)
        throw std::runtime_error("CPU imagery reservation overflow.");
    return sum + value;
}

// One live scene-load hold; the last copy of its token decrements the counter.
struct SceneLoadHold {
    std::atomic<std::uint32_t>* counter = nullptr;
    std::shared_ptr<std::atomic<std::uint32_t>> owner;

    explicit SceneLoadHold(std::shared_ptr<std::atomic<std::uint32_t>> holds)
        : counter(holds.get()), owner(std::move(holds))
    {
        counter->fetch_add(1, std::memory_order_acq_rel);
    }
    ~SceneLoadHold() { counter->fetch_sub(1, std::memory_order_acq_rel); }
    SceneLoadHold(const SceneLoadHold&) = delete;
    SceneLoadHold& operator=(const SceneLoadHold&) = delete;
};

} // namespace

struct ImageryStreamingSession::Private {
    QPointer<VulkanViewport> viewport;
    std::unique_ptr<ImageryStream> stream;
    // Only the hook this session installed is removed again.
    bool hookInstalled = false;

    ~Private()
    {
        if (viewport && hookInstalled)
            viewport->imagery.closeHook = nullptr;
        stream.reset();
    }

    ImageryStream& open() const
    {
        requireGuiThread();
        if (!stream)
            throw std::logic_error("Imagery window has closed");
        return *stream;
    }
};

ImageryStreamingSession::ImageryStreamingSession(QWindow* window)
    : d(std::make_unique<Private>())
{
    requireGuiThread();
    auto* viewport = dynamic_cast<VulkanViewport*>(window);
    if (!viewport || viewport->thread() != QThread::currentThread())
        throw std::logic_error("Expected SDK viewer window");
    if (viewport->imagery.closeHook || viewport->imagery.reservationCallback)
        throw std::logic_error("Imagery scheduler already attached");
    d->stream = std::make_unique<ImageryStream>(viewport);
    d->viewport = viewport;
    Private* record = d.get();
    viewport->imagery.closeHook = [record] { record->stream.reset(); };
    d->hookInstalled = true;
}

ImageryStreamingSession::~ImageryStreamingSession() = default;

std::shared_ptr<void> ImageryStreamingSession::holdForSceneLoad()
{
    ImageryStream& stream = d->open();
    auto hold = std::make_shared<SceneLoadHold>(stream.sceneLoadHolds);
    if (stream.job)
        stream.job->cancelled.store(true, std::memory_order_release);
    return hold;
}

std::uint64_t ImageryStreamingSession::sceneLoadRetainedBytes()
{
    const ImageryStream& stream = d->open();
    const ViewportImagery& imagery = stream.viewport->imagery;
    std::uint64_t sum = terrainCpuBytes(stream.viewport->scene.mesh);
    sum = checkedAdd(sum, stream.compositeCache.capacity());
    sum = checkedAdd(sum, stream.tileCache->statistics().capacity);
    sum = checkedAdd(sum, imagery.retainedGeometryBytes);
    sum = checkedAdd(sum, imagery.rendererCpuBytes);
    sum = checkedAdd(sum, imagery.rendererStagingCpuBytes);
    const ImageryMemoryUse use = stream.inUseBytes();
    const std::uint64_t inUse = checkedAdd(checkedAdd(use.displayedBytes, use.savedBytes), use.preparingBytes);
    return checkedAdd(sum, std::max(stream.job ? stream.job->reservedBytes : 0, inUse));
}

void ImageryStreamingSession::setPreparationMemoryHooks(std::function<std::optional<std::uint64_t>()> commitProbe,
                                                        std::function<std::shared_ptr<void>(std::uint64_t)> reserve)
{
    ImageryStream& stream = d->open();
    // The old hooks go with the arguments.
    stream.commitProbe.swap(commitProbe);
    stream.reserve.swap(reserve);
}

ImageryStreamingDiagnostics ImageryStreamingSession::diagnostics()
{
    const ImageryStream& stream = d->open();
    const VulkanViewport& viewport = *stream.viewport;
    ImageryStreamingDiagnostics result;
    const ImageryMemoryUse use = stream.inUseBytes();
    result.displayedBytes = use.displayedBytes;
    result.savedBytes = use.savedBytes;
    result.preparingBytes = use.preparingBytes;
    result.plannedBytes = use.plannedBytes;
    const ImageryTileCacheStatistics cache = stream.tileCache->statistics();
    result.tileCacheBytes = cache.used;
    result.tileCacheCapacity = cache.capacity;
    result.tileCacheHitTotal = cache.hits;
    result.tileCacheEntries = cache.count;
    result.reservedCpuBytes = stream.reservedCpuBytes();
    result.jobReservedBytes = stream.job ? stream.job->reservedBytes : 0;
    const std::uint64_t limit = viewport.scene.mesh.cpuBudgetBytes;
    result.budgetBytes =
        std::min(stream.cpuCap, result.reservedCpuBytes < limit ? limit - result.reservedCpuBytes : 0);
    result.compositeCacheCapacity = stream.compositeCache.capacity();
    result.compositeCacheBytes = stream.compositeCache.used();
    result.submittedJobs = stream.submittedJobs;
    result.compositeHits = stream.compositeHits;
    result.cpuCapBytes = stream.cpuCap;
    result.lastRequiredBytes = stream.lastRequiredBytes;
    result.budgetRefusals = stream.budgetRefusals;
    if (stream.tilesActive) {
        result.adaptiveTiles = stream.fittedTiles.size();
        for (const ImageryDetailPlan& tile : stream.fittedTiles)
            result.adaptiveTilePixels += static_cast<std::uint64_t>(tile.output.width())
                * static_cast<std::uint64_t>(tile.output.height());
    }
    result.downgrades = stream.downgrades;
    result.sourceTilesRead =
        stream.sourceTilesRead + (stream.job ? stream.job->sourceTilesRead.load(std::memory_order_relaxed) : 0);
    result.readBudgetBytes = viewport.imagery.gpuDetail ? kGpuReadBudget : kCpuReadBudget;
    result.pauses = stream.pauses;
    result.lastCommitProbe = stream.lastProbe;
    result.planOutput = stream.lastPlanOutput;
    result.chosenOutput = stream.chosenOutput;
    result.sceneLoadHeld = stream.sceneLoadHolds->load(std::memory_order_acquire) != 0;
    result.jobActive = stream.job != nullptr;
    return result;
}

ImageryStream& ImageryStreamingSessionAccess::stream(ImageryStreamingSession& session)
{
    return session.d->open();
}

ImageryCpuUsage imageryCpuUsage(const ImageryStream& stream)
{
    ImageryCpuUsage usage;
    std::set<const void*> seen;
    const auto count = [&seen](const QImage& image, std::uint64_t& field) {
        if (!image.isNull() && seen.insert(image.constBits()).second)
            field += static_cast<std::uint64_t>(image.sizeInBytes());
    };
    const ViewportImagery& imagery = stream.viewport->imagery;
    count(imagery.detailImage, usage.viewportBytes);
    for (const ImageryGpuTile& tile : imagery.detailTiles)
        count(tile.atlas, usage.viewportBytes);
    if (stream.job) {
        for (const ImageryGpuTile& tile : stream.job->savedTiles)
            count(tile.atlas, usage.readyTileBytes);
        const std::lock_guard<std::mutex> lock(stream.job->mutex);
        for (const ImageryGpuTile& tile : stream.job->pendingTiles)
            count(tile.atlas, usage.readyTileBytes);
    }
    const ImageryTileCacheStatistics cache = stream.tileCache->statistics();
    usage.tileCacheEntryBytes = cache.used;
    usage.tileCacheReservedBytes = cache.capacity;
    return usage;
}

std::uint64_t retainedBytesExceptImagery(const ImageryStream& stream)
{
    return stream.reservedCpuBytes();
}

ImageryPreparationSnapshot preparationSnapshot(const ImageryStream& stream)
{
    ImageryPreparationSnapshot snapshot;
    if (!stream.job)
        return snapshot;
    const std::lock_guard<std::mutex> lock(stream.job->mutex);
    for (const auto& entry : stream.job->buffers)
        snapshot.preparingBytes += entry.second;
    snapshot.plannedBytes = stream.job->plannedBytes;
    snapshot.pendingTiles = stream.job->pendingTiles.size();
    snapshot.reservedBytes = stream.job->reservedBytes;
    return snapshot;
}

} // namespace Vantrel3D
