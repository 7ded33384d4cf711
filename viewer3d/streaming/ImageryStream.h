#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/ImageryDetailPlan.h"
#include "viewer3d/imagery/ImageryGpuTile.h"
#include "viewer3d/imagery/ImageryImageCache.h"
#include "viewer3d/imagery/ImageryProviderSession.h"
#include "viewer3d/imagery/ImageryTileCache.h"
#include "viewer3d/streaming/ImageryStreamJob.h"

#include <QImage>
#include <QJsonArray>
#include <QMatrix4x4>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Vantrel3D {

class VisibilityIndex;
class VulkanViewport;

// Bytes of detail imagery alive now, each pixel buffer counted once, in the
// group where it is first met.
struct ImageryMemoryUse {
    std::uint64_t displayedBytes = 0;
    std::uint64_t savedBytes = 0;
    std::uint64_t preparingBytes = 0;
    std::uint64_t plannedBytes = 0;
};

// Streams detail imagery of the scene's imagery raster into a viewport; each
// read runs as one Job (ImageryStreamJob) on the stream's single pool thread. Every member but
// the job runner's work runs on the GUI thread; created and owned by an
// ImageryStreamingSession.
class VANTREL_VIEWER3D_EXPORT ImageryStream {
public:
    using Job = ImageryStreamJob;

    static constexpr int kHistoryLimit = 64;
    static constexpr int kTickMs = 250;
    static constexpr std::uint64_t kCompositeCacheCapacity = 67108864; // 64 MiB
    static constexpr std::uint64_t kCpuCap = 268435456; // 256 MiB
    static constexpr std::uint64_t kFixedReserveBytes = 8388608; // 8 MiB
    static constexpr std::uint32_t kNoRevision = 0xFFFFFFFFu;

    // Installs the reservation callback in the viewport and starts the timer.
    explicit ImageryStream(VulkanViewport* viewport);
    // Empties the reservation slot, cancels the job and waits for it.
    ~ImageryStream();
    ImageryStream(const ImageryStream&) = delete;
    ImageryStream& operator=(const ImageryStream&) = delete;

    // One scheduler step. Throws std::runtime_error "CPU scene accounting
    // overflow." and what planning throws; the timer and the wake-ups go
    // through tickSafely.
    void tick();
    // tick, with any exception shown as the viewport's status message: an
    // exception must not leave a slot into Qt's event loop.
    void tickSafely();
    ImageryMemoryUse inUseBytes() const;
    // Scene, caches, 8 MiB and the renderer's own CPU bytes; saturating.
    std::uint64_t reservedCpuBytes() const;

    // Diagnostics entries of the last 64 finished jobs, oldest first.
    QJsonArray history;
    std::uint64_t sequence = 0;
    VulkanViewport* viewport = nullptr;
    // Receives the queued wake-ups.
    QObject context;
    QTimer timer;
    QThreadPool pool;
    std::shared_ptr<const VisibilityIndex> visibilityIndex;
    std::shared_ptr<GdalImageryProviderSession> providerSession;
    std::shared_ptr<Job> job;
    std::shared_ptr<std::atomic<std::uint32_t>> sceneLoadHolds;
    ImageryImageCache compositeCache{kCompositeCacheCapacity};
    std::shared_ptr<ImageryTileCache> tileCache;
    std::vector<ImageryDetailPlan> tiles;
    std::vector<ImageryDetailPlan> fittedTiles;
    bool tilesActive = false;
    QRect lastPlanSource;
    QSize lastPlanOutput;
    // Empty: no output fits the budget.
    QSize chosenOutput;
    std::vector<int> lastPlanSignature;
    std::uint64_t lastBudget = 0;
    std::uint64_t downgrades = 0;
    std::uint64_t tileCacheGeneration = 0;
    std::uint64_t cpuCap = kCpuCap;
    std::uint64_t budgetRefusals = 0;
    std::uint64_t lastRequiredBytes = 0;
    std::uint64_t submittedJobs = 0;
    std::uint64_t compositeHits = 0;
    std::uint64_t sourceTilesRead = 0;
    std::uint64_t publishedTiles = 0;
    std::uint64_t publishedJobs = 0;
    std::uint64_t cancelledJobs = 0;
    std::uint32_t sceneRevision = kNoRevision;
    QMatrix4x4 lastViewProjection;
    float lastHeightScale = 0.0f;
    QRect lastSubmittedSource;
    QSize lastSubmittedOutput;
    QSize lastSwapchainSize;
    std::vector<int> lastSubmittedSignature;
    std::vector<int> publishedSignature;
    bool settled = false;
    bool lastGpuDetail = true;
    // Host hooks: commit capacity left, and a lease for a byte count.
    std::function<std::optional<std::uint64_t>()> commitProbe;
    std::function<std::shared_ptr<void>(std::uint64_t)> reserve;
    std::optional<std::uint64_t> lastProbe;
    std::uint64_t pauses = 0;

private:
    void restoreDetail(Job& current);
    void collect(bool hasBase, const QMatrix4x4& viewProjection, float heightScale, QSize swapchainSize);
    void plan(const QMatrix4x4& viewProjection, float heightScale, QSize swapchainSize, std::uint64_t budget);
    void submit(ImageryDetailPlan plan, std::vector<ImageryDetailPlan> jobTiles, std::uint64_t required,
                const QMatrix4x4& viewProjection, float heightScale, QSize swapchainSize);
    void appendDiagnostics(const Job& finished, bool published);
    void wake();
};

} // namespace Vantrel3D
