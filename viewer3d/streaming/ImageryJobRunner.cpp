#include "viewer3d/streaming/ImageryJobRunner.h"

#include "formats/gdal/raster/GdalRasterWindowRequest.h"
#include "viewer3d/imagery/ExclusiveStageTimer.h"
#include "viewer3d/imagery/ImageryDetailPlanning.h"
#include "viewer3d/imagery/ImageryGpuPreparation.h"
#include "viewer3d/imagery/ImageryViewDemand.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRunnable>

#include <algorithm>
#include <exception>

namespace Vantrel3D {

using Vantrel::Formats::Common::Gdal::GdalRasterProvider;
using Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest;
using Job = ImageryStreamJob;

namespace {

constexpr std::uint64_t kCompositeReadBudget = 33554432; // 32 MiB
constexpr int kCompositeReadTile = 512;
constexpr std::uint64_t kStripReadBudget = 100663296; // 96 MiB
constexpr int kStripReadTile = 1024;
constexpr int kSourceReadLogLimit = 64;

std::uint64_t nowNs()
{
    return ExclusiveStageTimer::steadyNanoseconds();
}

std::uint64_t nowMs()
{
    return nowNs() / 1000000u;
}

double elapsedMs(std::uint64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

// The whole-pixel window at the plan's output size, level chosen automatically.
GdalRasterWindowRequest planWindowRequest(const ImageryDetailPlan& plan)
{
    GdalRasterWindowRequest request;
    request.x = plan.source.x();
    request.y = plan.source.y();
    request.width = plan.source.width();
    request.height = plan.source.height();
    request.outputWidth = plan.output.width();
    request.outputHeight = plan.output.height();
    request.overviewLevel = -2;
    return request;
}

std::uint64_t imageBytes(const QImage& image)
{
    const qsizetype bytes = image.sizeInBytes();
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

// Adds the image's pixel buffer when its address is new; the bytes added.
std::uint64_t registerImageBuffer(Job& job, const QImage& image)
{
    if (image.isNull())
        return 0;
    const std::uint64_t bytes = imageBytes(image);
    return job.buffers.emplace(image.constBits(), bytes).second ? bytes : 0;
}

QJsonObject sourceReadEntry(const ImageryDetailPlan& plan, int overview, std::uint64_t readNs,
                            std::uint64_t convertNs, QImage::Format rawFormat, std::uint64_t rawBytes,
                            bool succeeded, const QString& error)
{
    const QRect& s = plan.source;
    const QRectF& e = plan.exactSource;
    QJsonObject entry;
    entry.insert(QStringLiteral("source"), QJsonArray{s.x(), s.y(), s.width(), s.height()});
    entry.insert(QStringLiteral("exactSource"), QJsonArray{e.x(), e.y(), e.width(), e.height()});
    entry.insert(QStringLiteral("output"), QJsonArray{plan.output.width(), plan.output.height()});
    entry.insert(QStringLiteral("overview"), overview);
    entry.insert(QStringLiteral("readMs"), elapsedMs(readNs));
    entry.insert(QStringLiteral("convertMs"), elapsedMs(convertNs));
    entry.insert(QStringLiteral("rawFormat"), static_cast<int>(rawFormat));
    entry.insert(QStringLiteral("rawBytes"), static_cast<double>(rawBytes));
    entry.insert(QStringLiteral("succeeded"), succeeded);
    entry.insert(QStringLiteral("error"), error);
    return entry;
}

class JobPreparation {
public:
    JobPreparation(Job& job, GdalRasterProvider& provider, ImageryTileCache& tileCache, std::uint64_t generation,
                   const std::function<void()>& wake)
        : m_job(job), m_wake(wake)
    {
        m_plan = job.plan;
        m_plan.overview = provider.selectedOverviewLevel(planWindowRequest(m_plan));
        m_context = ImageryPlanReadContext{&job, &provider, m_plan.overview, &tileCache, generation};
    }

    void run()
    {
        if (!m_job.tiles.empty())
            prepareAdaptiveTiles();
        else if (m_job.gpuDetail)
            prepareStrips();
        else
            prepareComposite();
    }

private:
    bool cancelled() const { return m_job.cancelled.load(std::memory_order_acquire); }

    std::function<bool()> cancelTest() const
    {
        Job* job = &m_job;
        return [job] { return job->cancelled.load(std::memory_order_acquire); };
    }

    std::function<QImage(const ImageryDetailPlan&)> reader() const
    {
        const ImageryPlanReadContext* context = &m_context;
        return [context](const ImageryDetailPlan& plan) { return readImageryPlan(*context, plan); };
    }

    void wake() const
    {
        if (m_wake)
            m_wake();
    }

    void prepareComposite()
    {
        ExclusiveStageTimer timer(m_job.atlasAssemblyNs, &m_job.readSetupNs);
        m_job.result = readImageryAtlas(m_plan, reader(), cancelTest(), kCompositeReadBudget, kCompositeReadTile, 0,
                                        -1, {});
    }

    void prepareStrips()
    {
        ImageryWorkOrders orders;
        {
            ExclusiveStageTimer timer(m_job.priorityNs);
            orders = imageryWorkOrders(m_plan, m_job.visibilityIndex.get(), m_job.baseSource, m_job.viewProjection,
                                       m_job.heightScale);
        }
        m_job.stripPacketProfile = true;
        Job* job = &m_job;
        const ImageryDetailPlan* plan = &m_plan;
        const std::vector<std::uint64_t>* readOrder = &orders.readOrder;
        const auto read = reader();
        const auto cancel = cancelTest();
        ImageryStripRequest request;
        request.outputSize = m_plan.output;
        request.plan = m_plan;
        request.stripReader = [job, plan, readOrder, read, cancel](int firstRow, int rowCount) {
            ExclusiveStageTimer timer(job->atlasAssemblyNs, &job->readSetupNs);
            return readImageryAtlas(*plan, read, cancel, kStripReadBudget, kStripReadTile, firstRow, rowCount,
                                    *readOrder);
        };
        request.cancelled = cancel;
        request.stripOrder = orders.rowOrder;
        request.tileOrder = orders.tileOrder;
        const std::function<void()>* wakeUp = &m_wake;
        request.tileReady = [job, wakeUp](const ImageryGpuTile& tile) {
            if (!job->streaming || job->cancelled.load(std::memory_order_acquire))
                return;
            {
                const std::lock_guard<std::mutex> lock(job->mutex);
                job->pendingTiles.push_back(tile);
            }
            if (*wakeUp)
                (*wakeUp)();
        };
        request.tileCreated = [job](const QImage& image, std::uint64_t bytes) {
            const std::lock_guard<std::mutex> lock(job->mutex);
            registerImageBuffer(*job, image);
            job->plannedBytes = bytes;
        };
        request.profile = &m_job.packetProfile;
        ExclusiveStageTimer timer(m_job.packetBuildAndPublishNs, &m_job.readSetupNs, &m_job.atlasAssemblyNs);
        m_job.gpuTiles = prepareImageryStrip(request);
    }

    void prepareAdaptiveTiles()
    {
        std::vector<QRectF> rects;
        rects.reserve(m_job.tiles.size());
        for (const ImageryDetailPlan& tile : m_job.tiles)
            rects.push_back(tile.exactSource);
        std::vector<std::uint64_t> order;
        {
            ExclusiveStageTimer timer(m_job.priorityNs);
            order = orderByScreenDistance(rects, m_job.visibilityIndex.get(), m_job.baseSource, m_job.viewProjection,
                                          m_job.heightScale);
        }
        const std::int64_t atlasBytes = adaptiveImageryAtlasBytes(m_job.tiles);
        const auto read = reader();
        const auto cancel = cancelTest();
        for (std::uint64_t index : order) {
            if (cancelled())
                return;
            ImageryGpuTile tile;
            {
                ExclusiveStageTimer timer(m_job.packetBuildAndPublishNs, &m_job.readSetupNs);
                tile = prepareSourceLodPacket(m_job.tiles[index], m_job.baseSource, read, cancel);
            }
            if (cancelled())
                return;
            m_job.gpuTiles.push_back(tile);
            {
                const std::lock_guard<std::mutex> lock(m_job.mutex);
                registerImageBuffer(m_job, tile.atlas);
                m_job.plannedBytes = atlasBytes > 0 ? static_cast<std::uint64_t>(atlasBytes) : 0;
                if (m_job.streaming)
                    m_job.pendingTiles.push_back(tile);
            }
            if (m_job.streaming)
                wake();
        }
    }

    Job& m_job;
    const std::function<void()>& m_wake;
    ImageryDetailPlan m_plan;
    ImageryPlanReadContext m_context;
};

} // namespace

QImage readImageryPlan(const ImageryPlanReadContext& context, const ImageryDetailPlan& plan)
{
    Job& job = *context.job;
    GdalRasterProvider& provider = *context.provider;
    ImageryTileCache& cache = *context.tileCache;
    ExclusiveStageTimer setup(job.readSetupNs);

    int overview = context.overview;
    if (!job.tiles.empty() || (!job.plan.samplingRates.empty() && plan.overview != context.overview))
        overview = provider.selectedOverviewLevel(planWindowRequest(plan));
    ImageryDetailPlan key = plan;
    key.overview = overview;

    {
        ExclusiveStageTimer timer(job.tileCacheNs);
        QImage hit;
        {
            const std::lock_guard<std::mutex> lock(cache.mutex);
            if (context.generation == cache.generation) {
                hit = cache.cache.find(key);
                if (!hit.isNull())
                    ++cache.hits;
            }
        }
        if (!hit.isNull()) {
            ++job.tileCacheHits;
            return hit;
        }
    }
    if (job.cancelled.load(std::memory_order_acquire))
        return {};

    GdalRasterWindowRequest request = planWindowRequest(plan);
    request.x0 = plan.exactSource.left();
    request.y0 = plan.exactSource.top();
    request.x1 = plan.exactSource.right();
    request.y1 = plan.exactSource.bottom();
    request.overviewLevel = overview;
    std::uint64_t start = nowNs();
    QImage raw = provider.readWindow(request, &job.error, nullptr, nullptr);
    const std::uint64_t readNs = nowNs() - start;
    job.sourceReadNs += readNs;

    // Converted in place where Qt can: the read and its conversion then hold one buffer.
    const QImage::Format rawFormat = raw.format();
    const std::uint64_t rawBytes = imageBytes(raw);
    const bool succeeded = !raw.isNull() && raw.size() == plan.output;
    const uchar* rawBits = raw.constBits();
    start = nowNs();
    QImage rgba = std::move(raw).convertToFormat(QImage::Format_RGBA8888);
    const std::uint64_t convertNs = nowNs() - start;
    job.rgbaConvertNs += convertNs;
    raw = QImage();

    if (job.sourceReads.size() < kSourceReadLogLimit)
        job.sourceReads.append(
            sourceReadEntry(key, overview, readNs, convertNs, rawFormat, rawBytes, succeeded, job.error));
    else
        ++job.omittedSourceReads;

    const std::uint64_t pair = imageBytes(rgba) + (rawBits != rgba.constBits() ? rawBytes : 0);
    job.readConvertPairPeakBytes = std::max(job.readConvertPairPeakBytes, pair);
    job.sourceTilesRead.fetch_add(1, std::memory_order_relaxed);

    if (rgba.format() == QImage::Format_RGBA8888) {
        ExclusiveStageTimer timer(job.tileCacheNs);
        const std::lock_guard<std::mutex> lock(cache.mutex);
        if (context.generation == cache.generation)
            cache.cache.insert(key, rgba);
    }
    return rgba;
}

void runImageryJob(std::shared_ptr<Job>& jobRef, const QString& path,
                   const std::shared_ptr<ImageryTileCache>& tileCache, std::uint64_t tileCacheGeneration,
                   const std::shared_ptr<GdalImageryProviderSession>& providerSession,
                   const std::function<void()>& wake)
{
    Job& job = *jobRef;
    job.startedAt = nowNs();
    bool reading = false;
    if (job.result.isNull()) {
        try {
            job.providerSessionUsed = true;
            const std::uint64_t openStart = nowNs();
            GdalRasterProvider* provider =
                providerSession->beginRead(path, tileCacheGeneration, nowMs(), &job.error, false);
            job.providerReused = providerSession->reused();
            job.providerOpenNs += nowNs() - openStart;
            if (provider) {
                reading = true;
                JobPreparation(job, *provider, *tileCache, tileCacheGeneration, wake).run();
            }
        } catch (const std::exception& error) {
            job.result = QImage();
            job.gpuTiles.clear();
            job.error = QString::fromUtf8(error.what());
        } catch (...) {
            job.result = QImage();
            job.gpuTiles.clear();
            job.error = QStringLiteral("Imagery detail read failed");
        }
    }

    if (reading) {
        try {
            providerSession->endRead(job.cancelled.load(std::memory_order_acquire), job.error.isEmpty(), nowMs());
        } catch (const std::exception& error) {
            if (job.error.isEmpty())
                job.error = QString::fromUtf8(error.what());
        }
    }
    job.providerRetained = providerSession && providerSession->holdsProvider();

    std::uint64_t outputBytes = 0;
    {
        const std::lock_guard<std::mutex> lock(job.mutex);
        job.buffers.clear();
        job.plannedBytes = 0;
        for (const ImageryGpuTile& tile : job.gpuTiles)
            outputBytes += registerImageBuffer(job, tile.atlas);
        for (const ImageryGpuTile& tile : job.pendingTiles)
            outputBytes += registerImageBuffer(job, tile.atlas);
        outputBytes += registerImageBuffer(job, job.result);
    }
    job.outputPacketBytes += outputBytes;
    job.finishedAt = nowNs();
    // The stream's reference keeps the record; the last one is then dropped
    // on the GUI thread when the stream collects the job.
    Job* const finished = jobRef.get();
    jobRef.reset();
    finished->done.store(true, std::memory_order_release);
    if (wake)
        wake();
}

QRunnable* createImageryJobRunnable(std::shared_ptr<Job> job, QString path, std::shared_ptr<ImageryTileCache> tileCache,
                                    std::uint64_t tileCacheGeneration,
                                    std::shared_ptr<GdalImageryProviderSession> providerSession,
                                    std::function<void()> wake)
{
    return QRunnable::create([job = std::move(job), path = std::move(path), tileCache = std::move(tileCache),
                              tileCacheGeneration, providerSession = std::move(providerSession),
                              wake = std::move(wake)]() mutable {
        runImageryJob(job, path, tileCache, tileCacheGeneration, providerSession, wake);
    });
}

} // namespace Vantrel3D
