// A web tile layer in the widget, end to end: the background render job
// draws what is in memory and asks for the rest, the tile-ready callback's
// refresh renders again, and the frame the widget paints shows the tiles.
#include "support/EventWait.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "LoopbackHttpServer.h"
#include "support/viewer/render/GisViewerPaintTestAccess.h"
#include "../render/RenderLogReader.h"
#include "XyzTileTestSupport.h"
#include "../../formats/web/xyz/XyzTileProviderTestAccess.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/draw/XyzTileZoom.h"
#include "viewer/render/RenderMetrics.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

namespace Vantrel::Viewer::Tests {
namespace {

using DrawAccess = GisViewerDrawTestAccess;
using PaintAccess = GisViewerPaintTestAccess;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Formats::Raster::Xyz::GisLayerXYZ;
using Formats::Raster::Xyz::XyzTileProvider;
using Formats::Raster::Xyz::XyzTileProviderTestAccess;
using Formats::Web::Testing::LoopbackHttpServer;
using Vantrel::Support::waitUntil;

struct TileKey {
    int z, x, y;
    bool operator==(const TileKey& o) const { return z == o.z && x == o.x && y == o.y; }
};

QByteArray tilePath(const TileKey& t)
{
    return QStringLiteral("/xyz/%1/%2/%3.png").arg(t.z).arg(t.x).arg(t.y).toUtf8();
}

class GisViewerXyzRefreshTest : public VerboseLogTest {
protected:
    void SetUp() override
    {
        VerboseLogTest::SetUp();
        // One download thread: the server sees the requests in the order
        // the pool's priority queue hands them out.
        threads = XyzTileProviderTestAccess::downloadThreads();
        XyzTileProviderTestAccess::setDownloadThreads(1);
        viewer = std::make_unique<GisViewer>();
        viewer->resize(512, 512);
        viewer->setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
        auto owned = std::make_unique<GisLayerXYZ>(QStringLiteral("tiles"),
                                                   server.baseUrl() + QStringLiteral("/xyz/{z}/{x}/{y}.png"), 0, 19,
                                                   256, QString());
        owned->setCacheDirectory(cache.path());
        owned->setLocalCacheEnabled(false);
        layer = owned.get();
        viewer->addLayer(std::unique_ptr<GisLayer>(owned.release()));
    }
    void TearDown() override
    {
        server.releaseGate();
        XyzTileProvider::waitForTileDownloads();
        viewer.reset();
        XyzTileProviderTestAccess::setDownloadThreads(threads);
        VerboseLogTest::TearDown();
    }

    QList<LogRecord> steps(const QList<LogRecord>& all, const char* step, int from = 0) const
    {
        QList<LogRecord> out;
        for (int i = from; i < all.size(); ++i) {
            if (all[i].channel == QLatin1String("viewer.render.step") && all[i].value("step") == QLatin1String(step))
                out.append(all[i]);
        }
        return out;
    }

    // Index of the last record of `step` at or after `from`, or -1.
    static int lastStep(const QList<LogRecord>& all, const char* step, int from)
    {
        for (int i = all.size() - 1; i >= from; --i) {
            if (all[i].channel == QLatin1String("viewer.render.step") && all[i].value("step") == QLatin1String(step))
                return i;
        }
        return -1;
    }

    // The job started after `from` has committed and no render runs.
    bool jobSettled(const char* commitStep, int from) const
    {
        return lastStep(records(), commitStep, from) >= 0 && !PaintAccess::renderInProgress(*viewer);
    }

    // The refresh has drawn every visible tile: the last tile pass after
    // `from` misses none and a full commit followed it.
    bool tilesComplete(int from) const
    {
        const QList<LogRecord> all = records();
        const int pass = lastStep(all, "xyz.tiles", from);
        return pass >= 0 && all[pass].value("missing") == QLatin1String("0")
            && all[pass].value("drawn") == all[pass].value("visible") && lastStep(all, "job.commit", pass) > pass
            && !PaintAccess::renderInProgress(*viewer);
    }

    // The frame the widget paints, checked to be one frameRendered.
    QImage paintedFrame()
    {
        QSignalSpy frames(viewer.get(), &GisViewer::frameRendered);
        const QImage image = PaintAccess::paint(*viewer);
        EXPECT_EQ(frames.count(), 1);
        return image;
    }

    LoopbackHttpServer server;
    QTemporaryDir cache;
    std::unique_ptr<GisViewer> viewer;
    GisLayerXYZ* layer = nullptr;
    int threads = 8;
};

TEST_F(GisViewerXyzRefreshTest, FirstFrameAsksNearestFirstAndTheRefreshDrawsTheTiles)
{
    // The first answer waits, so no tile arrives before the first frame is in.
    server.holdPrefix("/xyz/");
    viewer->setViewExtent(zoomThreeView());
    ASSERT_TRUE(waitUntil([&] { return jobSettled("job.partial.commit", 0); }));
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));

    QList<LogRecord> all = records();
    const QList<LogRecord> firstPass = steps(all, "xyz.tiles");
    ASSERT_EQ(firstPass.size(), 1);
    const LogRecord& first = firstPass[0];
    EXPECT_EQ(first.value("zoom"), QStringLiteral("3"));
    EXPECT_EQ(first.value("visible"), QStringLiteral("16"));
    EXPECT_EQ(first.value("drawn"), QStringLiteral("0"));
    EXPECT_EQ(first.value("missing"), first.value("visible"));
    EXPECT_EQ(first.value("queued"), first.value("visible"));
    EXPECT_EQ(first.value("prefetchQueued"), QStringLiteral("9"));
    {
        const auto metrics = DrawAccess::lastRenderMetrics(*viewer);
        ASSERT_TRUE(metrics);
        std::lock_guard<std::mutex> lock(metrics->mutex);
        EXPECT_EQ(metrics->featureCount, 16);
        EXPECT_EQ(metrics->drawnFeatureCount, 0);
    }
    EXPECT_EQ(lastStep(all, "job.commit", 0), -1) << "a frame with missing tiles is a partial commit";

    // What the first job queued, in queue order: priorities fall, the
    // visible tiles (positive) before the prefetch ring (negative).
    QList<TileKey> visibleQueued;
    QList<TileKey> prefetchQueued;
    qint64 previous = std::numeric_limits<qint64>::max();
    for (const LogRecord& r : all) {
        if (r.event != QLatin1String("request.queued"))
            continue;
        const qint64 priority = r.value("priority").toLongLong();
        EXPECT_LT(priority, previous);
        previous = priority;
        const TileKey key{r.value("z").toInt(), r.value("x").toInt(), r.value("y").toInt()};
        (priority > 0 ? visibleQueued : prefetchQueued).append(key);
    }
    ASSERT_EQ(visibleQueued.size(), 16);
    ASSERT_EQ(prefetchQueued.size(), 9);
    // The nearest tile is the first one the server saw.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().path, tilePath(visibleQueued.first()));
    const QList<TileKey> centre{{3, 1, 1}, {3, 2, 1}, {3, 1, 2}, {3, 2, 2}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(centre.contains(visibleQueued[i])) << i;

    // Pixels of a tile: its centre, and the middle of its part in the frame
    // (which every visible tile has).
    const GisExtent view = zoomThreeView();
    const double u = view.width() / 512.0;
    const auto pixel = [&](double wx, double wy) {
        return QPoint(static_cast<int>((wx - view.xMin()) / u), static_cast<int>((view.yMax() - wy) / u));
    };
    const auto centreOf = [&](const TileKey& t) {
        return pixel((t.x + 0.5) / 8.0 * Span - Half, Half - (t.y + 0.5) / 8.0 * Span);
    };
    const auto middleOfPart = [&](const TileKey& t) {
        const double x0 = std::max(view.xMin(), t.x / 8.0 * Span - Half);
        const double x1 = std::min(view.xMax(), (t.x + 1) / 8.0 * Span - Half);
        const double y0 = std::max(view.yMin(), Half - (t.y + 1) / 8.0 * Span);
        const double y1 = std::min(view.yMax(), Half - t.y / 8.0 * Span);
        return pixel((x0 + x1) / 2.0, (y0 + y1) / 2.0);
    };

    // The first frame shows no tile: the background is everywhere.
    QImage frame = paintedFrame();
    const QRgb background = viewer->mapBackgroundColor().rgb();
    for (const TileKey& t : visibleQueued)
        EXPECT_EQ(frame.pixel(middleOfPart(t)) & 0xffffff, background & 0xffffff) << t.x << "," << t.y;

    // The tiles come in; the widget's refresh renders until none is missing.
    const int before = static_cast<int>(all.size());
    server.releaseGate();
    ASSERT_TRUE(waitUntil([&] { return tilesComplete(before); }));
    all = records();
    EXPECT_FALSE(steps(all, "xyz.refresh", before).isEmpty());
    const LogRecord last = steps(all, "xyz.tiles", before).last();
    EXPECT_EQ(last.value("drawn"), QStringLiteral("16"));
    EXPECT_EQ(last.value("memoryHit"), QStringLiteral("16"));

    // The server saw the visible tiles in priority order, all before any
    // prefetch tile (later epochs re-ask the missing ones in the same order).
    QList<QByteArray> seen;
    for (const auto& request : server.requests()) {
        if (!seen.contains(request.path))
            seen.append(request.path);
    }
    ASSERT_GE(seen.size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(seen[i], tilePath(visibleQueued[i])) << i;

    frame = paintedFrame();
    int centres = 0;
    for (const TileKey& t : visibleQueued) {
        expectTileColour(frame, middleOfPart(t), t.z, t.x, t.y);
        const QPoint p = centreOf(t);
        if (!QRect(0, 0, 512, 512).contains(p))
            continue;
        expectTileColour(frame, p, t.z, t.x, t.y);
        ++centres;
    }
    EXPECT_EQ(centres, 4);
}

// The same widget and layer switched to a geographic view of a zoom none of
// whose tiles is in memory yet: the refresh draws them reprojected, and each
// tile's colour sits where PROJ places its centre.
TEST_F(GisViewerXyzRefreshTest, GeographicViewPlacesTileColoursWherePROJPutsTheCentres)
{
    viewer->setViewExtent(zoomThreeView());
    ASSERT_TRUE(waitUntil([&] { return tilesComplete(0); }));

    const int before = static_cast<int>(records().size());
    const auto geographic = CoordinateSystemFactory::fromEpsg(4326);
    const GisExtent view(-50.0, 0.0, 0.0, 35.0);
    const QSize size(500, 350);
    viewer->resize(size);
    viewer->setCoordinateSystem(geographic);
    viewer->setViewExtent(view);
    ASSERT_TRUE(waitUntil([&] { return tilesComplete(before); }));
    const QImage frame = paintedFrame();
    ASSERT_EQ(frame.size(), size);

    const QList<LogRecord> passes = steps(records(), "xyz.tiles", before);
    ASSERT_GE(passes.size(), 2);
    EXPECT_EQ(passes.first().value("zoom"), QStringLiteral("4"));
    EXPECT_EQ(passes.first().value("drawn"), QStringLiteral("0"));
    EXPECT_EQ(passes.first().value("missing"), passes.first().value("visible"));
    const LogRecord last = passes.last();
    const int checked = expectTileColoursAtProjectedCentres(frame, view, *geographic, last.value("zoom").toInt(),
                                                            last.value("range"));
    EXPECT_GE(checked, 4);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
