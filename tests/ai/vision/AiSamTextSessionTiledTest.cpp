#include "ai/runtime/AiInferenceInterrupted.h"
#include "ai/vision/AiSamTextSession.h"
#include "support/ai/vision/AiSamTestPackage.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Vantrel::AI {
namespace {

using Testing::AiSamTestPackage;
using Testing::errorOf;
using Testing::samModelPath;
using Testing::samReadAll;

AiSessionOptions samTiledTestCpu()
{
    AiSessionOptions options;
    options.provider = AiExecutionProvider::CPU;
    options.intraOpThreads = 1;
    return options;
}

// A north-up Byte RGB GeoTIFF in EPSG:32632 whose red band is `red(x, y)`, with an alpha band
// from `alpha` when given.
void samTiledTestRaster(const QString& path, int width, int height, const std::function<int(int, int)>& red = {},
                        const std::function<int(int, int)>& alpha = {})
{
    GDALAllRegister();
    const int bands = alpha ? 4 : 3;
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), width, height, bands, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    double transform[6] = {500000, 10, 0, 5000000, 0, -10};
    GDALSetGeoTransform(ds, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32632);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    const GDALColorInterp tags[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    std::vector<unsigned char> row(std::size_t(width), 0);
    for (int b = 1; b <= bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        GDALSetRasterColorInterpretation(band, tags[b - 1]);
        const std::function<int(int, int)>& value = b == 1 ? red : alpha;
        if ((b == 1 && !red) || b == 2 || b == 3)
            continue;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                row[std::size_t(x)] = static_cast<unsigned char>(value(x, y));
            ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, 0, 0), CE_None);
        }
    }
    GDALClose(ds);
}

struct SamTiledTestRun
{
    AiSamTiledSummary summary;
    std::vector<AiSamTileResult> tiles;
    std::vector<AiRasterInferenceProgress> progress;
};

class AiSamTextSessionTiledTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Testing::samAssetsArePinned())
            GTEST_SKIP() << "the build pins other SAM3 asset digests";
    }

    QString package(const char* name, const char* visionModel = "sam3_vision_encoder.onnx") const
    {
        AiSamTestPackage fixture(m_dir.path() + "/" + name);
        fixture.replaceFile("vision_encoder.onnx", samReadAll(samModelPath(visionModel)));
        fixture.replaceFile("decoder.onnx", samReadAll(samModelPath("sam3_segment_decoder.onnx")));
        return fixture.write();
    }

    AiSamTextSession& session()
    {
        if (!m_session)
            m_session.emplace(package("tiled"), samTiledTestCpu(), 64LL * 1024 * 1024, 67108864);
        return *m_session;
    }

    QString raster(const char* name, int width, int height, const std::function<int(int, int)>& red = {},
                   const std::function<int(int, int)>& alpha = {}) const
    {
        const QString path = m_dir.path() + "/" + name + ".tif";
        samTiledTestRaster(path, width, height, red, alpha);
        return path;
    }

    static AiSamTiledRequest request(const QString& path)
    {
        AiSamTiledRequest r;
        r.rasterPath = path;
        r.text = "red roof";
        return r;
    }

    SamTiledTestRun run(const AiSamTiledRequest& r)
    {
        SamTiledTestRun out;
        out.summary = session().segmentTiled(
            r, [&out](const AiSamTileResult& tile) { out.tiles.push_back(tile); },
            [&out](const AiRasterInferenceProgress& p) { out.progress.push_back(p); });
        return out;
    }

    QTemporaryDir m_dir;
    std::optional<AiSamTextSession> m_session;
};

TEST_F(AiSamTextSessionTiledTest, GridIsFlushWithTheFarEdges)
{
    struct Case
    {
        const char* name;
        int rasterWidth;
        int rasterHeight;
        std::optional<AiTileWindow> window;
        int tileWidth;
        int tileHeight;
        int overlapX;
        int overlapY;
        std::vector<AiTileWindow> tiles;
    };
    const std::vector<Case> cases{
        {"one", 1024, 1024, std::nullopt, 1024, 1024, 128, 128, {{0, 0, 0, 0, 1024, 1024}}},
        {"two", 1025, 1024, std::nullopt, 1024, 1024, 128, 128, {{0, 0, 0, 0, 1024, 1024}, {1, 0, 1, 0, 1024, 1024}}},
        {"wide", 3000, 1000, std::nullopt, 1024, 1000, 128, 128,
         {{0, 0, 0, 0, 1024, 1000}, {1, 0, 896, 0, 1024, 1000}, {2, 0, 1792, 0, 1024, 1000},
          {3, 0, 1976, 0, 1024, 1000}}},
        // A window smaller than the tile is one tile of the window's own size, at its offset.
        {"small", 200, 100, AiTileWindow{0, 0, 10, 20, 50, 40}, 1024, 1024, 128, 128, {{0, 0, 10, 20, 50, 40}}},
        // No overlap: plain abutting tiles, offset by the window.
        {"abutting", 80, 40, AiTileWindow{0, 0, 8, 4, 64, 32}, 32, 16, 0, 0,
         {{0, 0, 8, 4, 32, 16}, {1, 0, 40, 4, 32, 16}, {0, 1, 8, 20, 32, 16}, {1, 1, 40, 20, 32, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiSamTiledRequest r = request(raster(c.name, c.rasterWidth, c.rasterHeight));
        r.rasterOptions.window = c.window;
        r.tileWidth = c.tileWidth;
        r.tileHeight = c.tileHeight;
        r.overlapX = c.overlapX;
        r.overlapY = c.overlapY;
        const SamTiledTestRun out = run(r);
        EXPECT_EQ(out.summary.width, c.rasterWidth);
        EXPECT_EQ(out.summary.height, c.rasterHeight);
        EXPECT_EQ(out.summary.plannedTiles, qint64(c.tiles.size()));
        EXPECT_EQ(out.summary.processedTiles, qint64(c.tiles.size()));
        EXPECT_TRUE(out.summary.completed);
        EXPECT_FALSE(out.summary.cancelled);
        EXPECT_FALSE(out.summary.deadlineExceeded);
        EXPECT_FALSE(out.summary.observationLimitReached);
        EXPECT_EQ(out.summary.observations, 100 * qint64(c.tiles.size()));
        ASSERT_EQ(out.tiles.size(), c.tiles.size());
        std::int64_t peak = 0;
        for (std::size_t i = 0; i < c.tiles.size(); ++i) {
            SCOPED_TRACE(i);
            const AiTileWindow& want = c.tiles[i];
            for (const AiTileWindow& got : {out.tiles[i].window, out.tiles[i].result.window}) {
                EXPECT_EQ(got.column, want.column);
                EXPECT_EQ(got.row, want.row);
                EXPECT_EQ(got.x, want.x);
                EXPECT_EQ(got.y, want.y);
                EXPECT_EQ(got.width, want.width);
                EXPECT_EQ(got.height, want.height);
            }
            EXPECT_EQ(out.tiles[i].result.instances.size(), 100);
            peak = std::max(peak, out.tiles[i].result.hostBufferBytes);
        }
        EXPECT_EQ(out.summary.peakHostBufferBytes, peak);
    }
}

TEST_F(AiSamTextSessionTiledTest, RequestChecksComeInOrder)
{
    const QString path = raster("checks", 64, 32);
    const auto error = [this](const AiSamTiledRequest& r,
                              std::function<void(const AiSamTileResult&)> consumer = [](const AiSamTileResult&) {}) {
        return errorOf([&] { session().segmentTiled(r, consumer, {}); });
    };
    AiSamTiledRequest everything = request(path);
    everything.tileWidth = 0;
    everything.maximumTiles = 0;
    EXPECT_EQ(error(everything, {}), "SAM3 tiled inference requires a result consumer.");

    struct Tiling
    {
        int tileWidth, tileHeight, overlapX, overlapY;
    };
    for (const Tiling t : std::vector<Tiling>{{0, 16, 0, 0}, {32769, 16, 0, 0}, {16, 0, 0, 0}, {16, 32769, 0, 0},
                                              {16, 16, 16, 0}, {16, 16, 0, 16}, {16, 16, -1, 0}, {16, 16, 0, -1}}) {
        AiSamTiledRequest r = request(path);
        r.tileWidth = t.tileWidth;
        r.tileHeight = t.tileHeight;
        r.overlapX = t.overlapX;
        r.overlapY = t.overlapY;
        r.maximumTiles = 0;
        EXPECT_EQ(error(r), "Invalid SAM3 tiling dimensions or overlap.") << t.tileWidth << " " << t.overlapX;
    }
    for (const auto& limits : std::vector<std::pair<qint64, qint64>>{{0, 1}, {1000001, 1}, {1, 0}, {1, -5}}) {
        AiSamTiledRequest r = request(path);
        r.maximumTiles = limits.first;
        r.maximumObservations = limits.second;
        r.text = " ";
        EXPECT_EQ(error(r), "Invalid SAM3 tiled work limits.");
    }
    // The prompt is tokenized before the raster is looked at, and before the budget.
    AiSamTiledRequest prompt = request(m_dir.path() + "/absent.tif");
    prompt.text = "<|startoftext|>";
    prompt.executionOptions.deadlineMilliseconds = -1;
    EXPECT_EQ(error(prompt), "SAM3 requires a nonempty plain-text prompt of at most 4096 characters.");
    AiSamTiledRequest budget = request(m_dir.path() + "/absent.tif");
    budget.executionOptions.workingBufferBytes = 0;
    EXPECT_EQ(error(budget), "Invalid SAM3 execution budget.");
    AiSamTiledRequest cancelled = request(m_dir.path() + "/absent.tif");
    cancelled.cancellationRequested = [] { return true; };
    EXPECT_EQ(error(cancelled), "AI inference cancelled.");
    EXPECT_EQ(error(request(m_dir.path() + "/absent.tif")), "Cannot open SAM3 raster.");
    AiSamTiledRequest outside = request(path);
    outside.rasterOptions.window = AiTileWindow{0, 0, 1, 0, 64, 32};
    EXPECT_EQ(error(outside), "SAM3 window is outside the raster.");

    // Overlap 0 is allowed, one short of the tile size as well.
    AiSamTiledRequest edge = request(path);
    edge.rasterOptions.window = AiTileWindow{0, 0, 0, 0, 34, 32};
    edge.tileWidth = 32;
    edge.tileHeight = 32;
    edge.overlapX = 31;
    edge.overlapY = 0;
    const SamTiledTestRun out = run(edge);
    EXPECT_EQ(out.summary.plannedTiles, 3);
    EXPECT_EQ(out.tiles.at(1).window.x, 1);
    EXPECT_TRUE(out.summary.completed);
}

TEST_F(AiSamTextSessionTiledTest, TileCountLimitIsCheckedBeforeAnyTileIsRead)
{
    const QString path = raster("limit", 64, 32);
    AiSamTiledRequest r = request(path);
    // Step 24 across 64 gives 3 columns; step 16 down 32 gives 2 rows.
    r.tileWidth = 32;
    r.tileHeight = 16;
    r.overlapX = 8;
    r.overlapY = 0;
    r.maximumTiles = 6;
    const SamTiledTestRun fits = run(r);
    EXPECT_EQ(fits.summary.plannedTiles, 6);
    EXPECT_EQ(fits.summary.processedTiles, 6);
    EXPECT_EQ(fits.tiles.back().window.x, 32);

    r.overlapY = 8;
    int delivered = 0;
    int reported = 0;
    EXPECT_EQ(errorOf([&] {
                  session().segmentTiled(
                      r, [&](const AiSamTileResult&) { ++delivered; },
                      [&](const AiRasterInferenceProgress&) { ++reported; });
              }),
              "SAM3 tile count exceeds its work limit.");
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(reported, 0);
    // A grid far past any limit is refused without overflowing.
    AiSamTiledRequest huge = request(raster("huge", 2000, 1000));
    huge.tileWidth = 2;
    huge.tileHeight = 2;
    huge.overlapX = 1;
    huge.overlapY = 1;
    huge.maximumTiles = 1000000;
    EXPECT_EQ(errorOf([&] { run(huge); }), "SAM3 tile count exceeds its work limit.");
}

TEST_F(AiSamTextSessionTiledTest, InstanceLimitStopsBeforeTheTileThatWouldPassIt)
{
    AiSamTiledRequest r = request(raster("instances", 64, 32));
    r.tileWidth = 32;
    r.tileHeight = 16;
    r.overlapX = 0;
    r.overlapY = 0;
    // Every tile finds 100 instances: two tiles fit, the third would pass the limit.
    r.maximumObservations = 299;
    const SamTiledTestRun out = run(r);
    EXPECT_TRUE(out.summary.observationLimitReached);
    EXPECT_FALSE(out.summary.completed);
    EXPECT_EQ(out.summary.plannedTiles, 4);
    EXPECT_EQ(out.summary.processedTiles, 2);
    EXPECT_EQ(out.summary.observations, 200);
    EXPECT_EQ(out.tiles.size(), 2u);
    EXPECT_EQ(out.progress.size(), 3u);
    EXPECT_GT(out.summary.peakHostBufferBytes, 0);

    r.maximumObservations = 400;
    const SamTiledTestRun exact = run(r);
    EXPECT_TRUE(exact.summary.completed);
    EXPECT_FALSE(exact.summary.observationLimitReached);
    EXPECT_EQ(exact.summary.observations, 400);
}

TEST_F(AiSamTextSessionTiledTest, SkippedTilesAreDeliveredCountedAndReported)
{
    // Alpha: the right half of the raster has no valid pixel.
    AiSamTiledRequest r = request(raster("skipped", 64, 32, {}, [](int x, int) { return x < 32 ? 255 : 0; }));
    r.tileWidth = 32;
    r.tileHeight = 16;
    r.overlapX = 0;
    r.overlapY = 0;
    const SamTiledTestRun out = run(r);
    EXPECT_TRUE(out.summary.completed);
    EXPECT_EQ(out.summary.processedTiles, 4);
    EXPECT_EQ(out.summary.skippedTiles, 2);
    EXPECT_EQ(out.summary.observations, 200);
    ASSERT_EQ(out.tiles.size(), 4u);
    EXPECT_FALSE(out.tiles[0].result.skipped);
    EXPECT_TRUE(out.tiles[1].result.skipped);
    EXPECT_TRUE(out.tiles[1].result.instances.isEmpty());

    // Progress: started, then one report per tile with its own message.
    const std::vector<std::pair<int, std::string>> expected{{0, "SAM3 tiled inference started."},
                                                            {25, "SAM3 tile completed."},
                                                            {50, "Skipped insufficient valid pixels."},
                                                            {75, "SAM3 tile completed."},
                                                            {100, "Skipped insufficient valid pixels."}};
    ASSERT_EQ(out.progress.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.progress[i].completedTiles, int(i));
        EXPECT_EQ(out.progress[i].totalTiles, 4);
        EXPECT_EQ(out.progress[i].percent, expected[i].first);
        EXPECT_EQ(out.progress[i].message.toStdString(), expected[i].second);
    }
    // Without a progress function the run is the same.
    const AiSamTiledSummary quiet = session().segmentTiled(r, [](const AiSamTileResult&) {}, {});
    EXPECT_EQ(quiet.skippedTiles, 2);
}

TEST_F(AiSamTextSessionTiledTest, AThrowingConsumerEndsTheRun)
{
    AiSamTiledRequest r = request(raster("throwing", 64, 32));
    r.tileWidth = 32;
    r.tileHeight = 32;
    r.overlapX = 0;
    r.overlapY = 0;
    int calls = 0;
    EXPECT_EQ(errorOf([&] {
                  session().segmentTiled(
                      r,
                      [&](const AiSamTileResult&) {
                          ++calls;
                          throw std::runtime_error("writer is full");
                      },
                      {});
              }),
              "writer is full");
    EXPECT_EQ(calls, 1);
    int reports = 0;
    EXPECT_EQ(errorOf([&] {
                  session().segmentTiled(r, [](const AiSamTileResult&) {},
                                         [&](const AiRasterInferenceProgress& p) {
                                             ++reports;
                                             if (p.completedTiles == 1)
                                                 throw std::runtime_error("progress failed");
                                         });
              }),
              "progress failed");
    EXPECT_EQ(reports, 2);
}

TEST_F(AiSamTextSessionTiledTest, CancellationFromAnotherThreadStopsTheSecondTile)
{
    // No cache and a slow encoder: the second tile spends its time in the graph.
    AiSamTextSession slow(package("slow", "sam3_vision_encoder_slow.onnx"), samTiledTestCpu(), 0, 67108864);
    AiSamTiledRequest r = request(raster("cancel", 64, 32));
    r.tileWidth = 32;
    r.tileHeight = 32;
    r.overlapX = 0;
    r.overlapY = 0;
    std::atomic<bool> stop{false};
    r.cancellationRequested = [&stop] { return stop.load(); };
    std::thread canceller;
    int delivered = 0;
    const std::string error = errorOf([&] {
        slow.segmentTiled(
            r,
            [&](const AiSamTileResult&) {
                ++delivered;
                if (!canceller.joinable())
                    canceller = std::thread([&stop] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    stop = true;
                });
            },
            {});
    });
    if (canceller.joinable())
        canceller.join();
    EXPECT_EQ(error, "AI inference cancelled.");
    EXPECT_EQ(delivered, 1);

    // The time limit covers the whole run, not each tile.
    AiSamTiledRequest late = request(r.rasterPath);
    late.tileWidth = 32;
    late.tileHeight = 32;
    late.overlapX = 0;
    late.overlapY = 0;
    late.executionOptions.deadlineMilliseconds = 150;
    delivered = 0;
    EXPECT_EQ(errorOf([&] { slow.segmentTiled(late, [&](const AiSamTileResult&) { ++delivered; }, {}); }),
              "AI inference deadline exceeded.");
    EXPECT_LE(delivered, 1);
}

TEST_F(AiSamTextSessionTiledTest, GisRunPublishesWithItsProvenance)
{
    AiSamTiledRequest r = request(raster("gis", 64, 32));
    r.tileWidth = 32;
    r.tileHeight = 32;
    r.overlapX = 0;
    r.overlapY = 0;
    r.rasterOptions.bands = {1, 2, 3};
    AiSamGisOptions o;
    o.outputDirectory = m_dir.path() + "/products/gis";
    o.prompt = "ignored";
    o.provenance = QJsonObject{{"job", "kept"}};
    std::vector<AiRasterInferenceProgress> progress;
    const AiSamGisResult result =
        session().segmentToGis(r, o, [&progress](const AiRasterInferenceProgress& p) { progress.push_back(p); });
    EXPECT_TRUE(result.published);
    EXPECT_EQ(result.summary.processedTiles, 2);
    EXPECT_EQ(result.summary.observations, 200);
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(QFileInfo::exists(result.manifestPath));
    QFile file(result.manifestPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(manifest.value("prompt").toString(), "red roof");
    EXPECT_EQ(manifest.value("tiles").toInt(), 2);
    const QJsonObject provenance = manifest.value("provenance").toObject();
    EXPECT_EQ(provenance.value("job").toString(), "kept");
    EXPECT_EQ(provenance.value("score_kind").toString(), "text_presence_times_query_probability");
    const QJsonObject model = provenance.value("model").toObject();
    EXPECT_EQ(model.keys(), (QStringList{"id", "package_sha256", "revision"}));
    EXPECT_EQ(model.value("package_sha256").toString().toLatin1(), session().packageSha256());
    const QJsonObject inference = provenance.value("inference").toObject();
    EXPECT_EQ(inference.value("provider").toString(), "CPU");
    EXPECT_EQ(inference.value("bands").toArray(), (QJsonArray{1, 2, 3}));
    EXPECT_EQ(inference.value("tile_width").toInt(), 32);
    EXPECT_EQ(inference.value("overlap_x").toInt(), 0);
    EXPECT_EQ(inference.value("maximum_instances_per_tile").toInt(), 100);
    EXPECT_EQ(inference.keys().size(), 12);
}

TEST_F(AiSamTextSessionTiledTest, GisRunCombinesLimitsAndWindows)
{
    const QString path = raster("gis-limits", 128, 128);
    AiSamTiledRequest r = request(path);
    r.rasterOptions.window = AiTileWindow{4, 2, 10, 10, 32, 32};
    AiSamGisOptions o;
    o.outputDirectory = m_dir.path() + "/products/window";
    o.outputWindow = AiTileWindow{0, 0, 10, 10, 32, 32};
    const AiSamGisResult agreed = session().segmentToGis(r, o, {});
    EXPECT_TRUE(agreed.published);
    QFile file(agreed.manifestPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value("source_window").toObject(),
              (QJsonObject{{"height", 32}, {"width", 32}, {"x", 10}, {"y", 10}}));

    o.outputDirectory = m_dir.path() + "/products/refused";
    AiSamTiledRequest whole = request(path);
    EXPECT_EQ(errorOf([&] { session().segmentToGis(whole, o, {}); }),
              "SAM3 GIS output/inference windows must agree.");
    r.rasterOptions.window->width = 31;
    EXPECT_EQ(errorOf([&] { session().segmentToGis(r, o, {}); }), "SAM3 GIS output/inference windows must agree.");
    r.rasterOptions.window->width = 32;
    o.executionOptions.deadlineMilliseconds = -1;
    EXPECT_EQ(errorOf([&] { session().segmentToGis(r, o, {}); }), "Invalid SAM3 GIS deadline.");
    o.executionOptions.deadlineMilliseconds = 0;
    r.executionOptions.workingBufferBytes = 0;
    EXPECT_EQ(errorOf([&] { session().segmentToGis(r, o, {}); }), "Invalid SAM3 execution budget.");
    r.executionOptions.workingBufferBytes = AiSamExecutionOptions().workingBufferBytes;

    // Either caller's cancellation stops the run; nothing is left behind.
    for (const bool fromOptions : {false, true}) {
        SCOPED_TRACE(fromOptions);
        AiSamTiledRequest cancelled = r;
        AiSamGisOptions stopped = o;
        (fromOptions ? stopped.cancellationRequested : cancelled.cancellationRequested) = [] { return true; };
        try {
            session().segmentToGis(cancelled, stopped, {});
            ADD_FAILURE() << "not stopped";
        } catch (const AiInferenceInterrupted& e) {
            EXPECT_EQ(e.reason(), AiInferenceStopReason::Cancelled);
        }
    }
    // The options' shorter limit governs: 1 ms cannot cover a tile of inference.
    o.executionOptions.deadlineMilliseconds = 1;
    r.executionOptions.deadlineMilliseconds = 5000;
    try {
        session().segmentToGis(r, o, {});
        ADD_FAILURE() << "not stopped";
    } catch (const AiInferenceInterrupted& e) {
        EXPECT_EQ(e.reason(), AiInferenceStopReason::DeadlineExceeded);
    }
    EXPECT_FALSE(QFileInfo::exists(o.outputDirectory));
    EXPECT_EQ(QDir(m_dir.path() + "/products").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"window"});
}

TEST_F(AiSamTextSessionTiledTest, GisRunStoppedByTheInstanceLimitPublishesNothing)
{
    AiSamTiledRequest r = request(raster("gis-stop", 64, 32));
    r.tileWidth = 32;
    r.tileHeight = 16;
    r.overlapX = 0;
    r.overlapY = 0;
    r.maximumObservations = 299;
    AiSamGisOptions o;
    o.outputDirectory = m_dir.path() + "/products/stopped";
    const AiSamGisResult result = session().segmentToGis(r, o, {});
    EXPECT_FALSE(result.published);
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.deadlineExceeded);
    EXPECT_TRUE(result.summary.observationLimitReached);
    EXPECT_TRUE(result.outputDirectory.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(o.outputDirectory));
    EXPECT_EQ(QDir(m_dir.path() + "/products").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});
}

} // namespace
} // namespace Vantrel::AI
