#include "tests/viewer3d/imagery/ImageryVisibilityGrid.h"
#include "viewer3d/streaming/ImageryJobRunner.h"

#include "tests/viewer3d/imagery/ImageryJobRasters.h"
#include "viewer3d/imagery/ImageryDetailPlanning.h"
#include "viewer3d/imagery/ImageryGpuPreparation.h"
#include "viewer3d/imagery/ImageryViewDemand.h"
#include "viewer3d/scene/GdalRegistrationMutex.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>

namespace {

using JobRunnerJob = Vantrel3D::ImageryStreamJob;
using Vantrel::Formats::Common::Gdal::GdalRasterProvider;
using Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest;

struct JobRunnerShared {
    std::shared_ptr<Vantrel3D::ImageryTileCache> cache = std::make_shared<Vantrel3D::ImageryTileCache>();
    std::shared_ptr<Vantrel3D::GdalImageryProviderSession> session =
        std::make_shared<Vantrel3D::GdalImageryProviderSession>();
};

std::shared_ptr<JobRunnerJob> jobRunnerJob(QRect source, QSize output, bool gpuDetail = false)
{
    auto job = std::make_shared<JobRunnerJob>();
    job->plan.source = source;
    job->plan.output = output;
    job->gpuDetail = gpuDetail;
    return job;
}

// Runs the job on a plain one-thread pool, as the stream does, and waits.
bool jobRunnerRun(const std::shared_ptr<JobRunnerJob>& job, const QString& path, const JobRunnerShared& shared,
                  std::function<void()> wake = {}, std::uint64_t generation = 0)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    pool.start(Vantrel3D::createImageryJobRunnable(job, path, shared.cache, generation, shared.session,
                                                   std::move(wake)),
               0);
    return pool.waitForDone(120000) && job->done.load(std::memory_order_acquire);
}

std::unique_ptr<GdalRasterProvider> jobRunnerProvider(const QString& path)
{
    std::unique_ptr<GdalRasterProvider> provider;
    {
        const std::lock_guard<std::mutex> lock(Vantrel3D::gdalRegistrationMutex());
        provider = std::make_unique<GdalRasterProvider>();
    }
    provider->setMemoryTileCacheEnabled(false);
    return provider->open(path) ? std::move(provider) : nullptr;
}

// The plan read in one piece straight from the provider.
QImage jobRunnerDirectRead(const GdalRasterProvider& provider, const Vantrel3D::ImageryDetailPlan& plan)
{
    GdalRasterWindowRequest request;
    request.x = plan.source.x();
    request.y = plan.source.y();
    request.width = plan.source.width();
    request.height = plan.source.height();
    request.outputWidth = plan.output.width();
    request.outputHeight = plan.output.height();
    request.x0 = plan.exactSource.left();
    request.y0 = plan.exactSource.top();
    request.x1 = plan.exactSource.right();
    request.y1 = plan.exactSource.bottom();
    request.overviewLevel = -2;
    return provider.readWindow(request).convertToFormat(QImage::Format_RGBA8888);
}

// Largest channel difference of the premultiplied pixels; -1 for other sizes.
int jobRunnerPremultipliedDifference(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return -1;
    const QImage pa = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int worst = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const uchar* la = pa.constScanLine(y);
        const uchar* lb = pb.constScanLine(y);
        for (int i = 0; i < pa.width() * 4; ++i)
            worst = std::max(worst, std::abs(int(la[i]) - int(lb[i])));
    }
    return worst;
}

std::uint64_t jobRunnerDistinctAtlasBytes(const std::vector<Vantrel3D::ImageryGpuTile>& tiles)
{
    std::set<const uchar*> seen;
    std::uint64_t bytes = 0;
    for (const Vantrel3D::ImageryGpuTile& tile : tiles) {
        if (seen.insert(tile.atlas.constBits()).second)
            bytes += static_cast<std::uint64_t>(tile.atlas.sizeInBytes());
    }
    return bytes;
}

// Looking down at the grid from above its corner cell (3, 3): nearest first
// is far from the natural order.
QMatrix4x4 jobRunnerCamera()
{
    QMatrix4x4 depth(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1);
    QMatrix4x4 projection;
    projection.perspective(90.0f, 1.0f, 1.0f, 1000.0f);
    QMatrix4x4 view;
    view.lookAt({75, 120, 75}, {75, 0, 75}, {0, 0, -1});
    return depth * projection * view;
}

const QRect kJobRunnerBase(0, 0, 1024, 1024);

// 16 adaptive tiles of 256 x 256 source pixels at 64 x 64 over the base.
std::shared_ptr<JobRunnerJob> jobRunnerAdaptiveJob(bool streaming)
{
    auto job = jobRunnerJob(kJobRunnerBase, kJobRunnerBase.size(), true);
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            Vantrel3D::ImageryDetailPlan tile;
            tile.source = QRect(i * 256, j * 256, 256, 256);
            tile.output = QSize(64, 64);
            tile.exactSource = QRectF(tile.source);
            job->tiles.push_back(tile);
        }
    }
    job->visibilityIndex = std::make_shared<const Vantrel3D::VisibilityIndex>(Vantrel3DTest::imageryVisibilityGrid());
    job->baseSource = kJobRunnerBase;
    job->viewProjection = jobRunnerCamera();
    job->heightScale = 1.0f;
    job->streaming = streaming;
    return job;
}

std::vector<std::uint64_t> jobRunnerExpectedOrder(const JobRunnerJob& job)
{
    std::vector<QRectF> rects;
    for (const Vantrel3D::ImageryDetailPlan& tile : job.tiles)
        rects.push_back(tile.exactSource);
    return Vantrel3D::orderByScreenDistance(rects, job.visibilityIndex.get(), job.baseSource, job.viewProjection,
                                            job.heightScale);
}

#define JOB_RUNNER_REQUIRE_RASTERS()                                                                                   \
    const ImageryJobRasters& rasters = imageryJobRasters();                                                           \
    ASSERT_TRUE(rasters.failure.isEmpty()) << rasters.failure.toStdString()

} // namespace

TEST(ImageryJobRunner, CompositeEqualsGdalTranslate)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    const struct {
        const char* name;
        QString path;
        QRect source;
        QSize output;
        QStringList translate;
        int overview;
    } cases[] = {
        {"RGB halved", rasters.rgb, QRect(100, 200, 1200, 900), QSize(600, 450),
         {"-srcwin", "100", "200", "1200", "900", "-outsize", "600", "450", "-r", "average"}, -1},
        {"RGB full resolution", rasters.rgb, QRect(37, 611, 1300, 589), QSize(1300, 589),
         {"-srcwin", "37", "611", "1300", "589"}, -1},
        {"RGBA halved", rasters.rgba, QRect(200, 100, 800, 700), QSize(400, 350),
         {"-srcwin", "200", "100", "800", "700", "-outsize", "400", "350", "-r", "average"}, -1},
        {"paletted", rasters.paletted, QRect(50, 60, 600, 500), QSize(600, 500),
         {"-expand", "rgba", "-srcwin", "50", "60", "600", "500"}, -1},
        // A quarter: the factor 4 overview, read one to one (gdal_translate
        // takes the window in full-resolution pixels).
        {"overview", rasters.rgbOverviews, QRect(400, 200, 1000, 800), QSize(250, 200),
         {"-ovr", "1", "-srcwin", "400", "200", "1000", "800"}, 1},
    };
    for (const auto& c : cases) {
        JobRunnerShared shared;
        auto job = jobRunnerJob(c.source, c.output);
        ASSERT_TRUE(jobRunnerRun(job, c.path, shared)) << c.name;
        EXPECT_TRUE(job->error.isEmpty()) << c.name << ": " << job->error.toStdString();
        ASSERT_FALSE(job->result.isNull()) << c.name;
        EXPECT_EQ(job->result.format(), QImage::Format_RGBA8888) << c.name;
        const QImage expected = imageryJobTranslate(c.path, c.translate);
        ASSERT_FALSE(expected.isNull()) << c.name;
        EXPECT_EQ(jobRunnerPremultipliedDifference(job->result, expected), 0) << c.name;

        EXPECT_TRUE(job->providerSessionUsed) << c.name;
        EXPECT_FALSE(job->providerReused) << c.name;
        EXPECT_FALSE(job->providerRetained) << c.name;
        EXPECT_FALSE(job->stripPacketProfile) << c.name;
        EXPECT_TRUE(job->gpuTiles.empty()) << c.name;
        EXPECT_EQ(job->outputPacketBytes, static_cast<std::uint64_t>(job->result.sizeInBytes())) << c.name;
        const std::size_t tiles =
            Vantrel3D::planImageryBatch(job->plan, 33554432, 512).tiles.size();
        EXPECT_EQ(job->sourceTilesRead.load(), tiles) << c.name;
        ASSERT_EQ(static_cast<std::size_t>(job->sourceReads.size()), tiles) << c.name;
        for (const QJsonValue& value : job->sourceReads) {
            const QJsonObject entry = value.toObject();
            EXPECT_EQ(entry.value("overview").toInt(), c.overview) << c.name;
            EXPECT_TRUE(entry.value("succeeded").toBool()) << c.name;
            EXPECT_EQ(entry.value("rawFormat").toInt(), int(QImage::Format_ARGB32_Premultiplied)) << c.name;
            const QJsonArray output = entry.value("output").toArray();
            EXPECT_EQ(entry.value("rawBytes").toDouble(), output.at(0).toDouble() * output.at(1).toDouble() * 4)
                << c.name;
        }
        EXPECT_EQ(job->omittedSourceReads, 0u) << c.name;
        EXPECT_GT(job->readConvertPairPeakBytes, 0u) << c.name;
        EXPECT_GE(job->finishedAt, job->startedAt) << c.name;
        // Every read went through the tile cache; within one job none repeats.
        EXPECT_EQ(shared.cache->statistics().count, tiles) << c.name;
        EXPECT_EQ(job->tileCacheHits, 0u) << c.name;
    }
}

TEST(ImageryJobRunner, SecondJobIsServedByTheTileCache)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    JobRunnerShared shared;
    auto first = jobRunnerJob(QRect(0, 0, 1500, 1200), QSize(750, 600));
    ASSERT_TRUE(jobRunnerRun(first, rasters.rgb, shared));
    auto second = jobRunnerJob(QRect(0, 0, 1500, 1200), QSize(750, 600));
    ASSERT_TRUE(jobRunnerRun(second, rasters.rgb, shared));
    EXPECT_EQ(second->sourceTilesRead.load(), 0u);
    EXPECT_EQ(second->tileCacheHits, first->sourceTilesRead.load());
    EXPECT_TRUE(second->sourceReads.isEmpty());
    // The stream never asks for retention: every job opens the raster anew.
    EXPECT_FALSE(second->providerReused);
    EXPECT_FALSE(second->providerRetained);
    EXPECT_EQ(second->result, first->result);
    EXPECT_EQ(shared.cache->statistics().hits, second->tileCacheHits);
}

TEST(ImageryJobRunner, GpuStripTilesEqualPreparationOfTheSameComposite)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    const Vantrel3D::ImageryDetailPlan plan = [] {
        Vantrel3D::ImageryDetailPlan p;
        p.source = QRect(0, 0, 1500, 1200);
        p.output = QSize(1500, 1200);
        return p;
    }();
    const auto provider = jobRunnerProvider(rasters.rgb);
    ASSERT_NE(provider, nullptr);
    const QImage composite = jobRunnerDirectRead(*provider, plan);
    ASSERT_EQ(composite.size(), plan.output);
    Vantrel3D::ImageryStripRequest request;
    request.outputSize = plan.output;
    request.plan = plan;
    request.stripReader = [&composite](int first, int count) { return composite.copy(0, first, composite.width(), count); };
    const std::vector<Vantrel3D::ImageryGpuTile> expected = Vantrel3D::prepareImageryStrip(request);
    ASSERT_EQ(expected.size(), 4u);

    for (bool streaming : {false, true}) {
        JobRunnerShared shared;
        auto job = jobRunnerJob(plan.source, plan.output, true);
        job->streaming = streaming;
        JobRunnerJob* raw = job.get();
        std::vector<std::size_t> pendingAtWake;
        ASSERT_TRUE(jobRunnerRun(job, rasters.rgb, shared, [raw, &pendingAtWake] {
            const std::lock_guard<std::mutex> lock(raw->mutex);
            pendingAtWake.push_back(raw->pendingTiles.size());
        }));
        EXPECT_TRUE(job->error.isEmpty()) << job->error.toStdString();
        EXPECT_TRUE(job->stripPacketProfile);
        EXPECT_TRUE(job->result.isNull());
        ASSERT_EQ(job->gpuTiles.size(), expected.size()) << streaming;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(job->gpuTiles[i].source, expected[i].source) << i;
            EXPECT_EQ(job->gpuTiles[i].packed, expected[i].packed) << i;
            EXPECT_EQ(job->gpuTiles[i].sha256, expected[i].sha256) << i;
            EXPECT_EQ(job->gpuTiles[i].atlas, expected[i].atlas) << i;
        }
        EXPECT_GT(job->packetProfile.hash, 0u);
        EXPECT_GT(job->atlasAssemblyNs + job->readSetupNs, 0u);
        // Streaming delivers each tile once, as it is finished, then wakes once more when done.
        const std::size_t delivered = streaming ? expected.size() : 0;
        EXPECT_EQ(job->pendingTiles.size(), delivered);
        std::vector<std::size_t> wakes(delivered);
        std::iota(wakes.begin(), wakes.end(), std::size_t{1});
        wakes.push_back(delivered);
        EXPECT_EQ(pendingAtWake, wakes);
        // A pending tile shares its atlas with the finished one: counted once.
        EXPECT_EQ(job->outputPacketBytes, jobRunnerDistinctAtlasBytes(job->gpuTiles));
        EXPECT_EQ(job->buffers.size(), expected.size());
        EXPECT_EQ(job->plannedBytes, 0u);
    }
}

TEST(ImageryJobRunner, AdaptiveTilesStreamNearestFirst)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    JobRunnerShared shared;
    auto job = jobRunnerAdaptiveJob(true);
    const std::vector<std::uint64_t> order = jobRunnerExpectedOrder(*job);
    std::vector<std::uint64_t> natural(order.size());
    std::iota(natural.begin(), natural.end(), std::uint64_t{0});
    ASSERT_NE(order, natural);

    JobRunnerJob* raw = job.get();
    std::vector<std::pair<std::size_t, QRectF>> atWake;
    std::vector<std::uint64_t> plannedAtWake;
    ASSERT_TRUE(jobRunnerRun(job, rasters.rgb, shared, [raw, &atWake, &plannedAtWake] {
        const std::lock_guard<std::mutex> lock(raw->mutex);
        atWake.emplace_back(raw->pendingTiles.size(),
                            raw->pendingTiles.empty() ? QRectF() : raw->pendingTiles.back().source);
        plannedAtWake.push_back(raw->plannedBytes);
    }));
    EXPECT_TRUE(job->error.isEmpty()) << job->error.toStdString();
    ASSERT_EQ(job->gpuTiles.size(), order.size());
    ASSERT_EQ(atWake.size(), order.size() + 1);
    const std::uint64_t atlasBytes = static_cast<std::uint64_t>(Vantrel3D::adaptiveImageryAtlasBytes(job->tiles));
    for (std::size_t n = 0; n < order.size(); ++n) {
        EXPECT_EQ(atWake[n].first, n + 1) << n;
        EXPECT_EQ(atWake[n].second, QRectF(job->tiles[order[n]].source)) << n;
        EXPECT_EQ(plannedAtWake[n], atlasBytes) << n;
        EXPECT_EQ(job->gpuTiles[n].source, QRectF(job->tiles[order[n]].source)) << n;
        EXPECT_EQ(job->pendingTiles[n].sha256, job->gpuTiles[n].sha256) << n;
    }
    EXPECT_EQ(job->outputPacketBytes, jobRunnerDistinctAtlasBytes(job->gpuTiles));
    EXPECT_EQ(job->outputPacketBytes,
              order.size() * static_cast<std::uint64_t>(Vantrel3D::imageryMipAtlasBytes(QSize(64, 64))));

    // Each tile is what the preparation makes from the raster directly.
    const auto provider = jobRunnerProvider(rasters.rgb);
    ASSERT_NE(provider, nullptr);
    const auto direct = [&provider](const Vantrel3D::ImageryDetailPlan& read) {
        return jobRunnerDirectRead(*provider, read);
    };
    for (std::size_t n : {std::size_t{0}, order.size() - 1}) {
        const Vantrel3D::ImageryGpuTile tile =
            Vantrel3D::prepareSourceLodPacket(job->tiles[order[n]], kJobRunnerBase, direct, {});
        EXPECT_EQ(job->gpuTiles[n].atlas, tile.atlas) << n;
        EXPECT_EQ(job->gpuTiles[n].sha256, tile.sha256) << n;
    }
}

TEST(ImageryJobRunner, CancelBetweenAdaptiveTilesDeliversNothingFurther)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    JobRunnerShared shared;
    auto job = jobRunnerAdaptiveJob(true);
    JobRunnerJob* raw = job.get();
    int wakes = 0;
    ASSERT_TRUE(jobRunnerRun(job, rasters.rgb, shared, [raw, &wakes] {
        ++wakes;
        raw->cancelled.store(true);
    }));
    EXPECT_EQ(wakes, 2); // the first tile, then done
    ASSERT_EQ(job->pendingTiles.size(), 1u);
    ASSERT_EQ(job->gpuTiles.size(), 1u);
    EXPECT_EQ(job->pendingTiles.front().source, QRectF(job->tiles[jobRunnerExpectedOrder(*job).front()].source));
    EXPECT_TRUE(job->error.isEmpty());
    // A cancelled read keeps no provider.
    EXPECT_FALSE(job->providerRetained);
    EXPECT_FALSE(shared.session->reading());
}

TEST(ImageryJobRunner, CancelAfterTheFirstStripTileDeliversNothingFurther)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    JobRunnerShared shared;
    auto job = jobRunnerJob(QRect(0, 0, 1500, 1200), QSize(1500, 1200), true);
    job->streaming = true;
    JobRunnerJob* raw = job.get();
    int wakes = 0;
    ASSERT_TRUE(jobRunnerRun(job, rasters.rgb, shared, [raw, &wakes] {
        ++wakes;
        raw->cancelled.store(true);
    }));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(job->pendingTiles.size(), 1u);
    // The preparation stops: no finished list, the delivered tile stays for the stream to withdraw.
    EXPECT_TRUE(job->gpuTiles.empty());
    EXPECT_TRUE(job->error.isEmpty());
    EXPECT_EQ(job->outputPacketBytes, jobRunnerDistinctAtlasBytes(job->pendingTiles));
}

TEST(ImageryJobRunner, The65thSourceReadIsCountedNotLogged)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    JobRunnerShared shared;
    // 16 tiles of 7 mip levels, each level its own read.
    auto job = jobRunnerAdaptiveJob(false);
    ASSERT_TRUE(jobRunnerRun(job, rasters.rgb, shared));
    EXPECT_TRUE(job->error.isEmpty()) << job->error.toStdString();
    const std::uint32_t reads = job->sourceTilesRead.load();
    ASSERT_GT(reads, 64u);
    EXPECT_EQ(job->sourceReads.size(), 64);
    EXPECT_EQ(job->omittedSourceReads, reads - 64u);
    EXPECT_TRUE(job->pendingTiles.empty());
    EXPECT_EQ(job->outputPacketBytes, jobRunnerDistinctAtlasBytes(job->gpuTiles));
}

TEST(ImageryJobRunner, FailedJobsCompleteWithTheirError)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    const struct {
        const char* name;
        QString path;
        QRect source;
        QSize output;
        bool gpuDetail;
        QString error; // empty: any
    } cases[] = {
        {"missing", rasters.missing, QRect(0, 0, 100, 100), QSize(100, 100), false,
         QStringLiteral("GDAL could not open raster: %1").arg(rasters.missing)},
        {"missing, GPU", rasters.missing, QRect(0, 0, 100, 100), QSize(100, 100), true,
         QStringLiteral("GDAL could not open raster: %1").arg(rasters.missing)},
        {"truncated", rasters.truncated, QRect(0, 700, 1500, 500), QSize(1500, 500), false, QString()},
        {"output larger than the source", rasters.rgb, QRect(0, 0, 100, 100), QSize(200, 200), false,
         QStringLiteral("Unsupported imagery tile dimensions")},
    };
    for (const auto& c : cases) {
        JobRunnerShared shared;
        auto job = jobRunnerJob(c.source, c.output, c.gpuDetail);
        ASSERT_TRUE(jobRunnerRun(job, c.path, shared)) << c.name;
        EXPECT_FALSE(job->error.isEmpty()) << c.name;
        if (!c.error.isEmpty())
            EXPECT_EQ(job->error, c.error) << c.name;
        EXPECT_TRUE(job->result.isNull()) << c.name;
        EXPECT_TRUE(job->gpuTiles.empty()) << c.name;
        EXPECT_TRUE(job->providerSessionUsed) << c.name;
        EXPECT_FALSE(job->providerRetained) << c.name;
        EXPECT_FALSE(shared.session->reading()) << c.name;
        EXPECT_EQ(job->outputPacketBytes, 0u) << c.name;
        EXPECT_EQ(shared.cache->statistics().count, 0u) << c.name;
        for (const QJsonValue& value : job->sourceReads)
            EXPECT_FALSE(value.toObject().value("succeeded").toBool()) << c.name;
        // The session is free for the next job.
        auto next = jobRunnerJob(QRect(0, 0, 64, 64), QSize(64, 64));
        ASSERT_TRUE(jobRunnerRun(next, rasters.rgb, shared)) << c.name;
        EXPECT_TRUE(next->error.isEmpty()) << c.name;
        EXPECT_FALSE(next->result.isNull()) << c.name;
    }
}

TEST(ImageryJobRunner, JobWithAResultSkipsEveryRead)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    JobRunnerShared shared;
    auto job = jobRunnerJob(QRect(0, 0, 64, 64), QSize(64, 64));
    QImage result(64, 64, QImage::Format_RGBA8888);
    result.fill(Qt::red);
    job->result = result;
    int wakes = 0;
    // The raster does not even exist: nothing is opened.
    ASSERT_TRUE(jobRunnerRun(job, rasters.missing, shared, [&wakes] { ++wakes; }));
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(job->error.isEmpty());
    EXPECT_FALSE(job->providerSessionUsed);
    EXPECT_EQ(job->sourceTilesRead.load(), 0u);
    EXPECT_TRUE(job->sourceReads.isEmpty());
    EXPECT_EQ(job->result, result);
    EXPECT_EQ(job->outputPacketBytes, static_cast<std::uint64_t>(result.sizeInBytes()));
}

TEST(ImageryJobRunner, CancelledBeforeItStarts)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    for (bool gpuDetail : {false, true}) {
        JobRunnerShared shared;
        auto job = jobRunnerJob(QRect(0, 0, 1500, 1200), QSize(1500, 1200), gpuDetail);
        job->cancelled.store(true);
        ASSERT_TRUE(jobRunnerRun(job, rasters.rgb, shared)) << gpuDetail;
        EXPECT_TRUE(job->error.isEmpty()) << gpuDetail;
        EXPECT_TRUE(job->result.isNull()) << gpuDetail;
        EXPECT_TRUE(job->gpuTiles.empty()) << gpuDetail;
        EXPECT_EQ(job->sourceTilesRead.load(), 0u) << gpuDetail;
    }
}

TEST(ImageryJobRunner, ReadsOfAnOldGenerationAreNeitherServedNorStored)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    const auto provider = jobRunnerProvider(rasters.rgb);
    ASSERT_NE(provider, nullptr);
    Vantrel3D::ImageryTileCache cache;
    JobRunnerJob job;
    Vantrel3D::ImageryPlanReadContext context{&job, provider.get(), -1, &cache, 0};
    Vantrel3D::ImageryDetailPlan plan;
    plan.source = QRect(10, 20, 300, 200);
    plan.output = QSize(150, 100);
    plan.exactSource = QRectF(plan.source);
    plan.overview = -1;
    const QImage pixels = Vantrel3D::readImageryPlan(context, plan);
    ASSERT_EQ(pixels.size(), plan.output);
    EXPECT_EQ(pixels, jobRunnerDirectRead(*provider, plan));
    EXPECT_EQ(cache.statistics().count, 1u);
    // The same generation is served from the cache.
    EXPECT_EQ(Vantrel3D::readImageryPlan(context, plan), pixels);
    EXPECT_EQ(job.tileCacheHits, 1u);
    EXPECT_EQ(job.sourceTilesRead.load(), 1u);
    EXPECT_EQ(cache.statistics().hits, 1u);

    // A scene change: the new contents hold a marker under the same key.
    ASSERT_EQ(cache.clearAndAdvance(), 1u);
    QImage marker(plan.output, QImage::Format_RGBA8888);
    marker.fill(Qt::magenta);
    {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        cache.cache.insert(plan, marker);
    }
    // The old job's read is neither served the marker nor stored over it.
    EXPECT_EQ(Vantrel3D::readImageryPlan(context, plan), pixels);
    EXPECT_EQ(job.tileCacheHits, 1u);
    EXPECT_EQ(job.sourceTilesRead.load(), 2u);
    EXPECT_EQ(cache.statistics().count, 1u);
    {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        EXPECT_EQ(cache.cache.find(plan), marker);
    }

    // A whole job of the old generation stores nothing either.
    JobRunnerShared shared;
    shared.cache->clearAndAdvance();
    auto old = jobRunnerJob(QRect(0, 0, 1500, 1200), QSize(750, 600));
    ASSERT_TRUE(jobRunnerRun(old, rasters.rgb, shared, {}, 0));
    EXPECT_FALSE(old->result.isNull());
    EXPECT_GT(old->sourceTilesRead.load(), 0u);
    EXPECT_EQ(shared.cache->statistics().count, 0u);
    auto current = jobRunnerJob(QRect(0, 0, 1500, 1200), QSize(750, 600));
    ASSERT_TRUE(jobRunnerRun(current, rasters.rgb, shared, {}, 1));
    EXPECT_EQ(shared.cache->statistics().count, current->sourceTilesRead.load());
    EXPECT_EQ(current->result, old->result);
}

TEST(ImageryJobRunner, ReadLevelFollowsTheRunnersChoiceUnlessRatesAsk)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    const auto provider = jobRunnerProvider(rasters.rgbOverviews);
    ASSERT_NE(provider, nullptr);
    // A halving read: level 0 (factor 2) on its own; the runner chose level 1.
    Vantrel3D::ImageryDetailPlan plan;
    plan.source = QRect(0, 0, 400, 400);
    plan.output = QSize(200, 200);
    plan.exactSource = QRectF(plan.source);
    const struct {
        const char* name;
        std::vector<int> jobRates;
        bool adaptive;
        int planOverview;
        int level;
    } cases[] = {
        {"single plan", {}, false, -2, 1},
        {"rates, coarser read", {1, 2}, false, -2, 0},
        {"rates, read of the runner's level", {1, 2}, false, 1, 1},
        {"adaptive tiles", {}, true, 1, 0},
    };
    for (const auto& c : cases) {
        Vantrel3D::ImageryTileCache cache;
        JobRunnerJob job;
        job.plan.samplingRates = c.jobRates;
        if (c.adaptive)
            job.tiles.push_back(plan);
        Vantrel3D::ImageryPlanReadContext context{&job, provider.get(), 1, &cache, 0};
        Vantrel3D::ImageryDetailPlan read = plan;
        read.overview = c.planOverview;
        const QImage image = Vantrel3D::readImageryPlan(context, read);
        EXPECT_EQ(image.size(), plan.output) << c.name;
        ASSERT_EQ(job.sourceReads.size(), 1) << c.name;
        EXPECT_EQ(job.sourceReads.at(0).toObject().value("overview").toInt(), c.level) << c.name;
        // The cache key carries the level read.
        read.overview = c.level;
        const std::lock_guard<std::mutex> lock(cache.mutex);
        EXPECT_FALSE(cache.cache.find(read).isNull()) << c.name;
    }
}

TEST(ImageryJobRunner, SourceReadLogEntry)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    const auto provider = jobRunnerProvider(rasters.rgb);
    ASSERT_NE(provider, nullptr);
    Vantrel3D::ImageryTileCache cache;
    JobRunnerJob job;
    Vantrel3D::ImageryPlanReadContext context{&job, provider.get(), -1, &cache, 0};
    Vantrel3D::ImageryDetailPlan plan;
    plan.source = QRect(10, 20, 301, 200);
    plan.output = QSize(150, 100);
    plan.exactSource = QRectF(10.5, 20.25, 300, 199.5);
    ASSERT_FALSE(Vantrel3D::readImageryPlan(context, plan).isNull());
    const QJsonObject entry = job.sourceReads.at(0).toObject();
    EXPECT_EQ(entry.value("source").toArray(), (QJsonArray{10, 20, 301, 200}));
    EXPECT_EQ(entry.value("exactSource").toArray(), (QJsonArray{10.5, 20.25, 300.0, 199.5}));
    EXPECT_EQ(entry.value("output").toArray(), (QJsonArray{150, 100}));
    EXPECT_EQ(entry.value("overview").toInt(), -1);
    EXPECT_TRUE(entry.value("succeeded").toBool());
    EXPECT_EQ(entry.value("rawBytes").toDouble(), 150.0 * 100 * 4);
    EXPECT_EQ(entry.value("error").toString(), QString());
    EXPECT_GE(entry.value("readMs").toDouble(), 0.0);
    EXPECT_GE(entry.value("convertMs").toDouble(), 0.0);
    // The premultiplied read is converted in its own buffer: one buffer at the peak.
    EXPECT_EQ(entry.value("rawFormat").toInt(), int(QImage::Format_ARGB32_Premultiplied));
    EXPECT_EQ(job.readConvertPairPeakBytes, 150u * 100u * 4u);
    EXPECT_GE(job.readSetupNs, job.sourceReadNs + job.rgbaConvertNs);
}

// done publishes everything else: a poller on another thread that sees it
// must see the finished result, tiles and error.
TEST(ImageryJobRunner, DoneIsPublishedLast)
{
    JOB_RUNNER_REQUIRE_RASTERS();
    const auto provider = jobRunnerProvider(rasters.rgb);
    ASSERT_NE(provider, nullptr);
    Vantrel3D::ImageryDetailPlan cpuPlan;
    cpuPlan.source = QRect(300, 200, 700, 500);
    cpuPlan.output = cpuPlan.source.size();
    const QImage expected = jobRunnerDirectRead(*provider, cpuPlan);

    const auto cache = std::make_shared<Vantrel3D::ImageryTileCache>();
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    std::vector<std::shared_ptr<JobRunnerJob>> jobs;
    for (int round = 0; round < 4; ++round) {
        jobs.clear();
        for (int i = 0; i < 12; ++i) {
            const int kind = i % 3; // composite, GPU strips, failed open
            auto job = kind == 1 ? jobRunnerJob(QRect(0, 0, 1100, 300), QSize(1100, 300), true)
                                 : jobRunnerJob(cpuPlan.source, cpuPlan.output);
            pool.start(Vantrel3D::createImageryJobRunnable(job, kind == 2 ? rasters.missing : rasters.rgb, cache, 0,
                                                           std::make_shared<Vantrel3D::GdalImageryProviderSession>(),
                                                           {}),
                       0);
            jobs.push_back(job);
        }
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const JobRunnerJob& job = *jobs[i];
            const QDeadlineTimer deadline(120000);
            while (!job.done.load(std::memory_order_acquire) && !deadline.hasExpired())
                QThread::yieldCurrentThread();
            ASSERT_TRUE(job.done.load(std::memory_order_acquire)) << i;
            switch (i % 3) {
            case 0:
                EXPECT_TRUE(job.error.isEmpty()) << i;
                EXPECT_EQ(job.result, expected) << i;
                break;
            case 1:
                EXPECT_TRUE(job.error.isEmpty()) << i;
                EXPECT_EQ(job.gpuTiles.size(), 2u) << i;
                for (const Vantrel3D::ImageryGpuTile& tile : job.gpuTiles)
                    EXPECT_EQ(tile.sha256.size(), 32) << i;
                break;
            default:
                EXPECT_TRUE(job.error.startsWith("GDAL could not open raster")) << i;
                EXPECT_TRUE(job.result.isNull()) << i;
                break;
            }
            EXPECT_GE(job.finishedAt, job.startedAt) << i;
        }
        ASSERT_TRUE(pool.waitForDone(120000));
    }
}

#undef JOB_RUNNER_REQUIRE_RASTERS
