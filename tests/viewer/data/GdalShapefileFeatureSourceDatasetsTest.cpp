#include "viewer/data/GdalShapefileFeatureSource.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"

#include <gdal_priv.h>

#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Spatial::SpatialIndexType;
using Access = GdalShapefileFeatureSourceTestAccess;

class GdalShapefileFeatureSourceDatasetsTest : public Formats::Tests::TemporaryFolderTest {
protected:
    std::unique_ptr<GdalShapefileFeatureSource> makeSource(const QString& file)
    {
        return std::make_unique<GdalShapefileFeatureSource>(path(file), SpatialIndexType::RTree, false,
                                                            nullptr, nullptr, nullptr, -1);
    }
};

TEST_F(GdalShapefileFeatureSourceDatasetsTest, EachThreadGetsItsOwnDatasetUntilItEnds)
{
    ASSERT_TRUE(Tests::writePolygonShapefile(path(QStringLiteral("cells.shp")), 2, 2));
    const auto source = makeSource(QStringLiteral("cells.shp"));
    ASSERT_TRUE(source->open());
    GDALDataset* const openerDataset = Access::datasetForCurrentThread(*source);
    ASSERT_NE(openerDataset, nullptr);

    constexpr int kThreads = 4;
    std::array<GDALDataset*, kThreads> first{};
    std::array<GDALDataset*, kThreads> repeated{};
    std::array<int, kThreads> layers{};
    std::latch acquired(kThreads);
    std::array<std::unique_ptr<std::latch>, kThreads> release;
    for (auto& latch : release)
        latch = std::make_unique<std::latch>(1);

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            first[i] = Access::datasetForCurrentThread(*source);
            repeated[i] = Access::datasetForCurrentThread(*source);
            layers[i] = first[i] != nullptr ? first[i]->GetLayerCount() : -1;
            acquired.count_down();
            release[i]->wait();
        });
    }
    acquired.wait();

    // All threads are alive here, so equal pointers would mean a shared dataset.
    std::set<GDALDataset*> distinct(first.begin(), first.end());
    distinct.insert(openerDataset);
    EXPECT_EQ(distinct.size(), std::size_t(kThreads + 1));
    EXPECT_EQ(first, repeated);
    for (int count : layers)
        EXPECT_EQ(count, 1);
    EXPECT_EQ(Access::datasetCount(*source), std::size_t(kThreads + 1));
    const QString shp = path(QStringLiteral("cells.shp"));
    EXPECT_EQ(Tests::openDatasetCount(shp), kThreads + 1);

    release[0]->count_down();
    threads[0].join();
    EXPECT_EQ(Access::datasetCount(*source), std::size_t(kThreads));
    EXPECT_EQ(Tests::openDatasetCount(shp), kThreads);

    for (int i = 1; i < kThreads; ++i) {
        release[i]->count_down();
        threads[i].join();
    }
    EXPECT_EQ(Access::datasetCount(*source), 1u);
    EXPECT_EQ(Tests::openDatasetCount(shp), 1);
    EXPECT_EQ(Access::datasetForCurrentThread(*source), openerDataset);

    source->releaseResources();
    EXPECT_EQ(Tests::openDatasetCount(shp), 0);
}

TEST_F(GdalShapefileFeatureSourceDatasetsTest, LocatorQueriesOpenNoDatasetOnTheirThread)
{
    // A top-level collection is read whole by GDAL for every dataset opened on
    // it: a drawing thread that opened its own only to ask the table held a
    // copy of the file.
    QFile file(path(QStringLiteral("collection.geojson")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"GeometryCollection","geometries":[)"
               R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]},)"
               R"({"type":"Polygon","coordinates":[[[5,5],[6,5],[6,6],[5,5]]]}]})");
    file.close();
    for (const bool spatialIndex : {false, true}) {
        const auto source = std::make_unique<GdalShapefileFeatureSource>(
            path(QStringLiteral("collection.geojson")), SpatialIndexType::RTree, spatialIndex, nullptr, nullptr,
            nullptr, -1);
        ASSERT_TRUE(source->open());
        ASSERT_EQ(Access::datasetCount(*source), 1u);
        std::latch queried(1);
        std::latch release(1);
        QList<int> ids;
        std::thread reader([&] {
            GisFeatureRequest request;
            request.extent = Core::Shapes::GisExtent(0.5, 0.5, 2, 2);
            ids = source->query(request);
            queried.count_down();
            release.wait();
        });
        queried.wait();
        EXPECT_EQ(Access::datasetCount(*source), 1u) << "spatial index " << spatialIndex;
        release.count_down();
        reader.join();
        EXPECT_EQ(ids, QList<int>{0});
    }
}

TEST_F(GdalShapefileFeatureSourceDatasetsTest, ThreadEndingAfterItsSourceIsGoneIsHarmless)
{
    ASSERT_TRUE(Tests::writePolygonShapefile(path(QStringLiteral("cells.shp")), 1, 1));
    auto source = makeSource(QStringLiteral("cells.shp"));
    auto other = makeSource(QStringLiteral("cells.shp"));
    std::latch acquired(1);
    std::latch sourceGone(1);
    bool bothOpened = false;
    std::thread reader([&] {
        bothOpened = Access::datasetForCurrentThread(*source) != nullptr
            && Access::datasetForCurrentThread(*other) != nullptr;
        acquired.count_down();
        sourceGone.wait();
    });
    acquired.wait();
    source.reset();
    sourceGone.count_down();
    reader.join();
    EXPECT_TRUE(bothOpened);
    EXPECT_EQ(Access::datasetCount(*other), 0u);
}

TEST_F(GdalShapefileFeatureSourceDatasetsTest, CloseReleasesDatasetsAndNextUseOpensAgain)
{
    ASSERT_TRUE(Tests::writePolygonShapefile(path(QStringLiteral("cells.shp")), 1, 1));
    const auto source = makeSource(QStringLiteral("cells.shp"));
    GDALDataset* dataset = Access::datasetForCurrentThread(*source);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(Access::datasetForCurrentThread(*source), dataset);
    source->releaseResources();
    EXPECT_EQ(Access::datasetCount(*source), 0u);
    EXPECT_NE(Access::datasetForCurrentThread(*source), nullptr);
    EXPECT_EQ(Access::datasetCount(*source), 1u);
}

TEST_F(GdalShapefileFeatureSourceDatasetsTest, FailedOpenIsRetriedOnTheNextCall)
{
    const auto source = makeSource(QStringLiteral("later.shp"));
    EXPECT_EQ(Access::datasetForCurrentThread(*source), nullptr);
    EXPECT_EQ(Access::datasetCount(*source), 0u);
    ASSERT_TRUE(Tests::writePolygonShapefile(path(QStringLiteral("later.shp")), 1, 1));
    EXPECT_NE(Access::datasetForCurrentThread(*source), nullptr);
}

// GDAL here has no PMTiles driver; GeoJSON content under a ".pmtiles" name
// still goes through the sharing of PMTiles datasets.
class PmTilesSharingTest : public GdalShapefileFeatureSourceDatasetsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Formats::Tests::writeTextFile(
            path(QStringLiteral("tiles.pmtiles")),
            R"({"type":"FeatureCollection","features":[)"
            R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,2]}}]})"));
        if (Tests::vectorLayerCount(path(QStringLiteral("tiles.pmtiles"))) < 1)
            GTEST_SKIP() << "GDAL does not read the stand-in tile file";
    }
};

TEST_F(PmTilesSharingTest, SourcesOnOneThreadShareTheDataset)
{
    auto a = makeSource(QStringLiteral("tiles.pmtiles"));
    auto b = makeSource(QStringLiteral("tiles.pmtiles"));
    GDALDataset* shared = Access::datasetForCurrentThread(*a);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(Access::datasetForCurrentThread(*b), shared);

    GDALDataset* otherThread = nullptr;
    std::thread reader([&] { otherThread = Access::datasetForCurrentThread(*b); });
    reader.join();
    EXPECT_NE(otherThread, nullptr);
    EXPECT_EQ(Access::datasetCount(*b), 1u);

    // The dataset lives on while one source still holds it.
    a->releaseResources();
    EXPECT_EQ(Access::datasetForCurrentThread(*b), shared);
    EXPECT_EQ(shared->GetLayerCount(), 1);

    // Once nobody holds it, the next use opens a new one.
    const QString tiles = path(QStringLiteral("tiles.pmtiles"));
    EXPECT_EQ(Tests::openDatasetCount(tiles), 1);
    b->releaseResources();
    EXPECT_EQ(Tests::openDatasetCount(tiles), 0);
    EXPECT_NE(Access::datasetForCurrentThread(*a), nullptr);
    EXPECT_EQ(Tests::openDatasetCount(tiles), 1);
}

TEST_F(PmTilesSharingTest, OpenSkipsExtentAndCount)
{
    auto source = makeSource(QStringLiteral("tiles.pmtiles"));
    ASSERT_TRUE(source->open());
    EXPECT_TRUE(source->extent().isEmpty());
    EXPECT_EQ(source->featureCount(), 0);
    EXPECT_FALSE(source->usesFeatureLocatorTable());
    EXPECT_EQ(source->shapeType(), Core::Shapes::GisShapeType::Point);
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
