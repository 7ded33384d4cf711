// The cell stream over clustered points: what becomes resident is what OGR
// finds in the cells whatever the paging, budgets hold while the view keeps
// changing, streams share sessions across threads, and every lease comes
// back.

#include "globe/cells/VectorCellStream.h"

#include "CellStreamTestSupport.h"

#include "GlobeVectorFixtures.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace Vantrel3D::GlobeRuntime {
namespace {

using namespace CellStreamTestSupport;

class VectorCellStreamPagingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_rootUsed = VectorSourceCacheBudget::sharedCpuRoot()->state->used.load();
        s_folder = new QTemporaryDir;
        QString error;
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(GlobeVectorFixtures::writeGeoPackage(source(i), i == 0 ? 250000 : 20000, 0, 255 + i, &error))
                << error.toStdString();
        }
        s_dataset = GDALOpenEx(source(0).toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        ASSERT_NE(s_dataset, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(s_dataset, GlobeVectorFixtures::pointsLayer);
        OGR_L_ResetReading(layer);
        s_centres = new std::vector<std::pair<double, double>>;
        for (int i = 0; i < 400; ++i) {
            OGRFeatureH feature = OGR_L_GetNextFeature(layer);
            if (!feature) {
                break;
            }
            OGRGeometryH point = OGR_F_GetGeometryRef(feature);
            if (i % 20 == 0) {
                s_centres->emplace_back(OGR_G_GetX(point, 0), OGR_G_GetY(point, 0));
            }
            OGR_F_Destroy(feature);
        }
        ASSERT_GE(s_centres->size(), 10u);
    }

    static void TearDownTestSuite()
    {
        GDALClose(s_dataset);
        delete s_centres;
        delete s_folder;
        // Every stream and session gone: every lease is back.
        EXPECT_EQ(VectorCellStreamTestSeam::pageImport(), nullptr);
        EXPECT_EQ(VectorSourceCacheBudget::sharedCpuRoot()->state->used.load(), s_rootUsed);
    }

    void TearDown() override { VectorCellStreamTestSeam::setPageImport({}); }

    static QString source(int i) { return s_folder->filePath(QStringLiteral("clusters%1.gpkg").arg(i)); }

    // The cell keys over a box around centre `i`.
    static QList<QString> viewCells(std::size_t i, double size)
    {
        const auto [lon, lat] = (*s_centres)[i % s_centres->size()];
        return queryCellKeys(QJsonArray{lon - size / 2, lat - size / 2, lon + size / 2, lat + size / 2});
    }

    // FIDs OGR's rectangle filter finds in the cells.
    static std::set<QString> ogrIds(const QList<QString>& cells)
    {
        return ogrCellIds(s_dataset, GlobeVectorFixtures::pointsLayer, cells);
    }

    static std::set<QString> residentIds(const VectorCellStream& stream)
    {
        std::set<QString> ids;
        for (const auto& entry : stream.residency().entries) {
            if (entry.snapshot && entry.snapshot->mesh) {
                for (const auto& feature : entry.snapshot->mesh->features) {
                    ids.insert(feature.featureKey);
                }
            }
        }
        return ids;
    }

    static std::uint64_t view(VectorCellStream& stream, int sourceIndex, const QList<QString>& cells,
        std::shared_ptr<VectorSourceSession> session = {})
    {
        return stream.setView(source(sourceIndex), GlobeVectorFixtures::pointsLayer, QString(), QJsonObject{},
            cells, session ? session : stream.sourceSession());
    }

    static inline QTemporaryDir* s_folder = nullptr;
    static inline GDALDatasetH s_dataset = nullptr;
    static inline std::vector<std::pair<double, double>>* s_centres = nullptr;
    static inline std::uint64_t s_rootUsed = 0;
};

TEST_F(VectorCellStreamPagingTest, ResidentFeaturesAreWhatOgrFindsInTheCells)
{
    struct Case {
        const char* name;
        int pageSize;
        bool forceSplit;
    };
    // Pages of 16 make many pages per cell of these sparse views.
    for (const Case& c : {Case{"1024", 1024, false}, Case{"256", 256, false}, Case{"16", 16, false},
             Case{"split", 256, true}}) {
        SCOPED_TRACE(c.name);
        VectorCellStream stream(nullptr, 16777216, c.pageSize);
        Recorder recorder;
        recorder.attach(stream);
        const QList<QString> cells = viewCells(0, c.forceSplit ? 0.12 : 0.09);
        ASSERT_FALSE(cells.isEmpty());
        if (c.forceSplit) {
            ASSERT_GT(parseVectorCellKey(cells[0])->coarseLevel, 0u) << cells[0].toStdString();
            // A budget refusal of the first cell's pages at 256 splits it.
            VectorCellStreamTestSeam::setPageImport([first = cells[0]](const VectorCellStream::CellRequest& request, const auto& builtIn) {
                if (request.settings.value(QStringLiteral("sourceCell")).toString() == first) {
                    VectorImportResult refused;
                    refused.budgetExceeded = true;
                    refused.error = QStringLiteral("Budget exceeded.");
                    return refused;
                }
                return builtIn();
            });
        }
        view(stream, 0, cells);
        ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
        ASSERT_EQ(*recorder.finished(), QString());
        EXPECT_EQ(stream.hasRefinedPlan(), c.forceSplit);
        const std::set<QString> expected = ogrIds(cells);
        EXPECT_GT(expected.size(), 50u);
        EXPECT_EQ(residentIds(stream), expected);
    }
}

TEST_F(VectorCellStreamPagingTest, FiftyViewChangesStayWithinTheBudgets)
{
    auto budget = std::make_shared<VectorSourceCacheBudget>(8u << 20, nullptr);
    {
        VectorCellStream stream(nullptr, 16777216, 256, budget);
        bool withinLimits = true;
        int pages = 0;
        const auto check = [&] {
            withinLimits = withinLimits && stream.residency().residentBytes() <= stream.residency().byteLimit
                && budget->state->used.load() <= budget->state->limit;
        };
        std::optional<QString> finished;
        stream.pageLoaded = [&](std::uint64_t, const QString&) {
            ++pages;
            check();
        };
        stream.cellLoaded = [&](std::uint64_t, const QString&) { check(); };
        stream.planRefined = [&](std::uint64_t, const QList<QString>&) { check(); };
        stream.loadFinished = [&](std::uint64_t, const QString& message) {
            finished = message;
            check();
        };
        std::mt19937 random(255);
        std::uniform_real_distribution<double> size(0.01, 0.12);
        for (int change = 0; change < 50; ++change) {
            finished.reset();
            const int target = pages + 1 + change % 4;
            view(stream, 0, viewCells(random() % 97, size(random)));
            ASSERT_TRUE(waitFor([&] { return finished.has_value() || pages >= target; }));
            check();
        }
        finished.reset();
        ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
        EXPECT_TRUE(withinLimits);
        EXPECT_GT(pages, 50);
        EXPECT_GT(budget->state->used.load(), 0u);
        stream.releaseCells();
        EXPECT_EQ(budget->state->used.load(), 0u);
        view(stream, 0, viewCells(3, 0.03));
        ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST_F(VectorCellStreamPagingTest, StreamsShareSessionsWhileViewsChange)
{
    VectorCellStream first;
    VectorCellStream second;
    VectorCellStream other;
    std::vector<Recorder> recorders(3);
    recorders[0].attach(first);
    recorders[1].attach(second);
    recorders[2].attach(other);
    view(first, 0, viewCells(1, 0.02));
    ASSERT_TRUE(waitFor([&] { return recorders[0].finished().has_value(); }));
    const auto shared = first.sourceSession();
    ASSERT_NE(shared, nullptr);
    view(second, 0, viewCells(2, 0.02), shared);
    EXPECT_EQ(second.sourceSession(), shared);
    view(other, 1, viewCells(2, 0.02));
    for (int change = 0; change < 12; ++change) {
        ASSERT_TRUE(waitFor([&] { return first.requests() + second.requests() + other.requests() > 3u + change; }));
        VectorCellStream& stream = change % 3 == 0 ? first : change % 3 == 1 ? second : other;
        view(stream, change % 3 == 2 ? 1 : 0, viewCells(change + 5, 0.03));
    }
    for (Recorder& recorder : recorders) {
        recorder.events.clear();
    }
    ASSERT_TRUE(waitFor([&] { return !first.busy() && !second.busy() && !other.busy(); }));
    EXPECT_EQ(first.sourceSession(), shared);
    EXPECT_EQ(second.sourceSession(), shared);
    EXPECT_NE(other.sourceSession(), shared);
    for (const VectorCellStream* stream : {&first, &second, &other}) {
        EXPECT_EQ(stream->residency().entries.size(), stream->desiredCells().size());
    }
}

TEST_F(VectorCellStreamPagingTest, DestroyedWhileABusyPageIsReadLeavesNoLease)
{
    auto budget = std::make_shared<VectorSourceCacheBudget>(64u << 20, nullptr);
    for (int step = 0; step < 3; ++step) {
        auto stream = std::make_unique<VectorCellStream>(nullptr, 16777216, 1024, budget);
        bool called = false;
        stream->loadFinished = [&](std::uint64_t, const QString&) { called = true; };
        view(*stream, 0, viewCells(step, 0.08));
        // Let a few pages land first, then delete with a job in flight.
        const std::uint64_t target = 1 + step * 3;
        ASSERT_TRUE(waitFor([&] { return stream->requests() >= target || called; }));
        stream.reset();
        waitFor([] { return false; }, 20);
        EXPECT_FALSE(called);
        EXPECT_EQ(budget->state->used.load(), 0u);
    }
}

// The shared million-point file: the busiest cells take the longest pages.
TEST_F(VectorCellStreamPagingTest, DestroyedWhileReadingTheLargeFileCallsNothing)
{
    QString error;
    const QString large = GlobeVectorFixtures::largeGeoPackage(&error);
    ASSERT_FALSE(large.isEmpty()) << error.toStdString();
    auto budget = std::make_shared<VectorSourceCacheBudget>(128u << 20, nullptr);
    auto stream = std::make_unique<VectorCellStream>(nullptr, 16777216, 1024, budget);
    bool called = false;
    stream->loadFinished = [&](std::uint64_t, const QString&) { called = true; };
    stream->cellLoaded = [&](std::uint64_t, const QString&) { called = true; };
    const auto [lon, lat] = s_centres->front();
    stream->setView(large, GlobeVectorFixtures::pointsLayer, QString(), QJsonObject{},
        queryCellKeys(QJsonArray{lon - 0.045, lat - 0.045, lon + 0.045, lat + 0.045}), nullptr);
    ASSERT_TRUE(waitFor([&] { return stream->requests() >= 1; }));
    stream.reset();
    waitFor([] { return false; }, 20);
    EXPECT_FALSE(called);
    EXPECT_EQ(budget->state->used.load(), 0u);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
