#include "viewer3d/streaming/ImageryStream.h"

#include "viewer3d/imagery/ExclusiveStageTimer.h"
#include "viewer3d/imagery/ImageryDetailPlanning.h"
#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/imagery/ImageryGpuPreparation.h"
#include "viewer3d/streaming/ImageryJobRunner.h"
#include "viewer3d/imagery/ImageryViewDemand.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/SceneLoaderSteps.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/viewport/ViewportBudgetMath.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QJsonObject>
#include <QMetaObject>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kAllBytes = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMiB = 1048576;
constexpr int kGpuLargestSide = 8192;
constexpr int kCpuLargestSide = 2048;
constexpr int kAdaptiveTileLimit = 64;
constexpr std::uint64_t kCpuReadBudget = 32 * kMiB;
constexpr int kCpuReadTile = 512;

std::uint64_t nonNegative(std::int64_t value)
{
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

double nsToMs(std::uint64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

std::uint64_t clampedDifference(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

// The size the base image already provides for source, at least 1 x 1.
QSize baseScaledSize(QSize baseSize, QRect baseSource, QRect source)
{
    const auto scaled = [](std::int64_t base, std::int64_t part, std::int64_t whole) {
        if (whole <= 0)
            return 1;
        const std::int64_t value = (base * part + whole - 1) / whole;
        return static_cast<int>(std::clamp<std::int64_t>(value, 1, std::numeric_limits<int>::max()));
    };
    return {scaled(baseSize.width(), source.width(), baseSource.width()),
            scaled(baseSize.height(), source.height(), baseSource.height())};
}

int halfUp(int value)
{
    return value / 2 + value % 2;
}

// The path of the scene's imagery raster: the source of its orthophoto layer.
QString imageryRasterPath(const TerrainMesh& mesh)
{
    if (!mesh.scene)
        return {};
    for (const Layer& layer : mesh.scene->layers)
        if (layer.kind == 1)
            return layer.path;
    return {};
}

} // namespace

ImageryStream::ImageryStream(VulkanViewport* viewportIn)
    : viewport(viewportIn)
    , providerSession(std::make_shared<GdalImageryProviderSession>())
    , sceneLoadHolds(std::make_shared<std::atomic<std::uint32_t>>(0))
    , tileCache(std::make_shared<ImageryTileCache>())
{
    viewport->imagery.reservationCallback = [this](std::uint64_t) {
        const std::uint64_t jobBytes = job ? job->reservedBytes : 0;
        const ImageryMemoryUse use = inUseBytes();
        const std::uint64_t inUse =
            sceneBytesSum(sceneBytesSum(use.displayedBytes, use.savedBytes), use.preparingBytes);
        const std::uint64_t caches = sceneBytesSum(compositeCache.capacity(), tileCache->statistics().capacity);
        return sceneBytesSum(caches, std::max(jobBytes, inUse));
    };
    pool.setMaxThreadCount(1);
    timer.setInterval(kTickMs);
    QObject::connect(&timer, &QTimer::timeout, viewport, [this] { tickSafely(); });
    timer.start();
}

ImageryStream::~ImageryStream()
{
    viewport->imagery.reservationCallback = nullptr;
    timer.stop();
    if (job)
        job->cancelled.store(true, std::memory_order_release);
    pool.waitForDone();
}

void ImageryStream::wake()
{
    QMetaObject::invokeMethod(&context, [this] { tickSafely(); }, Qt::QueuedConnection);
}

void ImageryStream::tickSafely()
{
    QString failure;
    try {
        tick();
        return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("Imagery detail read failed");
    }
    viewport->imagery.statusMessage = failure;
    viewport->requestUpdate();
}

ImageryMemoryUse ImageryStream::inUseBytes() const
{
    ImageryMemoryUse use;
    std::set<const void*> seen;
    const auto count = [&seen](const QImage& image, std::uint64_t& field) {
        if (image.isNull())
            return;
        if (seen.insert(image.constBits()).second)
            field += static_cast<std::uint64_t>(image.sizeInBytes());
    };
    const ViewportImagery& imagery = viewport->imagery;
    count(imagery.detailImage, use.displayedBytes);
    for (const ImageryGpuTile& tile : imagery.detailTiles)
        count(tile.atlas, use.displayedBytes);
    if (job) {
        for (const ImageryGpuTile& tile : job->savedTiles)
            count(tile.atlas, use.savedBytes);
        const std::lock_guard<std::mutex> lock(job->mutex);
        for (const auto& [address, bytes] : job->buffers)
            if (seen.insert(address).second)
                use.preparingBytes += bytes;
        use.plannedBytes = job->plannedBytes;
    }
    return use;
}

std::uint64_t ImageryStream::reservedCpuBytes() const
{
    std::uint64_t used = terrainCpuBytes(viewport->scene.mesh);
    used = sceneBytesSum(used, compositeCache.capacity());
    used = sceneBytesSum(used, tileCache->statistics().capacity);
    used = sceneBytesSum(used, kFixedReserveBytes);
    used = sceneBytesSum(used, viewport->imagery.rendererCpuBytes);
    return sceneBytesSum(used, viewport->imagery.rendererStagingCpuBytes);
}

void ImageryStream::restoreDetail(Job& current)
{
    ViewportImagery& imagery = viewport->imagery;
    if (current.savedDetailRevision != imagery.detailRevision)
        return;
    viewport->clearDetailImagery();
    if (current.sceneRevision == viewport->scene.revision && current.gpuDetail == imagery.gpuDetail) {
        imagery.detailTiles = std::move(current.savedTiles);
        imagery.detailOutputSize = current.savedOutput;
        imagery.detailSourceRect = current.savedSource;
    }
    current.savedDetailRevision = kNoRevision;
}

void ImageryStream::tick()
{
    if (sceneLoadHolds->load(std::memory_order_acquire) != 0)
        return;
    VulkanViewport& view = *viewport;
    ViewportImagery& imagery = view.imagery;
    const TerrainMesh& mesh = view.scene.mesh;

    // Budget.
    const std::uint64_t used = reservedCpuBytes();
    const std::uint64_t limit = mesh.cpuBudgetBytes;
    const std::uint64_t budget = std::min(used < limit ? limit - used : 0, cpuCap);
    if (budget != lastBudget) {
        lastSubmittedSource = QRect();
        lastPlanSource = QRect();
    }
    if (job && job->reservedBytes > budget)
        job->cancelled.store(true, std::memory_order_release);

    // View and scene.
    const QMatrix4x4 viewProjection = view.viewProjection();
    const float heightScale = view.display.heightScale;
    const QSize swapchainSize = imagery.gpuDetail ? view.swapChainImageSize() : QSize();
    if (view.scene.revision != sceneRevision || imagery.gpuDetail != lastGpuDetail) {
        sceneRevision = view.scene.revision;
        lastGpuDetail = imagery.gpuDetail;
        lastPlanSource = QRect();
        tilesActive = false;
        tiles.clear();
        compositeCache.clear();
        tileCacheGeneration = tileCache->clearAndAdvance();
        visibilityIndex = currentVisibilityIndex(mesh);
        lastSubmittedSource = QRect();
        settled = false;
    }
    const LayerAppearance& layer = view.display.layers[std::size_t(DisplayLayer::Terrain)];
    const bool hasBase = layer.visible && layer.opacity > 0.0f && mesh.scene && !mesh.imageryRect.isEmpty()
        && !mesh.imagery.isNull();

    // Supervision of the current job.
    bool finished = false;
    if (job) {
        Job& current = *job;
        const bool current_ = (current.savedDetailRevision == kNoRevision
                               || current.savedDetailRevision == imagery.detailRevision)
            && hasBase && current.sceneRevision == sceneRevision && current.viewProjection == viewProjection
            && current.heightScale == heightScale && current.swapchainSize == swapchainSize
            && current.gpuDetail == imagery.gpuDetail;
        if (!current_)
            current.cancelled.store(true, std::memory_order_release);
        finished = current.done.load(std::memory_order_acquire);
        const bool cancelled = current.cancelled.load(std::memory_order_acquire);
        if (cancelled && current.savedDetailRevision == imagery.detailRevision)
            restoreDetail(current);
        if (current.streaming && !cancelled) {
            std::vector<ImageryGpuTile> taken;
            {
                const std::lock_guard<std::mutex> lock(current.mutex);
                taken.swap(current.pendingTiles);
            }
            if (!taken.empty()) {
                if (current.savedDetailRevision == kNoRevision) {
                    current.savedTiles = std::move(imagery.detailTiles);
                    current.savedOutput = imagery.detailOutputSize;
                    current.savedSource = imagery.detailSourceRect;
                    view.clearDetailImagery();
                    current.savedDetailRevision = imagery.detailRevision;
                    imagery.detailComplete = false;
                    imagery.detailOutputSize = current.plan.output;
                    imagery.detailSourceRect = current.plan.source;
                }
                if (current.savedDetailRevision == imagery.detailRevision) {
                    publishedTiles += taken.size();
                    for (ImageryGpuTile& tile : taken)
                        imagery.detailTiles.push_back(std::move(tile));
                    view.requestUpdate();
                }
            }
        }
    }

    if (!job || !finished) {
        // A plan is made only once the camera was still for two ticks.
        if (viewProjection != lastViewProjection || !(heightScale == lastHeightScale)
            || swapchainSize != lastSwapchainSize) {
            lastViewProjection = viewProjection;
            lastHeightScale = heightScale;
            lastSwapchainSize = swapchainSize;
            settled = false;
            return;
        }
        if (!settled) {
            settled = true;
            return;
        }
        if (job || !hasBase)
            return;
        plan(viewProjection, heightScale, swapchainSize, budget);
        return;
    }
    collect(hasBase, viewProjection, heightScale, swapchainSize);
}

void ImageryStream::collect(bool hasBase, const QMatrix4x4& viewProjection, float heightScale, QSize swapchainSize)
{
    ViewportImagery& imagery = viewport->imagery;
    Job& current = *job;
    const std::uint64_t publishedBefore = publishedJobs;
    const bool cancelled = current.cancelled.load(std::memory_order_acquire);
    if (!cancelled && hasBase && current.sceneRevision == sceneRevision && current.viewProjection == viewProjection
        && current.heightScale == heightScale && current.swapchainSize == swapchainSize
        && current.gpuDetail == imagery.gpuDetail) {
        const bool hasResult = current.gpuDetail ? !current.gpuTiles.empty() : !current.result.isNull();
        if (hasResult) {
            ++publishedJobs;
            if (!current.gpuDetail)
                compositeCache.insert(current.plan, current.result);
            lastSubmittedSource = QRect();
            publishedSignature = current.plan.samplingRates;
            if (current.streaming && current.savedDetailRevision == imagery.detailRevision) {
                imagery.detailComplete = true;
                imagery.statusMessage.clear();
            } else {
                imagery.detailOutputSize = current.gpuDetail ? current.plan.output : QSize();
                imagery.detailComplete = true;
                imagery.detailImage = current.result;
                imagery.detailTiles = std::move(current.gpuTiles);
                imagery.detailSourceRect = current.plan.source;
                ++imagery.detailRevision;
                imagery.statusMessage.clear();
            }
            viewport->requestUpdate();
        } else {
            if (current.savedDetailRevision == imagery.detailRevision)
                restoreDetail(current);
            imagery.statusMessage = current.error;
        }
    } else {
        lastSubmittedSource = QRect();
    }
    if (cancelled)
        ++cancelledJobs;
    sourceTilesRead += current.sourceTilesRead.load(std::memory_order_relaxed);
    appendDiagnostics(current, publishedJobs > publishedBefore);
    job.reset();
}

void ImageryStream::appendDiagnostics(const Job& finished, bool published)
{
    while (history.size() >= kHistoryLimit)
        history.removeFirst();
    ++sequence;
    const std::uint64_t worker = clampedDifference(finished.finishedAt, finished.startedAt);
    const ImageryPacketProfile& packet = finished.packetProfile;
    const std::uint64_t packetSum = packet.allocationFill + packet.mip + packet.copy + packet.hash + packet.callback;
    const std::uint64_t readSetupOther = clampedDifference(
        finished.readSetupNs, finished.tileCacheNs + finished.sourceReadNs + finished.rgbaConvertNs);
    const std::uint64_t workerParts = finished.providerOpenNs + finished.sourceReadNs + finished.rgbaConvertNs
        + readSetupOther + finished.tileCacheNs + finished.priorityNs + finished.atlasAssemblyNs
        + finished.packetBuildAndPublishNs;
    QJsonObject entry;
    entry.insert(QStringLiteral("sequence"), static_cast<double>(sequence));
    entry.insert(QStringLiteral("published"), published);
    entry.insert(QStringLiteral("cancelled"), finished.cancelled.load(std::memory_order_acquire));
    entry.insert(QStringLiteral("error"), finished.error);
    entry.insert(QStringLiteral("revision"), static_cast<int>(finished.sceneRevision));
    entry.insert(QStringLiteral("queueMs"), nsToMs(clampedDifference(finished.startedAt, finished.queuedAt)));
    entry.insert(QStringLiteral("workerMs"), nsToMs(worker));
    entry.insert(QStringLiteral("providerOpenMs"), nsToMs(finished.providerOpenNs));
    entry.insert(QStringLiteral("sourceReadMs"), nsToMs(finished.sourceReadNs));
    entry.insert(QStringLiteral("rgbaConvertMs"), nsToMs(finished.rgbaConvertNs));
    entry.insert(QStringLiteral("priorityMs"), nsToMs(finished.priorityNs));
    entry.insert(QStringLiteral("tileCacheMs"), nsToMs(finished.tileCacheNs));
    entry.insert(QStringLiteral("atlasAssemblyMs"), nsToMs(finished.atlasAssemblyNs));
    entry.insert(QStringLiteral("packetBuildAndPublishMs"), nsToMs(finished.packetBuildAndPublishNs));
    entry.insert(QStringLiteral("sourceReads"), finished.sourceReads);
    entry.insert(QStringLiteral("omittedSourceReads"), static_cast<double>(finished.omittedSourceReads));
    entry.insert(QStringLiteral("providerSessionUsed"), finished.providerSessionUsed);
    entry.insert(QStringLiteral("providerReused"), finished.providerReused);
    entry.insert(QStringLiteral("providerRetained"), finished.providerRetained);
    entry.insert(QStringLiteral("stripPacketProfile"), finished.stripPacketProfile);
    entry.insert(QStringLiteral("providerRetentionPolicy"), QStringLiteral("disabled-unbudgeted-native-cache"));
    entry.insert(QStringLiteral("packingAndOtherMs"),
                 nsToMs(clampedDifference(
                     worker, finished.providerOpenNs + finished.sourceReadNs + finished.rgbaConvertNs)));
    entry.insert(QStringLiteral("packetAllocationFillMs"), nsToMs(packet.allocationFill));
    entry.insert(QStringLiteral("packetMipMs"), nsToMs(packet.mip));
    entry.insert(QStringLiteral("packetCopyMs"), nsToMs(packet.copy));
    entry.insert(QStringLiteral("packetHashMs"), nsToMs(packet.hash));
    entry.insert(QStringLiteral("packetCallbackMs"), nsToMs(packet.callback));
    entry.insert(QStringLiteral("packetOtherMs"),
                 nsToMs(clampedDifference(finished.packetBuildAndPublishNs, packetSum)));
    entry.insert(QStringLiteral("readSetupOtherMs"), nsToMs(readSetupOther));
    entry.insert(QStringLiteral("workerOtherMs"), nsToMs(clampedDifference(worker, workerParts)));
    entry.insert(QStringLiteral("deliveryDelayMs"),
                 nsToMs(clampedDifference(ExclusiveStageTimer::steadyNanoseconds(), finished.finishedAt)));
    entry.insert(QStringLiteral("sourceTilesRead"),
                 static_cast<int>(finished.sourceTilesRead.load(std::memory_order_relaxed)));
    entry.insert(QStringLiteral("tileCacheHits"), static_cast<double>(finished.tileCacheHits));
    entry.insert(QStringLiteral("readConvertPairPeakBytes"), static_cast<double>(finished.readConvertPairPeakBytes));
    entry.insert(QStringLiteral("outputPacketBytes"), static_cast<double>(finished.outputPacketBytes));
    entry.insert(QStringLiteral("reservedBytes"), static_cast<double>(finished.reservedBytes));
    history.append(entry);
}

void ImageryStream::plan(const QMatrix4x4& viewProjection, float heightScale, QSize swapchainSize,
                         std::uint64_t budget)
{
    VulkanViewport& view = *viewport;
    ViewportImagery& imagery = view.imagery;
    const TerrainMesh& mesh = view.scene.mesh;
    const bool gpu = imagery.gpuDetail;
    const QRect baseSource = mesh.imageryRect;
    const QSize baseSize = mesh.imagery.size();
    const VisibilityIndex* index = visibilityIndex.get();

    ImageryDetailPlan detail = planDetailImagery(index, baseSource, baseSize, viewProjection, heightScale,
                                                 gpu ? kGpuLargestSide : kCpuLargestSide, swapchainSize, true);
    bool adaptive = false;
    if (gpu) {
        const ImageryDetailPlan full = planDetailImagery(index, baseSource, baseSize, viewProjection, heightScale,
                                                         kGpuLargestSide, swapchainSize, false);
        if (!full.output.isEmpty() && (!isGpuImagerySize(full.output) || !tiles.empty())) {
            adaptive = true;
            detail = full;
            detail.source = baseSource;
            detail.output = baseSource.size();
            const auto demand = [&](const QRect& rect) {
                return imageryRegionDemand(index, baseSource, QRectF(rect), viewProjection, heightScale,
                                           swapchainSize);
            };
            tiles = planAdaptiveImagery(baseSource, demand, kAdaptiveTileLimit, tiles);
        }
    }
    if (!adaptive)
        tiles.clear();
    tilesActive = !tiles.empty();

    if (detail.source.isEmpty()) {
        if (!imagery.detailSourceRect.isEmpty()) {
            view.clearDetailImagery();
            view.requestUpdate();
        }
        return;
    }
    const auto assignRates = [&](ImageryDetailPlan value) {
        return assignImagerySamplingRates(std::move(value), index, baseSource, viewProjection, heightScale,
                                          swapchainSize, baseSize);
    };
    if (gpu && !tilesActive)
        detail = assignRates(std::move(detail));

    const ImageryMemoryUse use = inUseBytes();
    const std::uint64_t inUse = sceneBytesSum(sceneBytesSum(use.displayedBytes, use.savedBytes), use.preparingBytes);
    const std::uint64_t headroom = inUse >= budget ? 0 : budget - inUse;

    std::vector<ImageryDetailPlan> jobTiles;
    if (!tilesActive) {
        if (!(detail.source == lastPlanSource && detail.output == lastPlanOutput
              && detail.samplingRates == lastPlanSignature && budget == lastBudget)) {
            lastPlanSource = detail.source;
            lastPlanOutput = detail.output;
            lastPlanSignature = detail.samplingRates;
            lastBudget = budget;
            const QSize baseScaled = baseScaledSize(baseSize, baseSource, detail.source);
            const auto bytes = [gpu](QSize size) -> std::uint64_t {
                if (gpu)
                    return gpuImageryPreparationBytes(size);
                const std::uint64_t w = static_cast<std::uint64_t>(size.width());
                const std::uint64_t h = static_cast<std::uint64_t>(size.height());
                return 4 * (w * h + 5 * std::min<std::uint64_t>(w, 512) * std::min<std::uint64_t>(h, 512));
            };
            if (detail.output.isEmpty() || baseScaled.isEmpty()) {
                chosenOutput = QSize();
            } else {
                const QSize floor = baseScaled.boundedTo(detail.output);
                QSize size = detail.output;
                for (;;) {
                    if (bytes(size) <= headroom) {
                        chosenOutput = size;
                        break;
                    }
                    if (size == floor) {
                        chosenOutput = QSize();
                        break;
                    }
                    size = QSize(std::max(floor.width(), halfUp(size.width())),
                                 std::max(floor.height(), halfUp(size.height())));
                }
            }
            if (!chosenOutput.isEmpty() && chosenOutput != detail.output)
                ++downgrades;
        }
        if (!chosenOutput.isEmpty() && chosenOutput != detail.output) {
            detail.output = chosenOutput;
            detail.samplingRates.clear();
            if (gpu)
                detail = assignRates(std::move(detail));
        }
    } else {
        jobTiles = tiles;
        const std::vector<int> signature = imageryPlanSignature(jobTiles);
        if (detail.source == lastPlanSource && detail.output == lastPlanOutput && signature == lastPlanSignature
            && budget == lastBudget) {
            jobTiles = fittedTiles;
        } else {
            lastPlanSource = detail.source;
            lastPlanOutput = detail.output;
            lastPlanSignature = signature;
            lastBudget = budget;
            bool reduced = false;
            QSize lastReduced;
            while (nonNegative(adaptiveImageryAtlasBytes(jobTiles)) > headroom) {
                std::size_t chosen = jobTiles.size();
                std::int64_t largest = -1;
                for (std::size_t i = 0; i < jobTiles.size(); ++i) {
                    const QSize scaled = baseScaledSize(baseSize, baseSource, jobTiles[i].source);
                    const QSize output = jobTiles[i].output;
                    if (output.width() <= scaled.width() && output.height() <= scaled.height())
                        continue;
                    const std::int64_t atlas = imageryMipAtlasBytes(output);
                    if (atlas > largest) {
                        largest = atlas;
                        chosen = i;
                    }
                }
                if (chosen == jobTiles.size())
                    break;
                ImageryDetailPlan& tile = jobTiles[chosen];
                const QSize scaled = baseScaledSize(baseSize, baseSource, tile.source);
                const int w = tile.output.width();
                const int h = tile.output.height();
                tile.output = QSize(std::max(std::min(scaled.width(), w), halfUp(w)),
                                    std::max(std::min(scaled.height(), h), halfUp(h)));
                reduced = true;
                lastReduced = tile.output;
            }
            if (reduced)
                ++downgrades;
            fittedTiles = jobTiles;
            chosenOutput = reduced ? lastReduced : detail.output;
        }
        detail.samplingRates = imageryPlanSignature(jobTiles);
    }

    // Nothing new to read.
    if (detail.source == lastSubmittedSource && detail.output == lastSubmittedOutput
        && detail.samplingRates == lastSubmittedSignature)
        return;
    const QSize shown = gpu ? imagery.detailOutputSize : imagery.detailImage.size();
    if (detail.source == imagery.detailSourceRect && detail.output == shown
        && detail.samplingRates == publishedSignature)
        return;

    std::uint64_t required = 0;
    if (tilesActive)
        required = nonNegative(adaptiveImageryAtlasBytes(jobTiles));
    else if (gpu)
        required = gpuImageryPreparationBytes(detail.output);
    else
        required = planImageryBatch(detail, kCpuReadBudget, kCpuReadTile).reservedBytes;
    lastRequiredBytes = sceneBytesSum(required, inUse);

    if (inUse > budget || required > budget - inUse) {
        lastSubmittedSource = detail.source;
        lastSubmittedOutput = detail.output;
        lastSubmittedSignature = detail.samplingRates;
        ++budgetRefusals;
        imagery.statusMessage = QStringLiteral("CPU imagery budget exceeded: %1 MiB required, %2 MiB limit")
                                    .arg(mebibytesText(lastRequiredBytes, 1), mebibytesText(budget, 1));
        return;
    }

    if (!gpu) {
        const QImage hit = compositeCache.find(detail);
        if (!hit.isNull()) {
            ++compositeHits;
            imagery.detailOutputSize = QSize();
            imagery.detailImage = hit;
            imagery.detailSourceRect = detail.source;
            ++imagery.detailRevision;
            imagery.statusMessage.clear();
            view.requestUpdate();
            return;
        }
    }

    try {
        submit(std::move(detail), std::move(jobTiles), required, viewProjection, heightScale, swapchainSize);
    } catch (const std::exception& error) {
        imagery.statusMessage = QString::fromUtf8(error.what());
    }
}

void ImageryStream::submit(ImageryDetailPlan detail, std::vector<ImageryDetailPlan> jobTiles,
                           std::uint64_t required, const QMatrix4x4& viewProjection, float heightScale,
                           QSize swapchainSize)
{
    VulkanViewport& view = *viewport;
    ViewportImagery& imagery = view.imagery;
    lastProbe = commitProbe ? commitProbe() : std::nullopt;
    const ImageryTileCacheStatistics cache = tileCache->statistics();
    const std::uint64_t free = cache.capacity > cache.used ? cache.capacity - cache.used : 0;
    if (lastProbe && (required > *lastProbe || free > *lastProbe - required)) {
        ++pauses;
        imagery.statusMessage = QStringLiteral("Detail imagery paused: system commit capacity or private commit "
                                               "target reached. Retrying automatically.");
        return;
    }
    if (required > kAllBytes - free)
        throw std::runtime_error("Imagery reservation overflow");
    std::shared_ptr<void> reservation;
    if (reserve)
        reservation = reserve(required + free);

    lastSubmittedSource = detail.source;
    lastSubmittedOutput = detail.output;
    lastSubmittedSignature = detail.samplingRates;
    ++submittedJobs;

    auto next = std::make_shared<Job>();
    next->reservation = std::move(reservation);
    next->tiles = std::move(jobTiles);
    next->reservedBytes = lastRequiredBytes;
    next->sceneRevision = sceneRevision;
    next->swapchainSize = swapchainSize;
    next->viewProjection = viewProjection;
    next->heightScale = heightScale;
    next->plan = std::move(detail);
    next->gpuDetail = imagery.gpuDetail;
    next->visibilityIndex = currentVisibilityIndex(view.scene.mesh);
    next->baseSource = view.scene.mesh.imageryRect;
    next->streaming = next->gpuDetail && imagery.detailComplete && imagery.detailImage.isNull();
    job = next;
    job->queuedAt = ExclusiveStageTimer::steadyNanoseconds();
    pool.start(createImageryJobRunnable(std::move(next), imageryRasterPath(view.scene.mesh), tileCache,
                                        tileCacheGeneration, providerSession, [this] { wake(); }),
               0);
}

} // namespace Vantrel3D
