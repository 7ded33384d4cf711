#include "globe/vector/VectorRecordSelection.h"

#include "SelectionStageHarness.h"
#include "SharedBudgetsRestored.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/vector/VectorDensityOverview.h"
#include "globe/vector/VectorImport.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <set>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Formats::Tests::createDataset;
using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureLayer;

QString text(double value)
{
    return QString::number(value, 'g', 17);
}

// Three cells in a row, west to east: A holds four points and one on its
// shared edge with B, B nothing else, C six points.
const GeographicQueryCell cellA{19000, 13500, 0, 0};
const GeographicQueryCell cellB{19001, 13500, 0, 0};
const GeographicQueryCell cellC{19002, 13500, 0, 0};
const QJsonArray threeCells{10.001, 45.001, 10.029, 45.009};
constexpr int recordsInCells = 11;

QList<FixtureFeature> cellPoints(int epsg)
{
    QList<FixtureFeature> features;
    const auto add = [&](double lon, double lat) {
        if (epsg == 3857) {
            const double x = lon * 20037508.342789244 / 180.0;
            const double y = std::log(std::tan((90.0 + lat) * M_PI / 360.0)) * 6378137.0;
            features.append(FixtureFeature{QStringLiteral("POINT(%1 %2)").arg(text(x), text(y)), {}});
        } else {
            features.append(FixtureFeature{QStringLiteral("POINT(%1 %2)").arg(text(lon), text(lat)), {}});
        }
    };
    for (int i = 0; i < 4; ++i) {
        add(10.002 + 0.002 * i, 45.002 + 0.001 * i);
    }
    add(queryCellBounds(cellA).east, 45.005);
    add(11.0, 46.0); // outside the cells
    for (int i = 0; i < 6; ++i) {
        add(10.021 + 0.001 * i, 45.003 + 0.001 * i);
    }
    return features;
}

class VectorRecordSelectionTest : public SharedBudgetsRestored {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        for (const auto& [name, driver] : {std::pair{"grid.shp", "ESRI Shapefile"}, std::pair{"grid.gpkg", "GPKG"}}) {
            ASSERT_TRUE(createDataset(file(name), QString::fromLatin1(driver),
                {FixtureLayer{QStringLiteral("grid"), wkbPoint, 4326, {}, cellPoints(4326), {}}}));
        }
        ASSERT_TRUE(createDataset(file("grid3857.gpkg"), QStringLiteral("GPKG"),
            {FixtureLayer{QStringLiteral("grid"), wkbPoint, 3857, {}, cellPoints(3857), {}}}));
        const QList<FixtureFeature> mixed{{QStringLiteral("POINT(10.5 45.5)"), {}}, {QString(), {}},
            {QStringLiteral("POINT(10.5 45.5)"), {}}, {QStringLiteral("POINT(-170 11)"), {}},
            {QString(), {}}};
        ASSERT_TRUE(createDataset(file("mixed.gpkg"), QStringLiteral("GPKG"),
            {FixtureLayer{QStringLiteral("mixed"), wkbPoint, 4326, {}, mixed, {}}}));
    }

    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    static QString file(const char* name) { return s_folder->filePath(QString::fromUtf8(name)); }

    void release() override { m_kept.clear(); }

    static QJsonObject viewport(const QJsonArray& bounds = threeCells)
    {
        return QJsonObject{{QStringLiteral("autoViewport"), true}, {QStringLiteral("boundsWgs84"), true},
            {QStringLiteral("bounds"), bounds}};
    }

    static QJsonObject page(QJsonObject settings, int offset, int size)
    {
        settings.insert(QStringLiteral("pageOffset"), offset);
        settings.insert(QStringLiteral("pageSize"), size);
        return settings;
    }

    VectorImportResult run(const QString& path, const QJsonObject& settings,
        std::shared_ptr<VectorSourceSession> session = {}, std::shared_ptr<VectorQueryCursor> cursor = {})
    {
        return importVector(
            path, 0, QString(), m_cancel, settings, nullptr, std::move(session), std::move(cursor), nullptr);
    }

    // A session registered for viewport imports of `path`.
    std::shared_ptr<VectorSourceSession> registered(const QString& path)
    {
        const VectorImportResult result = run(path, QJsonObject{{QStringLiteral("autoViewport"), true}});
        EXPECT_TRUE(result.sourceOnly) << result.error.toStdString();
        m_kept.push_back(result.session);
        return result.session;
    }

    static inline QTemporaryDir* s_folder = nullptr;
    std::atomic<bool> m_cancel{false};
    std::vector<std::shared_ptr<VectorSourceSession>> m_kept;
};

std::set<int> asSet(const std::vector<int>& ids)
{
    return std::set<int>(ids.begin(), ids.end());
}

TEST_F(VectorRecordSelectionTest, CellsComeFromTheSourceCellOrTheBounds)
{
    EXPECT_EQ(requestedSourceCells(viewport()), (std::vector<GeographicQueryCell>{cellA, cellB, cellC}));
    QJsonObject exact = viewport(cellBoundsJson(cellB));
    exact.insert(QStringLiteral("sourceCell"), vectorCellKey(cellB));
    EXPECT_EQ(requestedSourceCells(exact), std::vector<GeographicQueryCell>{cellB});
    exact.insert(QStringLiteral("sourceCell"), QStringLiteral("wgs84-grid-v1/100/x/1"));
    EXPECT_TRUE(requestedSourceCells(exact).empty());
    EXPECT_TRUE(requestedSourceCells(viewport(QJsonArray{10, 45, 10.2, 45.2})).empty()); // 400 cells
}

TEST_F(VectorRecordSelectionTest, LimitsAndPlainQueries)
{
    const VectorImportResult wide = run(file("grid.shp"), viewport(QJsonArray{10, 45, 10.2, 45.2}));
    EXPECT_TRUE(wide.budgetExceeded);
    EXPECT_EQ(wide.error, QStringLiteral("Local cell coverage exceeds the bounded query window. Zoom in."));

    // Projected bounds without "boundsWgs84" are a plain bounded query.
    QJsonObject projected{{QStringLiteral("autoViewport"), true},
        {QStringLiteral("bounds"), QJsonArray{1113000, 5620000, 1116000, 5623000}}};
    projected.insert(QStringLiteral("bounds"), QJsonArray{1113100, 5621000, 1116600, 5623500});
    const VectorImportResult plain = run(file("grid3857.gpkg"), projected);
    ASSERT_TRUE(plain.error.isEmpty()) << plain.error.toStdString();
    EXPECT_EQ(plain.epsgCode, 3857);
    EXPECT_TRUE(plain.cellKeys.isEmpty());
    EXPECT_EQ(plain.recordCount, recordsInCells);

    // The same cells in WGS84 bounds over the projected source.
    projected.insert(QStringLiteral("bounds"), threeCells);
    projected.insert(QStringLiteral("boundsWgs84"), true);
    const VectorImportResult cells = run(file("grid3857.gpkg"), projected);
    ASSERT_TRUE(cells.error.isEmpty()) << cells.error.toStdString();
    EXPECT_EQ(cells.cellKeys.size(), 3);
    EXPECT_EQ(cells.recordCount, recordsInCells);
}

// The second unpaged import over the same cells asks the source nothing.
TEST_F(VectorRecordSelectionTest, UnpagedViewportsReuseFinishedCells)
{
    for (const char* name : {"grid.shp", "grid.gpkg"}) {
        SCOPED_TRACE(name);
        const auto session = registered(file(name));
        const VectorImportResult first = run(file(name), viewport(), session);
        ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
        EXPECT_EQ(first.recordCount, recordsInCells);
        EXPECT_EQ(first.cellKeys,
            (QStringList{vectorCellKey(cellA), vectorCellKey(cellB), vectorCellKey(cellC)}));
        const auto before = session->cacheSnapshot();
        EXPECT_EQ(before.cellCache.misses, 3u);
        EXPECT_EQ(before.cellCache.entries, 3u);

        const VectorImportResult second = run(file(name), viewport(), session);
        ASSERT_TRUE(second.error.isEmpty()) << second.error.toStdString();
        EXPECT_EQ(second.recordCount, recordsInCells);
        const auto after = session->cacheSnapshot();
        EXPECT_EQ(after.cellCache.hits, before.cellCache.hits + 3);
        EXPECT_EQ(after.cellCache.misses, before.cellCache.misses);
        EXPECT_EQ(after.pageReads, before.pageReads);

        // Panning one cell east queries only the new cell.
        const VectorImportResult panned = run(file(name), viewport(QJsonArray{10.011, 45.001, 10.039, 45.009}), session);
        ASSERT_TRUE(panned.error.isEmpty()) << panned.error.toStdString();
        EXPECT_EQ(session->cacheSnapshot().cellCache.misses, before.cellCache.misses + 1);
        EXPECT_EQ(panned.recordCount, 7); // the edge point and cell C
    }
}

TEST_F(VectorRecordSelectionTest, PagedViewportsFollowTheirCursor)
{
    const auto session = registered(file("grid.shp"));
    const VectorImportResult first = run(file("grid.shp"), page(viewport(), 0, 100), session);
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    ASSERT_NE(first.cursor, nullptr);
    // The page ends with cell A although it could hold 100 records.
    EXPECT_EQ(first.cursor->pageIds.size(), 5u);
    EXPECT_TRUE(first.hasMore);
    EXPECT_EQ(first.totalRecords, -1);
    EXPECT_EQ(first.nextOffset, 5);
    EXPECT_EQ(first.currentCellKey, vectorCellKey(cellA));
    EXPECT_EQ(first.completedCellKeys, QStringList{vectorCellKey(cellA)});
    EXPECT_EQ(first.recordCount, 5);

    const VectorImportResult second = run(file("grid.shp"), page(viewport(), 5, 100), session, first.cursor);
    ASSERT_TRUE(second.error.isEmpty()) << second.error.toStdString();
    EXPECT_EQ(second.cursor, first.cursor);
    EXPECT_EQ(second.cursor->pageIds.size(), 6u);
    EXPECT_FALSE(second.hasMore);
    EXPECT_EQ(second.totalRecords, recordsInCells);
    EXPECT_EQ(second.currentCellKey, vectorCellKey(cellC));
    EXPECT_EQ(second.completedCellKeys, (QStringList{vectorCellKey(cellB), vectorCellKey(cellC)}));
    const std::vector<int> secondIds = second.cursor->pageIds;

    const auto readsBefore = session->cacheSnapshot().pageReads;
    const VectorImportResult repeated = run(file("grid.shp"), page(viewport(), 5, 100), session, first.cursor);
    ASSERT_TRUE(repeated.error.isEmpty()) << repeated.error.toStdString();
    EXPECT_EQ(repeated.cursor->pageIds, secondIds);
    EXPECT_EQ(repeated.completedCellKeys, second.completedCellKeys);
    EXPECT_EQ(repeated.recordCount, 6);
    EXPECT_EQ(session->cacheSnapshot().pageReads, readsBefore);

    const struct {
        const char* name;
        QJsonObject settings;
        const char* error;
    } refusals[] = {
        {"skipping ahead", page(viewport(), 50, 100), "Viewport page is out of sequence; restart at the first page."},
        {"other cells", page(viewport(QJsonArray{10.011, 45.001, 10.039, 45.009}), 11, 100),
            "Viewport query changed; restart at the first page."},
        {"other page size", page(viewport(), 11, 10), "Viewport query changed; restart at the first page."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const VectorImportResult refused = run(file("grid.shp"), c.settings, session, first.cursor);
        EXPECT_EQ(refused.error, QString::fromUtf8(c.error));
        EXPECT_FALSE(refused.budgetExceeded);
    }
    // A cursor of another session is no cursor of this query.
    const auto other = registered(file("grid.shp"));
    EXPECT_EQ(run(file("grid.shp"), page(viewport(), 11, 100), other, first.cursor).error,
        QStringLiteral("Viewport query changed; restart at the first page."));
}

// Sources without a locator table page by slicing the cached list of the
// whole request.
TEST_F(VectorRecordSelectionTest, PagedViewportsWithoutCursorsSliceTheRequestList)
{
    const auto session = registered(file("grid.gpkg"));
    const VectorImportResult first = run(file("grid.gpkg"), page(viewport(), 0, 4), session);
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_EQ(first.cursor, nullptr);
    EXPECT_EQ(first.recordCount, 4);
    EXPECT_EQ(first.totalRecords, recordsInCells);
    EXPECT_EQ(first.nextOffset, 4);
    EXPECT_TRUE(first.hasMore);
    EXPECT_EQ(session->cacheSnapshot().requestCache.misses, 1u);

    const VectorImportResult last = run(file("grid.gpkg"), page(viewport(), 8, 4), session);
    ASSERT_TRUE(last.error.isEmpty()) << last.error.toStdString();
    EXPECT_EQ(last.recordCount, 3);
    EXPECT_EQ(last.nextOffset, recordsInCells);
    EXPECT_FALSE(last.hasMore);
    EXPECT_EQ(last.cellKeys.size(), 3);
    EXPECT_EQ(session->cacheSnapshot().requestCache.hits, 1u);

    const VectorImportResult past = run(file("grid.gpkg"), page(viewport(), 50, 4), session);
    ASSERT_TRUE(past.error.isEmpty()) << past.error.toStdString();
    EXPECT_EQ(past.recordCount, 0);
    EXPECT_EQ(past.pageOffset, 50);
    EXPECT_EQ(past.nextOffset, recordsInCells);
    EXPECT_FALSE(past.hasMore);
}

// Overview regions page through a cursor that never stops at a region end,
// or, unpaged, are one query per box.
TEST_F(VectorRecordSelectionTest, OverviewRegionsPageInOrder)
{
    const QJsonArray bounds{10.0, 45.0, 10.03, 45.01};
    const QJsonObject overview{{QStringLiteral("autoViewport"), true}, {QStringLiteral("overview"), true},
        {QStringLiteral("overviewBounds"), bounds}};
    SelectionStageHarness stage(file("grid.shp"), 0, 4326);
    ASSERT_NE(stage.session, nullptr);
    const SelectionStageHarness::Outcome first = stage.run(page(overview, 0, 7));
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_TRUE(first.read);
    EXPECT_EQ(first.ids.size(), 7u); // across the cell boundaries
    EXPECT_TRUE(first.result.overview);
    EXPECT_TRUE(first.result.hasMore);
    EXPECT_TRUE(first.result.cellKeys.isEmpty());
    ASSERT_NE(first.result.cursor, nullptr);
    EXPECT_EQ(first.result.cursor->queryKey,
        QStringLiteral("rtree/overview/") + vectorOverviewBoundsKey(bounds));

    const struct {
        const char* name;
        QJsonObject settings;
        const char* error;
    } refusals[] = {
        {"skipping ahead", page(overview, 9, 7), "Overview page is out of sequence."},
        {"other page size", page(overview, 7, 8), "Overview query changed; restart at the first page."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stage.run(c.settings, first.result.cursor).error, QString::fromUtf8(c.error));
    }
    const SelectionStageHarness::Outcome last = stage.run(page(overview, 7, 7), first.result.cursor);
    ASSERT_TRUE(last.error.isEmpty()) << last.error.toStdString();
    EXPECT_EQ(last.ids.size(), 4u);
    EXPECT_FALSE(last.result.hasMore);
    EXPECT_EQ(last.result.totalRecords, recordsInCells);

    // Unpaged, or without a locator table: ids of both antimeridian boxes.
    const QJsonObject wrapped{{QStringLiteral("autoViewport"), true}, {QStringLiteral("overview"), true},
        {QStringLiteral("overviewBounds"), QJsonArray{-190, 40, 10.03, 46}}};
    for (const char* name : {"grid.shp", "grid.gpkg"}) {
        SCOPED_TRACE(name);
        SelectionStageHarness plain(file(name), 0, 4326);
        const SelectionStageHarness::Outcome all = plain.run(wrapped);
        ASSERT_TRUE(all.error.isEmpty()) << all.error.toStdString();
        EXPECT_EQ(all.ids.size(), std::size_t(recordsInCells));
        EXPECT_TRUE(std::is_sorted(all.ids.begin(), all.ids.end()));
        EXPECT_TRUE(all.result.cursor == nullptr);
    }
}

TEST_F(VectorRecordSelectionTest, CursorsOfAnotherIndexAreRefusedAndDroppedCleanly)
{
    const auto session = registered(file("grid.shp"));
    VectorImportResult first = run(file("grid.shp"), page(viewport(), 0, 100), session);
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    std::shared_ptr<VectorQueryCursor> cursor = std::move(first.cursor);

    QJsonObject quadtree = page(viewport(), 0, 100);
    quadtree.insert(QStringLiteral("index"), QStringLiteral("quadtree"));
    ASSERT_TRUE(run(file("grid.shp"), quadtree, session).error.isEmpty());
    quadtree.insert(QStringLiteral("pageOffset"), 5);
    EXPECT_EQ(run(file("grid.shp"), quadtree, session, cursor).error,
        QStringLiteral("Viewport query changed; restart at the first page."));
    // Back to an R-tree: the source is opened again, which no cursor survives.
    EXPECT_EQ(run(file("grid.shp"), page(viewport(), 5, 100), session, cursor).error,
        QStringLiteral("Viewport query changed; restart at the first page."));
    cursor.reset();
    first = {};
}

// A page whose reading is cancelled between two source pages leaves a cursor
// that refuses to go on; a restart delivers every record of the cells once.
TEST_F(VectorRecordSelectionTest, AnInterruptedPageInvalidatesItsCursor)
{
    std::uint64_t raiseAtRead = 0;
    SelectionStageHarness* current = nullptr;
    SelectionStageHarness stage(file("grid.shp"), 0, 4326, [&] {
        if (current != nullptr && raiseAtRead != 0 && current->session->state->pageReads == raiseAtRead) {
            current->cancel = true;
        }
    });
    ASSERT_NE(stage.session, nullptr);
    current = &stage;
    const SelectionStageHarness::Outcome first = stage.run(page(viewport(), 0, 100));
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    ASSERT_EQ(first.ids.size(), 5u);

    // Page two reads cell B (empty after its edge point went to A), then C.
    raiseAtRead = stage.session->state->pageReads + 2;
    const SelectionStageHarness::Outcome interrupted = stage.run(page(viewport(), 5, 100), first.result.cursor);
    EXPECT_EQ(interrupted.error, QStringLiteral("Operation cancelled."));
    EXPECT_EQ(stage.session->state->pageReads, raiseAtRead);
    EXPECT_EQ(first.result.cursor->queryCursor, nullptr);

    raiseAtRead = 0;
    stage.cancel = false;
    EXPECT_EQ(stage.run(page(viewport(), 5, 100), first.result.cursor).error,
        QStringLiteral("Viewport query changed; restart at the first page."));

    QString error;
    const std::vector<int> all = stage.pageAll(viewport(), 100, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    std::set<int> expected;
    for (const GeographicQueryCell& cell : {cellA, cellB, cellC}) {
        const GeoBox box = queryCellBounds(cell);
        for (const int id : stage.session->state->featureSource->query(
                 Vantrel::Core::Shapes::GisExtent(box.west, box.south, box.east, box.north))) {
            expected.insert(id);
        }
    }
    EXPECT_EQ(all.size(), expected.size());
    EXPECT_EQ(asSet(all), expected);
}

// Extent centres are counted; records without geometry apart; nothing is
// batch-read.
TEST_F(VectorRecordSelectionTest, DensityCountsExtentCentres)
{
    SelectionStageHarness stage(file("mixed.gpkg"), 0, 4326);
    ASSERT_NE(stage.session, nullptr);
    const auto& source = *stage.session->state->featureSource;
    ASSERT_FALSE(source.usesFeatureLocatorTable());
    const auto batchBefore = source.batchReadSnapshot();
    const std::vector<int> fids{1, 2, 3, 4, 5};
    const VectorDensitySummary summary = countVectorDensity(source, fids, nullptr, stage.cancel);
    EXPECT_EQ(summary.representedRecords, 3);
    EXPECT_EQ(summary.recordsWithoutExtent, 2);
    ASSERT_NE(summary.grid, nullptr);
    EXPECT_EQ(summary.grid->level, 16u);
    EXPECT_EQ(summary.grid->total, 3u);
    const double n = 65536.0;
    const auto cellOf = [n](double lon, double lat) {
        return GeographicDensityGrid::Cell{
            std::uint32_t((lon + 180.0) / 360.0 * n), std::uint32_t((lat + 90.0) / 180.0 * n)};
    };
    EXPECT_EQ(summary.grid->cells, (std::map<GeographicDensityGrid::Cell, std::uint64_t>{
                                       {cellOf(10.5, 45.5), 2}, {cellOf(-170.0, 11.0), 1}}));
    const auto batchAfter = source.batchReadSnapshot();
    EXPECT_EQ(batchAfter.featuresRead, batchBefore.featuresRead);

    stage.cancel = true;
    try {
        countVectorDensity(source, fids, nullptr, stage.cancel);
        ADD_FAILURE() << "no cancellation";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Operation cancelled.");
    }
}

TEST_F(VectorRecordSelectionTest, OverviewCentresWrapAtTheAntimeridian)
{
    const Vec3 wrapped = vectorOverviewCentre(QJsonArray{175, -10, 200, 10});
    const Vec3 expected = unitVector(-172.5, 0.0);
    EXPECT_NEAR(wrapped.x, expected.x, 1e-12);
    EXPECT_NEAR(wrapped.y, expected.y, 1e-12);
    EXPECT_NEAR(wrapped.z, expected.z, 1e-12);
    const Vec3 plain = vectorOverviewCentre(QJsonArray{10, 45, 11, 46});
    EXPECT_NEAR(plain.z, unitVector(10.5, 45.5).z, 1e-15);
}

// A paged density overview that fits one page is kept by the session and
// answers the next request of the same bounds without reading the source.
TEST_F(VectorRecordSelectionTest, DensityOverviewsAreCachedWhenComplete)
{
    const auto session = registered(file("grid.shp"));
    const QJsonArray bounds{10.0, 45.0, 10.03, 45.01};
    const QJsonObject density{{QStringLiteral("autoViewport"), true}, {QStringLiteral("overview"), true},
        {QStringLiteral("densityOverview"), true}, {QStringLiteral("overviewBounds"), bounds},
        {QStringLiteral("renderToleranceMetres"), 50}};

    const VectorImportResult partial = run(file("grid.shp"), page(density, 0, 5), session);
    ASSERT_TRUE(partial.error.isEmpty()) << partial.error.toStdString();
    EXPECT_TRUE(partial.hasMore);
    session->cacheDensitySummary(bounds, partial);
    EXPECT_EQ(session->state->densitySummaries.counters().entries, 0u);

    const VectorImportResult whole = run(file("grid.shp"), page(density, 0, 1024), session);
    ASSERT_TRUE(whole.error.isEmpty()) << whole.error.toStdString();
    ASSERT_NE(whole.densityGrid, nullptr);
    EXPECT_FALSE(whole.hasMore);
    EXPECT_EQ(whole.recordCount, recordsInCells);
    EXPECT_EQ(whole.totalRecords, recordsInCells);
    EXPECT_EQ(whole.recordsWithoutExtent, 0);
    EXPECT_FALSE(whole.allAttributes);
    EXPECT_EQ(whole.renderToleranceMetres, 50.0);
    ASSERT_NE(whole.mesh, nullptr);
    EXPECT_EQ(whole.mesh, whole.baseMesh);
    EXPECT_TRUE(whole.attributes.isEmpty());
    session->cacheDensitySummary(QJsonArray{10.0, 45.0, 10.03}, whole);
    EXPECT_EQ(session->state->densitySummaries.counters().entries, 0u);
    session->cacheDensitySummary(bounds, whole);
    EXPECT_EQ(session->state->densitySummaries.counters().entries, 1u);

    const auto before = session->cacheSnapshot();
    const VectorImportResult cached = run(file("grid.shp"), page(density, 0, 1024), session);
    ASSERT_TRUE(cached.error.isEmpty()) << cached.error.toStdString();
    EXPECT_EQ(cached.densityGrid, whole.densityGrid);
    EXPECT_EQ(cached.recordCount, recordsInCells);
    EXPECT_EQ(cached.totalRecords, recordsInCells);
    EXPECT_EQ(cached.nextOffset, recordsInCells);
    EXPECT_EQ(cached.cursor, nullptr);
    ASSERT_NE(cached.mesh, nullptr);
    EXPECT_EQ(session->cacheSnapshot().pageReads, before.pageReads);

    // Another session's result is not this session's to keep.
    const auto other = registered(file("grid.shp"));
    other->cacheDensitySummary(bounds, whole);
    EXPECT_EQ(other->state->densitySummaries.counters().entries, 0u);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
