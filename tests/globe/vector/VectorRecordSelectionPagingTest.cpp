// Paging over the shared million-point fixtures: whatever the page size and
// whether the source pages through cursors (the Shapefile copy) or cached id
// lists (the GeoPackage), the pages of a viewport are the records OGR finds
// in its cells, each once; density overviews count what OGR finds.

#include "globe/vector/VectorRecordSelection.h"

#include "SelectionStageHarness.h"

#include "GlobeVectorFixtures.h"
#include "globe/vector/VectorCellKeys.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QJsonArray>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace Vantrel3D::GlobeRuntime {
namespace {

struct PagedSource {
    const char* name;
    QString path;
    int layer = 0;
    std::unique_ptr<SelectionStageHarness> stage;
    GDALDatasetH dataset = nullptr;
};

class VectorRecordSelectionPagingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_rootUsed = VectorSourceCacheBudget::sharedCpuRoot()->state->used.load();
        s_cacheUsed = VectorSourceCacheBudget::shared()->state->used.load();
        QString error;
        const QString geoPackage = GlobeVectorFixtures::largeGeoPackage(&error);
        const QString shapefile = GlobeVectorFixtures::largePointsShapefile(&error);
        ASSERT_FALSE(geoPackage.isEmpty()) << error.toStdString();
        ASSERT_FALSE(shapefile.isEmpty()) << error.toStdString();
        s_sources = new std::vector<PagedSource>;
        s_sources->push_back(PagedSource{"shapefile with cursors", shapefile, 0, nullptr, nullptr});
        s_sources->push_back(
            PagedSource{"geopackage without", geoPackage, GlobeVectorFixtures::pointsLayer, nullptr, nullptr});
        for (PagedSource& source : *s_sources) {
            source.stage = std::make_unique<SelectionStageHarness>(source.path, source.layer, 4326);
            ASSERT_NE(source.stage->session, nullptr);
            source.dataset = GDALOpenEx(source.path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
            ASSERT_NE(source.dataset, nullptr);
        }
        ASSERT_TRUE((*s_sources)[0].stage->session->state->featureSource->usesFeatureLocatorTable());
        ASSERT_FALSE((*s_sources)[1].stage->session->state->featureSource->usesFeatureLocatorTable());
    }

    static void TearDownTestSuite()
    {
        for (PagedSource& source : *s_sources) {
            GDALClose(source.dataset);
        }
        delete s_sources;
        s_sources = nullptr;
        // Sessions, their caches and every cursor gone: every lease is back.
        EXPECT_EQ(VectorSourceCacheBudget::sharedCpuRoot()->state->used.load(), s_rootUsed);
        EXPECT_EQ(VectorSourceCacheBudget::shared()->state->used.load(), s_cacheUsed);
    }

    // FIDs OGR's own rectangle filter finds in the cells (closed boxes).
    static std::set<int> ogrCellIds(const PagedSource& source, const std::vector<GeographicQueryCell>& cells)
    {
        std::set<int> ids;
        OGRLayerH layer = GDALDatasetGetLayer(source.dataset, source.layer);
        for (const GeographicQueryCell& cell : cells) {
            const GeoBox box = queryCellBounds(cell);
            OGR_L_SetSpatialFilterRect(layer, box.west, box.south, box.east, box.north);
            OGR_L_ResetReading(layer);
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                ids.insert(static_cast<int>(OGR_F_GetFID(feature)));
                OGR_F_Destroy(feature);
            }
        }
        OGR_L_SetSpatialFilter(layer, nullptr);
        return ids;
    }

    static inline std::vector<PagedSource>* s_sources = nullptr;
    static inline std::uint64_t s_rootUsed = 0;
    static inline std::uint64_t s_cacheUsed = 0;
};

QJsonObject viewport(const QJsonArray& bounds)
{
    return QJsonObject{{QStringLiteral("autoViewport"), true}, {QStringLiteral("boundsWgs84"), true},
        {QStringLiteral("bounds"), bounds}};
}

TEST_F(VectorRecordSelectionPagingTest, PagesHoldEveryRecordOfTheCellsOnce)
{
    // Boxes around random records, so that most fall in the busy clusters.
    const auto& records = *(*s_sources)[0].stage->session->state->featureSource;
    std::mt19937 random(252);
    std::uniform_int_distribution<int> record(0, records.featureCount() - 1);
    std::uniform_real_distribution<double> size(0.004, 0.035);
    std::size_t checked = 0; // records of the boxes, both sources
    for (int b = 0; b < 20; ++b) {
        const auto centre = records.recordExtent(record(random)).center();
        const double width = size(random);
        const double height = size(random);
        const QJsonArray bounds{centre.x() - width / 2, centre.y() - height / 2, centre.x() + width / 2,
            centre.y() + height / 2};
        const std::vector<GeographicQueryCell> cells = baseQueryCells(bounds);
        ASSERT_FALSE(cells.empty());
        for (PagedSource& source : *s_sources) {
            const std::set<int> expected = ogrCellIds(source, cells);
            checked += expected.size();
            for (const int pageSize : {1, 7, 256, 1024}) {
                // Single-record pages only where they stay few.
                if (pageSize == 1 && expected.size() > 3000) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << "box " << b << ", " << source.name << ", page size " << pageSize);
                QString error;
                const std::vector<int> ids = source.stage->pageAll(viewport(bounds), pageSize, &error);
                ASSERT_TRUE(error.isEmpty()) << error.toStdString();
                const std::set<int> found(ids.begin(), ids.end());
                EXPECT_EQ(found.size(), ids.size()) << "duplicates";
                EXPECT_EQ(found, expected);
            }
        }
    }
    RecordProperty("records", static_cast<int>(checked));
    EXPECT_GT(checked, 20000u); // the boxes are busy
}

// Unpaged overview regions: a region of more than 250,000 records is refused
// with the same message whether the source counts it from its R-tree (the
// GeoPackage) or its locator index (the Shapefile copy), in one box or in two
// across the antimeridian; a region within the budget gives the records OGR
// finds in it.
TEST_F(VectorRecordSelectionPagingTest, OverviewRegionsAreRefusedOrReadAlike)
{
    const auto overview = [](const QJsonArray& bounds) {
        return QJsonObject{{QStringLiteral("autoViewport"), true}, {QStringLiteral("overview"), true},
            {QStringLiteral("overviewBounds"), bounds}};
    };
    const auto& records = *(*s_sources)[0].stage->session->state->featureSource;
    const auto centre = records.recordExtent(records.featureCount() / 2).center();
    const QJsonArray around{centre.x() - 0.05, centre.y() - 0.05, centre.x() + 0.05, centre.y() + 0.05};
    const QJsonArray whole{-180, -90, 180, 90};
    const QJsonArray wrapped{0, -90, 350, 90}; // two boxes, one each side of the antimeridian
    for (PagedSource& source : *s_sources) {
        SCOPED_TRACE(source.name);
        for (const QJsonArray& bounds : {whole, wrapped}) {
            const SelectionStageHarness::Outcome refused = source.stage->run(overview(bounds));
            EXPECT_EQ(refused.error, QStringLiteral("Overview region exceeds the bounded record budget."));
            EXPECT_TRUE(refused.ids.empty());
        }
        const SelectionStageHarness::Outcome read = source.stage->run(overview(around));
        ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        std::set<int> expected;
        OGRLayerH layer = GDALDatasetGetLayer(source.dataset, source.layer);
        OGR_L_SetSpatialFilterRect(layer, around[0].toDouble(), around[1].toDouble(), around[2].toDouble(),
            around[3].toDouble());
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            expected.insert(static_cast<int>(OGR_F_GetFID(feature)));
            OGR_F_Destroy(feature);
        }
        OGR_L_SetSpatialFilter(layer, nullptr);
        EXPECT_GT(expected.size(), 100u);
        EXPECT_EQ(std::set<int>(read.ids.begin(), read.ids.end()), expected);
        EXPECT_EQ(read.ids.size(), expected.size());
    }
}

// Counts per grid cell equal the record centres OGR finds in the box, at the
// level the grid coarsened to.
TEST_F(VectorRecordSelectionPagingTest, DensityOverviewsCountWhatOgrFinds)
{
    const PagedSource& source = (*s_sources)[0];
    const QJsonArray bounds{10.5, 45.5, 10.8, 45.8};
    const QJsonObject settings{{QStringLiteral("autoViewport"), true}, {QStringLiteral("overview"), true},
        {QStringLiteral("densityOverview"), true}, {QStringLiteral("overviewBounds"), bounds}};
    const auto batchBefore = source.stage->session->state->featureSource->batchReadSnapshot();
    const SelectionStageHarness::Outcome out = source.stage->run(settings);
    ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    EXPECT_FALSE(out.read);
    const auto& grid = out.result.densityGrid;
    ASSERT_NE(grid, nullptr);
    EXPECT_LE(grid->cells.size(), 4096u);
    EXPECT_EQ(source.stage->session->state->featureSource->batchReadSnapshot().featuresRead, batchBefore.featuresRead);

    std::map<GeographicDensityGrid::Cell, std::uint64_t> expected;
    int records = 0;
    OGRLayerH layer = GDALDatasetGetLayer(source.dataset, source.layer);
    OGR_L_SetSpatialFilterRect(layer, 10.5, 45.5, 10.8, 45.8);
    OGR_L_ResetReading(layer);
    const double n = static_cast<double>(std::uint64_t{1} << grid->level);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        OGREnvelope envelope;
        OGR_G_GetEnvelope(OGR_F_GetGeometryRef(feature), &envelope);
        const double lon = (envelope.MinX + envelope.MaxX) / 2.0;
        const double lat = (envelope.MinY + envelope.MaxY) / 2.0;
        ++expected[GeographicDensityGrid::Cell{
            static_cast<std::uint32_t>((lon + 180.0) / 360.0 * n), static_cast<std::uint32_t>((lat + 90.0) / 180.0 * n)}];
        ++records;
        OGR_F_Destroy(feature);
    }
    OGR_L_SetSpatialFilter(layer, nullptr);
    EXPECT_GT(records, 1000);
    EXPECT_EQ(out.result.recordCount, records);
    EXPECT_EQ(out.result.totalRecords, records);
    EXPECT_EQ(grid->cells, expected);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
