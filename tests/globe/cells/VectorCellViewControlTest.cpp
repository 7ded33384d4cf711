// A host driving the cell views of a layer prepared from the million-point
// GeoPackage: prepare, start, page decisions, refined plans and the end of a
// load, over a real stream; every lease back once the layer is gone.

#include "globe/cells/VectorCellViewControl.h"

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorSourceLayerPreparation.h"
#include "globe/vector/VectorImport.h"

#include "CellStreamTestSupport.h"

#include "GlobeVectorFixtures.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QColor>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

using CellStreamTestSupport::waitFor;
using Page = VectorCellPageAction;

constexpr std::uint64_t mib = 1048576;

// Answers the stream's callbacks the way a host does.
struct Host {
    explicit Host(VectorLayerState state, std::shared_ptr<VectorCellStream> stream = std::make_shared<VectorCellStream>())
        : layer(std::move(state))
    {
        layer.cellStream = std::move(stream);
        layer.cellStream->pageLoaded = [this](std::uint64_t generation, const QString& key) {
            if (beforePage) {
                beforePage();
            }
            const Page action = vectorCellPageReady(layer, generation, view, key, allowBatch);
            pages.push_back(action);
            if (afterPage) {
                afterPage();
            }
        };
        layer.cellStream->loadFinished = [this](std::uint64_t generation, const QString& message) {
            error = message;
            finished = finishVectorCellLoad(layer, generation, view, message);
        };
        layer.cellStream->planRefined = [this](std::uint64_t generation, const QList<QString>& keys) {
            refined.push_back(keys);
            applied.push_back(applyVectorCellPlan(layer, generation, keys));
        };
    }

    // Prepares and starts `cells` (or the cells of `bounds`); a transition
    // that paused the stream is resumed as a plan for the same cells.
    bool start(const QString& key, const QStringList& cells, const QJsonArray& bounds = {})
    {
        view = key;
        settings = prepareVectorCellView(layer, key, bounds, 2.5, cells);
        if (!startVectorCellView(layer, key, key, settings, Vec3{0.68, 0.13, 0.72})) {
            return false;
        }
        if (layer.cellStream->schedulingPaused()) {
            return applyVectorCellPlan(layer, layer.cellStream->generation(), layer.cellViewKeys);
        }
        return true;
    }

    bool waitFinished() { return waitFor([this] { return finished.has_value(); }, 240000); }

    // The decisions on pages the stream had committed.
    std::vector<Page> recorded() const
    {
        std::vector<Page> out;
        for (const Page page : pages) {
            if (page != Page::Ignore) {
                out.push_back(page);
            }
        }
        return out;
    }

    VectorLayerState layer;
    QString view;
    QJsonObject settings;
    bool allowBatch = true;
    std::function<void()> beforePage;
    std::function<void()> afterPage;
    std::vector<Page> pages;
    std::optional<VectorCellFinishAction> finished;
    QString error;
    std::vector<QList<QString>> refined;
    std::vector<bool> applied;
};

class VectorCellViewControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        QString error;
        s_path = new QString(GlobeVectorFixtures::largeGeoPackage(&error));
        ASSERT_FALSE(s_path->isEmpty()) << error.toStdString();
        GDALDatasetH dataset = GDALOpenEx(s_path->toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        ASSERT_NE(dataset, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(dataset, GlobeVectorFixtures::pointsLayer);
        OGR_L_ResetReading(layer);
        OGRFeatureH feature = OGR_L_GetNextFeature(layer);
        ASSERT_NE(feature, nullptr);
        s_lon = OGR_G_GetX(OGR_F_GetGeometryRef(feature), 0);
        s_lat = OGR_G_GetY(OGR_F_GetGeometryRef(feature), 0);
        OGR_F_Destroy(feature);
        GDALClose(dataset);
    }

    static void TearDownTestSuite()
    {
        delete s_path;
        s_path = nullptr;
    }

    // A streamed layer over the points, registered without geometry; the
    // previous view's coverage is still shown when `covered`.
    static VectorLayerState layer(bool covered = true)
    {
        const std::atomic<bool> cancel{false};
        VectorImportResult registered = importVector(*s_path, GlobeVectorFixtures::pointsLayer, QString(), cancel,
            QJsonObject{{QStringLiteral("autoViewport"), true}}, nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(registered.sourceOnly) << registered.error.toStdString();
        std::optional<VectorLayerState> state = prepareVectorSourceLayer(
            std::move(registered), GlobeVectorFixtures::pointsLayer, QString(), QColor(0x33, 0x66, 0x99));
        EXPECT_TRUE(state);
        if (state && covered) {
            state->result.cellSnapshots.push_back(std::make_shared<VectorImportResult>());
        }
        return std::move(*state);
    }

    // Six base cells around the first point.
    static QStringList cells()
    {
        const QList<QString> around = queryCellKeys(
            QJsonArray{s_lon - 0.015, s_lat - 0.015, s_lon + 0.015, s_lat + 0.015});
        return around.mid(0, 6);
    }

    // The level-1 coarse cell holding the first point.
    static QString coarseCell()
    {
        const int x = static_cast<int>(std::floor((s_lon + 180.0) / 0.01));
        const int y = static_cast<int>(std::floor((s_lat + 90.0) / 0.01));
        return vectorCellKey(GeographicQueryCell{x / 2, y / 2, 0, 1});
    }

    static std::uint64_t rootUsed() { return VectorSourceCacheBudget::sharedCpuRoot()->state->used.load(); }
    static std::uint64_t snapshotsUsed() { return VectorCellResidency::sharedSnapshotBudget()->state->used.load(); }
    // The pool deletes a finished page job, and with it what the job still
    // holds, just after its result is delivered: give it that moment.
    static bool settlesAt(std::uint64_t (*used)(), std::uint64_t before)
    {
        return waitFor([&] { return used() == before; }, 10000) || used() == before;
    }

    static inline QString* s_path = nullptr;
    static inline double s_lon = 0.0;
    static inline double s_lat = 0.0;
};

TEST_F(VectorCellViewControlTest, AViewRunsFromPrepareToFinishAndGivesEveryLeaseBack)
{
    const std::uint64_t rootBefore = rootUsed();
    const std::uint64_t snapshotsBefore = snapshotsUsed();
    {
        Host host(layer());
        VectorLayerState& state = host.layer;
        state.result.style = QJsonObject{{QStringLiteral("categoryField"), QStringLiteral("category")},
            {QStringLiteral("labels"), true}, {QStringLiteral("labelField"), QStringLiteral("label")}};
        const QStringList keys = cells();
        ASSERT_EQ(keys.size(), 6);

        host.view = QStringLiteral("view-1");
        const QJsonObject settings = prepareVectorCellView(state, host.view, QJsonArray{}, 2.5, keys);
        EXPECT_EQ(settings.value(QStringLiteral("renderToleranceMetres")).toDouble(), 2.5);
        EXPECT_EQ(settings.value(QStringLiteral("attributeFields")).toArray(),
            (QJsonArray{QStringLiteral("category"), QStringLiteral("label")}));
        for (auto it = state.result.settings.constBegin(); it != state.result.settings.constEnd(); ++it) {
            EXPECT_EQ(settings.value(it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_EQ(state.status, QStringLiteral("Loading visible area\u2026"));
        EXPECT_EQ(state.cellViewKey, host.view);
        EXPECT_EQ(state.cellViewKeys, keys);
        EXPECT_TRUE(state.cellViewActive);
        EXPECT_TRUE(state.cellViewTransition);
        EXPECT_EQ(state.batchEpoch, 1u);

        // A view that changed since it was prepared does not start.
        VectorCellStream& stream = *state.cellStream;
        const std::uint64_t idle = stream.generation();
        EXPECT_FALSE(startVectorCellView(state, host.view, QStringLiteral("view-2"), settings, Vec3{1, 0, 0}));
        EXPECT_FALSE(startVectorCellView(state, QStringLiteral("view-0"), QStringLiteral("view-0"), settings, Vec3{1, 0, 0}));
        EXPECT_EQ(stream.generation(), idle);

        // The old cells stay while the new view waits: the stream is paused
        // until a plan resumes it.
        ASSERT_TRUE(startVectorCellView(state, host.view, host.view, settings, Vec3{0.68, 0.13, 0.72}));
        const std::uint64_t generation = stream.generation();
        EXPECT_NE(generation, idle);
        EXPECT_TRUE(stream.schedulingPaused());
        waitFor([] { return false; }, 50);
        EXPECT_EQ(stream.requests(), 0u);
        EXPECT_FALSE(applyVectorCellPlan(state, generation + 1, QStringList{keys[0]}));
        EXPECT_EQ(state.cellViewKeys, keys);
        EXPECT_EQ(state.batchEpoch, 1u);
        ASSERT_TRUE(applyVectorCellPlan(state, generation, keys));
        EXPECT_FALSE(stream.schedulingPaused());
        EXPECT_EQ(state.batchEpoch, 2u);

        ASSERT_TRUE(host.waitFinished());
        EXPECT_EQ(host.error, QString());
        // A registered source stays partial: the host refreshes its presentation.
        EXPECT_EQ(*host.finished, VectorCellFinishAction::Refresh);
        std::vector<Page> expected(keys.size(), Page::PublishNow);
        expected[0] = Page::StartBatch;
        expected[1] = Page::ContinueBatch;
        EXPECT_EQ(host.recorded(), expected);
        EXPECT_EQ(state.batchPageCount, 3u);
        for (const QString& key : keys) {
            ASSERT_TRUE(stream.residency().entries.value(key).snapshot) << key.toStdString();
            EXPECT_LT(vectorImportResultBytes(*stream.residency().entries.value(key).snapshot), 2 * mib / 3);
        }

        // Stale calls change nothing.
        const std::uint64_t bytes = state.batchBytes;
        const std::uint64_t epoch = state.batchEpoch;
        EXPECT_EQ(vectorCellPageReady(state, generation + 1, host.view, keys[0], true), Page::Ignore);
        EXPECT_EQ(vectorCellPageReady(state, generation, QStringLiteral("view-2"), keys[0], true), Page::Ignore);
        EXPECT_EQ(vectorCellPageReady(state, generation, host.view, vectorCellKey({100, 100, 0, 0}), true),
            Page::Ignore);
        EXPECT_EQ(finishVectorCellLoad(state, generation, QStringLiteral("view-2"), QStringLiteral("late")),
            VectorCellFinishAction::Ignore);
        EXPECT_EQ(finishVectorCellLoad(state, generation + 1, host.view, QStringLiteral("late")),
            VectorCellFinishAction::Ignore);
        EXPECT_EQ(state.status, QStringLiteral("Loading visible area\u2026"));
        EXPECT_EQ(state.batchBytes, bytes);
        EXPECT_EQ(state.batchEpoch, epoch);
        EXPECT_EQ(state.batchPageCount, 3u);
        EXPECT_TRUE(state.failedCellViewKey.isEmpty());
        EXPECT_EQ(stream.residency().entries.size(), keys.size());
        EXPECT_GT(snapshotsUsed(), snapshotsBefore);
    }
    EXPECT_TRUE(settlesAt(snapshotsUsed, snapshotsBefore)) << snapshotsUsed() << " vs " << snapshotsBefore;
    EXPECT_TRUE(settlesAt(rootUsed, rootBefore)) << rootUsed() << " vs " << rootBefore;
}

TEST_F(VectorCellViewControlTest, PagesAreBatchedOnlyWhenAllowedAndAffordable)
{
    constexpr Page start = Page::StartBatch;
    constexpr Page more = Page::ContinueBatch;
    constexpr Page now = Page::PublishNow;
    const struct {
        const char* name;
        bool covered; // the previous view still shows
        bool allowBatch;
        bool squeezed;   // less than 4 MiB of the CPU root free
        bool replanned;  // a plan arrives after the third page
        std::vector<Page> expected; // per cell; empty: every page accepted
    } cases[] = {
        {"batch of three", true, true, false, false, {start, more, now, now, now, now}},
        {"a plan resets the batch", true, true, false, true, {start, more, now, start, more, now}},
        {"batching not allowed", true, false, false, false, {now, now, now, now, now, now}},
        {"little CPU budget left", true, true, true, false, {now, now, now, now, now, now}},
        {"nothing shown before", false, true, false, false, {}},
    };
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t rootBefore = rootUsed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host(layer(c.covered));
        host.allowBatch = c.allowBatch;
        std::shared_ptr<ResourceAdmissionBudget::Lease> squeeze;
        if (c.squeezed) {
            // Held only while the page is decided, so that the stream can
            // still admit the next one.
            host.beforePage = [&] {
                const std::uint64_t used = root->state->used.load();
                const std::uint64_t free = root->state->limit - std::min(used, root->state->limit);
                squeeze = free > 3 * mib ? root->tryAcquire(free - 3 * mib) : nullptr;
                ASSERT_TRUE(squeeze);
            };
        }
        bool replanned = false;
        host.afterPage = [&] {
            squeeze.reset();
            if (c.replanned && !replanned && host.recorded().size() == 3) {
                replanned = true;
                EXPECT_TRUE(applyVectorCellPlan(host.layer, host.layer.cellStream->generation(), host.layer.cellViewKeys));
            }
        };
        ASSERT_TRUE(host.start(QStringLiteral("view"), cells()));
        ASSERT_TRUE(host.waitFinished());
        EXPECT_EQ(host.error, QString());
        if (c.expected.empty()) {
            EXPECT_EQ(host.pages, std::vector<Page>(host.pages.size(), Page::Accept));
        } else {
            EXPECT_EQ(host.recorded(), c.expected);
        }
    }
    EXPECT_TRUE(settlesAt(rootUsed, rootBefore)) << rootUsed() << " vs " << rootBefore;
}

TEST_F(VectorCellViewControlTest, ARefinedPlanReplacesTheKeysAndResumesTheStream)
{
    // Any page is over the payload limit, so the coarse cell splits.
    Host host(layer(), std::make_shared<VectorCellStream>(nullptr, 1));
    const QString coarse = coarseCell();
    ASSERT_TRUE(host.start(QStringLiteral("coarse"), QStringList{coarse}));
    const std::uint64_t epoch = host.layer.batchEpoch;
    ASSERT_TRUE(host.waitFinished());
    EXPECT_EQ(host.error, QString());
    ASSERT_EQ(host.refined.size(), 1u);
    EXPECT_EQ(host.applied, std::vector<bool>{true});
    EXPECT_EQ(host.refined[0].size(), 4);
    EXPECT_FALSE(host.refined[0].contains(coarse));
    EXPECT_EQ(host.layer.cellViewKeys, host.refined[0]);
    EXPECT_EQ(host.layer.cellViewKeys, host.layer.cellStream->desiredCells());
    EXPECT_EQ(host.layer.batchEpoch, epoch + 1);
    EXPECT_TRUE(host.layer.cellStream->hasRefinedPlan());
    // The four children were loaded and decided on as one new batch.
    const std::vector<Page> recorded = host.recorded();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0], Page::StartBatch);
    EXPECT_EQ(recorded[3], Page::PublishNow);
}

TEST_F(VectorCellViewControlTest, AFailedLoadKeepsTheCoverageAndRemembersExplicitViews)
{
    QTemporaryDir folder;
    const struct {
        const char* name;
        bool explicitCells;
    } cases[] = {{"explicit cells", true}, {"cells of the bounds", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VectorImportResult source;
        source.path = folder.filePath(QStringLiteral("absent.gpkg"));
        source.sourceOnly = true;
        source.mesh = std::make_shared<VectorRenderMesh>();
        source.cellSnapshots.push_back(std::make_shared<VectorImportResult>());
        std::optional<VectorLayerState> state = prepareVectorSourceLayer(std::move(source), 0, QString(), QColor(Qt::red));
        ASSERT_TRUE(state);
        Host host(std::move(*state));
        host.layer.plannedViewKey = QStringLiteral("planned");
        const QJsonArray bounds{10.001, 45.001, 10.009, 45.009};
        ASSERT_TRUE(host.start(QStringLiteral("lost"), c.explicitCells ? cellKeysForBounds(bounds) : QStringList{},
            bounds));
        const std::uint64_t epoch = host.layer.batchEpoch;
        host.layer.batchPageCount = 2;
        host.layer.batchBytes = 4096;
        ASSERT_TRUE(host.waitFinished());
        ASSERT_FALSE(host.error.isEmpty());
        EXPECT_EQ(*host.finished, VectorCellFinishAction::Failed);
        EXPECT_EQ(host.layer.status,
            QStringLiteral("Cell load failed: ") + host.error + QStringLiteral(" Previous coverage retained."));
        EXPECT_EQ(host.layer.batchEpoch, epoch + 1);
        EXPECT_EQ(host.layer.batchPageCount, 0u);
        EXPECT_EQ(host.layer.batchBytes, 0u);
        EXPECT_EQ(host.layer.result.cellSnapshots.size(), 1u);
        EXPECT_FALSE(host.layer.cellViewActive);
        if (c.explicitCells) {
            EXPECT_EQ(host.layer.failedCellViewKey, QStringLiteral("lost"));
            EXPECT_EQ(host.layer.failedCellViewError, host.error);
            EXPECT_TRUE(host.layer.plannedViewKey.isEmpty());
            EXPECT_TRUE(host.layer.cellStream->desiredCells().isEmpty());
        } else {
            EXPECT_TRUE(host.layer.failedCellViewKey.isEmpty());
            EXPECT_EQ(host.layer.plannedViewKey, QStringLiteral("planned"));
            EXPECT_FALSE(host.layer.cellStream->desiredCells().isEmpty());
        }
    }
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
