// A density overview read by a viewport job in pages of 256, one page
// cancelled on the way and the overview resumed as a host does: over the
// million-point GeoPackage, and over a cursor-paged Shapefile cut from it,
// the counts end equal to OGR's (nothing lost, nothing twice); the finished
// overview of the cursor source is answered from its session afterwards.

#include "globe/cells/FrameIntervalStats.h"
#include "globe/cells/VectorViewportCompletion.h"
#include "globe/cells/VectorViewportJob.h"
#include "globe/vector/VectorImport.h"
#include "globe/vector/VectorSourceSession.h"

#include "CellStreamTestSupport.h"
#include "ViewportTestSupport.h"

#include <QTemporaryDir>

#include <gdal_utils.h>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <optional>
#include <string>

namespace Vantrel3D::GlobeRuntime {
namespace {

using CellStreamTestSupport::waitFor;
using Completion = VectorViewportCompletionResult;

// The points of `bounds` copied into a Shapefile with OGR's spatial index.
QString cutShapefile(const QString& source, const QJsonArray& bounds, const QString& folder)
{
    GDALDatasetH input = GDALOpenEx(source.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (input == nullptr) {
        return {};
    }
    std::string box[4];
    for (int i = 0; i < 4; ++i) {
        box[i] = QString::number(bounds[i].toDouble(), 'g', 17).toStdString();
    }
    const char* arguments[] = {"-f", "ESRI Shapefile", "-select", "category", "-spat", box[0].c_str(), box[1].c_str(),
        box[2].c_str(), box[3].c_str(), "points", nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    const QString path = folder + QStringLiteral("/points.shp");
    int usageError = 0;
    GDALDatasetH output = GDALVectorTranslate(path.toUtf8().constData(), nullptr, 1, &input, options, &usageError);
    GDALVectorTranslateOptionsFree(options);
    const bool written = output != nullptr && usageError == 0;
    if (written) {
        GDALDatasetExecuteSQL(output, "CREATE SPATIAL INDEX ON points", nullptr, nullptr);
    }
    if (output != nullptr) {
        GDALClose(output);
    }
    GDALClose(input);
    return written ? path : QString();
}

// Pages the overview of `bounds` to its end through a job, cancelling the
// fourth page once and resuming where planning would; fails the calling test
// on anything else.
void pageOverview(std::vector<VectorLayerState>& layers, const QJsonArray& bounds, int& applied)
{
    const QString view = QStringLiteral("overview");
    // The page to cancel is held until the cancel arrives, so that a fast page
    // cannot finish first; the hold outlives the job.
    std::atomic<bool> holdNext{false};
    VectorViewportJobTestSeam::setImport(
        [&](const VectorViewportJob::Input&, const std::atomic<bool>& cancel, const auto& builtIn) {
            if (holdNext.exchange(false)) {
                while (!cancel.load()) {
                    QThread::msleep(1);
                }
            }
            return builtIn();
        });
    struct SeamReset {
        ~SeamReset() { VectorViewportJobTestSeam::setImport({}); }
    } seamReset;
    VectorViewportJob job;
    std::optional<VectorViewportJob::Result> delivered;
    job.callback = [&](VectorViewportJob::Result result) { delivered = std::move(result); };
    FrameIntervalStats stats;
    bool cancelledOnce = false;
    applied = 0;
    for (int step = 0; step < 1000; ++step) {
        VectorLayerState& layer = layers[0];
        // As planning continues the same incomplete overview.
        const bool continued = layer.loadedViewKey == view && layer.result.overview && layer.result.hasMore;
        const int offset = continued ? layer.result.nextOffset : 0;
        const bool cancel = !cancelledOnce && applied == 3;
        const int recordsBefore = layer.result.recordCount;
        layer.plannedViewKey = view;

        VectorViewportJob::Input input = ViewportTestSupport::jobInput(
            layer, view, ViewportTestSupport::overviewQuery(layer.result.settings, bounds, offset));
        input.cursor = offset > 0 ? layer.result.cursor : nullptr;
        delivered.reset();
        holdNext = cancel;
        ASSERT_TRUE(job.request(std::move(input)));
        if (cancel) {
            job.cancel();
        }
        ASSERT_TRUE(waitFor([&] { return delivered.has_value(); }));
        VectorViewportJob::Result result = std::move(*delivered);
        const Completion done = completeVectorViewport(layers, std::move(result.import), result.session,
            result.viewKey, view, result.cancelled, false, &stats);
        if (cancel) {
            cancelledOnce = true;
            EXPECT_EQ(done.outcome, Completion::NotApplied);
            EXPECT_TRUE(layer.plannedViewKey.isEmpty());
            EXPECT_EQ(layer.result.recordCount, recordsBefore);
            EXPECT_EQ(layer.result.nextOffset, offset);
            continue;
        }
        ASSERT_EQ(done.outcome, Completion::Applied) << layer.status.toStdString() << " at " << offset;
        ++applied;
        EXPECT_EQ(done.morePages, layer.result.hasMore);
        EXPECT_EQ(layer.plannedViewKey.isEmpty(), done.morePages);
        if (!done.morePages) {
            break;
        }
    }
    EXPECT_TRUE(cancelledOnce);
    EXPECT_EQ(stats.count, static_cast<std::uint64_t>(applied));
}

TEST(VectorViewportOverviewPagingTest, ACancelledPageIsResumedAndTheCountsMatchOgr)
{
    CellStreamTestSupport::LargePoints points;
    CellStreamTestSupport::openLargePoints(points);
    ASSERT_NE(points.dataset, nullptr);
    // A region of some thousands of points: tens of pages.
    double half = 0.2;
    QJsonArray bounds = ViewportTestSupport::regionAround(points, half);
    qint64 expected = ViewportTestSupport::ogrCount(points.dataset, bounds);
    while (expected > 12000 && half > 0.001) {
        half /= 2.0;
        bounds = ViewportTestSupport::regionAround(points, half);
        expected = ViewportTestSupport::ogrCount(points.dataset, bounds);
    }
    GDALClose(points.dataset);
    ASSERT_GT(expected, 256 * 5);

    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString shapefile = cutShapefile(points.path, bounds, folder.path());
    ASSERT_FALSE(shapefile.isEmpty());

    for (const QString& path : {points.path, shapefile}) {
        SCOPED_TRACE(path.toStdString());
        std::vector<VectorLayerState> layers;
        layers.push_back(ViewportTestSupport::registeredLayer(path));
        int applied = 0;
        pageOverview(layers, bounds, applied);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        const VectorImportResult& loaded = layers[0].result;
        ASSERT_FALSE(loaded.hasMore);
        ASSERT_TRUE(loaded.densityGrid);
        EXPECT_EQ(loaded.recordCount, expected);
        EXPECT_EQ(static_cast<qint64>(loaded.densityGrid->total), expected);
        EXPECT_EQ(loaded.totalRecords, expected);
        EXPECT_GE(applied, static_cast<int>(expected / 256));
        EXPECT_EQ(layers[0].loadedOverviewBounds, bounds);
        EXPECT_EQ(layers[0].status, QStringLiteral("Density overview: %1 records in %2 cells; zoom in for geometry")
                                        .arg(expected)
                                        .arg(loaded.densityGrid->cells.size()));

        // The finished overview of a cursor source was kept: asking again
        // answers at once, complete.
        if (path == shapefile) {
            const std::atomic<bool> cancel{false};
            const VectorImportResult again = importVector(path, 0, QString(), cancel,
                ViewportTestSupport::overviewQuery(loaded.settings, bounds, 0), nullptr, loaded.session, nullptr,
                nullptr);
            ASSERT_TRUE(again.error.isEmpty()) << again.error.toStdString();
            EXPECT_FALSE(again.hasMore);
            EXPECT_EQ(again.recordCount, expected);
            ASSERT_TRUE(again.densityGrid);
            EXPECT_EQ(again.densityGrid->cells, loaded.densityGrid->cells);
        }
    }
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
